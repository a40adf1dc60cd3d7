#include "common/VisibleText.h"

namespace tx {

std::string VisibleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20) {
            out += '^';
            out += static_cast<char>(c + 0x40);
        } else if (c == 0x7F) {
            out += "^?";
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace tx
