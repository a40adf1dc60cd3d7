/*
 * Turns text into a form a terminal shows as plain characters. Bytes below 0x20 and DEL become
 * caret pairs. Each byte above 127 either starts a whole UTF-8 sequence that PrintableUtf8Length
 * decodes and accepts, or becomes "?".
 */
#include "common/VisibleText.h"

#include <cstdint>

namespace tx {
namespace {

// Length of the UTF-8 sequence at text[i] for a printable character (no
// C1 control, no surrogate, not overlong), or 0.
size_t PrintableUtf8Length(std::string_view text, size_t i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte sets the length. A lone continuation byte, C0 or C1 (always overlong), and F5
    // and above give 0.
    size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    uint32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(text[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // These are overlong three- and four-byte forms, and code points beyond U+10FFFF.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    // The C1 controls are the two-byte sequences C2 80 to C2 9F.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F)) return 0;
    return n;
}

}  // namespace

std::string VisibleText(std::string_view text, bool utf8) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) {
            out += '^';
            // Adding 64 maps NUL to '@' and ESC (0x1B) to '['.
            out += static_cast<char>(c + 64);
        } else if (c == 0x7F) {
            out += "^?";
        } else if (c >= 0x80) {
            size_t n = utf8 ? PrintableUtf8Length(text, i) : 0;
            if (n == 0) {
                // Only this byte is replaced; the next one is examined afresh, so a cut sequence
                // yields one "?" per byte.
                out += '?';
            } else {
                out.append(text.substr(i, n));
                // The loop's own increment steps past the last byte of the sequence.
                i += n - 1;
            }
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace tx
