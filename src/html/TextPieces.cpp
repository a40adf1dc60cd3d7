/*
 * Thin helpers over platform::File: positions are byte offsets from Tell and Seek, and lines are
 * read with Peekc and Getc, where a LF, CR or NUL ends a line.
 */
#include "html/TextPieces.h"

namespace tx {

int64_t GetTextPos(platform::File& f) { return f.IsOpen() ? f.Tell() : -1; }

void SetTextPos(platform::File& f, int64_t offset) {
    if (f.IsOpen() && offset >= 0) (void)f.Seek(offset);
}

namespace {
bool IsLineEnd(int c) { return c == '\n' || c == '\r' || c == '\0'; }
}  // namespace

void ReadTextPiece(platform::File& f, std::string& text, size_t maxLen) {
    text.clear();
    while (text.size() < maxLen) {
        int c = f.Peekc();
        // The line end is only peeked, so the next call sees it; text also stops at maxLen,
        // partway through a line.
        if (c == EOF || IsLineEnd(c)) return;
        text += static_cast<char>(f.Getc());
    }
}

void SkipTextLine(platform::File& f, std::string& text, size_t maxLen) {
    text.clear();
    for (;;) {
        int c = f.Getc();
        if (c == EOF) return;
        if (IsLineEnd(c)) {
            int next = f.Peekc();
            // A CR LF or LF CR pair is one line end; a NUL, a CR CR or a LF LF ends the line with
            // its first byte alone.
            if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) (void)f.Getc();
            return;
        }
        if (text.size() < maxLen) text += static_cast<char>(c);
    }
}

}  // namespace tx
