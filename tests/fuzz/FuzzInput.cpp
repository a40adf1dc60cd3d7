/*
 * Implements the helpers declared in FuzzInput.h: cutting the fuzzer's text into parts at 0xFF
 * bytes, into pseudo-randomly sized pieces, at separators or into lines, plus a scratch folder for
 * file-reading parsers. Every cutting function returns views into the caller's text, so that text
 * must outlive the result. ScratchFolder creates its folder once, on first call, and
 * WriteScratchFile writes into it.
 */
#include "FuzzInput.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace txfuzz {

std::vector<std::string_view> Parts(std::string_view text, size_t count) {
    std::vector<std::string_view> parts;
    // At most count - 1 cuts are made, so later 0xFF bytes stay inside the last part; resize then
    // pads with empty views, e.g. "a\xffb" with count 3 gives "a", "b", "".
    while (parts.size() + 1 < count) {
        size_t cut = text.find('\xff');
        if (cut == std::string_view::npos) break;
        parts.push_back(text.substr(0, cut));
        text.remove_prefix(cut + 1);
    }
    parts.push_back(text);
    parts.resize(count);
    return parts;
}

std::vector<std::string_view> Pieces(std::string_view text, uint8_t seed) {
    std::vector<std::string_view> pieces;
    // The multiplier is odd, so each of the 256 seeds starts the generator from a distinct state.
    uint32_t state = seed * 2654435761u + 1;
    while (!text.empty()) {
        state = state * 1103515245u + 12345u;
        // The upper bits are taken because the low bits of this generator cycle quickly; the
        // modulo gives 0 to 15, so sizes run 1 to 16.
        size_t size = 1 + (state >> 16) % 16;
        pieces.push_back(text.substr(0, size));
        // The final piece may be shorter than size; min keeps remove_prefix within the text.
        text.remove_prefix(std::min(size, text.size()));
    }
    return pieces;
}

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    for (;;) {
        size_t end = text.find_first_of(separators);
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return pieces;
        text.remove_prefix(end + 1);
    }
}

std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines = Split(text, "\n");
    // Split always returns at least one piece, so back() is valid even for empty text.
    if (lines.back().empty()) lines.pop_back();  // after the last line end, or no text at all
    for (std::string_view& line : lines)
        if (line.ends_with('\r')) line.remove_suffix(1);
    return lines;
}

const std::string& ScratchFolder() {
    // One folder per process, so parallel fuzzing jobs never share a file;
    // in memory where the system offers it, as a file is written per input.
    static const std::string folder = [] {
        std::filesystem::path base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path();
        // Static so the capture-less atexit handler below can still reach the path.
        static std::filesystem::path dir = base / ("tovalex-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
        return dir.string();
    }();
    return folder;
}

std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
    std::string path = ScratchFolder() + "/" + std::string(name);
    // Truncating keeps bytes from an earlier, longer input out of this one's file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

bool HoldsControlByte(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

}  // namespace txfuzz
