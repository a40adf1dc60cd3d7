#pragma once
// What the fuzz targets share: the fuzzer's bytes read as text, cut into
// parts, lines or pieces of varying size, a scratch folder for the parsers
// that read files, and the check that stops the run on a broken promise.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace txfuzz {

// Stops the run (the fuzzer keeps the input) when a parser broke a promise.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text cut at every byte 0xFF into `count` parts (missing parts empty,
// the last one takes the rest): several inputs from one.
std::vector<std::string_view> Parts(std::string_view text, size_t count);

// The text cut into pieces of 1 to 16 bytes, their sizes drawn from seed:
// the same bytes as they might arrive from a network.
std::vector<std::string_view> Pieces(std::string_view text, uint8_t seed);

// The text cut at every byte of separators: one piece more than there are
// separators in it, empty pieces included ("a,,b" is "a", "", "b").
std::vector<std::string_view> Split(std::string_view text, std::string_view separators);

// The text cut into lines at every LF, a CR before it dropped; an
// unfinished last line counts, an empty text has none.
std::vector<std::string_view> Lines(std::string_view text);

// A folder of this process's own, removed when it ends. Its path.
const std::string& ScratchFolder();

// A file in the scratch folder for parsers that read files, named by
// `name`, holding bytes. Its path.
std::string WriteScratchFile(std::string_view name, std::string_view bytes);

// True when the text holds a byte below 0x20 or DEL.
bool HoldsControlByte(std::string_view text);

}  // namespace txfuzz
