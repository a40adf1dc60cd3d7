/*
 * Cuts CSS text into Text tokens and reference tokens. Next scans from pos_, passing over
 * comments, strings and escapes so that a url( inside them is not taken. It stops where
 * ReferenceAt finds url(...) or a quoted string following @import. Text before a reference comes
 * out first as its own Text token, and the reference follows on the next call. afterImport_
 * carries across calls: @import sets it, and a reference or the next non-blank character outside a
 * comment clears it. A token's valueBegin is counted from the start of its own text.
 */
#include "html/CssScanner.h"

#include <algorithm>

namespace tx {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
// Only ASCII is folded. StartsWithWord compares against a lowercase word, so "URL(" and "@IMPORT"
// also match.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool StartsWithWord(std::string_view text, size_t pos, std::string_view word) {
    // pos may equal the text's size, since Next passes i + 1, and the difference is then 0.
    if (text.size() - pos < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (Lower(text[pos + i]) != word[i]) return false;
    return true;
}

// The end (one past the closing quote) of the string that opens at pos; the
// end of the line or text when it is never closed.
size_t StringEnd(std::string_view text, size_t pos) {
    char quote = text[pos];
    size_t i = pos + 1;
    while (i < text.size() && text[i] != quote && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
    return i < text.size() && text[i] == quote ? i + 1 : std::min(i, text.size());
}

}  // namespace

CssToken CssScanner::ReferenceAt(size_t pos) const {
    CssToken token;
    const std::string_view& t = css_;
    // After @import a quoted string is itself the reference. For "'a.css'" the value starts at 1
    // with length 5, and an unclosed string gives no token.
    if ((t[pos] == '"' || t[pos] == '\'') && afterImport_) {
        size_t end = StringEnd(t, pos);
        if (end - pos < 2 || t[end - 1] != t[pos]) return token;
        token.kind = CssTokenKind::Import;
        token.text = t.substr(pos, end - pos);
        token.valueBegin = 1;
        token.valueLength = end - pos - 2;
        return token;
    }
    // The test on the previous character keeps "myurl(" from being read as url(.
    if (!StartsWithWord(t, pos, "url(") || (pos > 0 && IsNameChar(t[pos - 1]))) return token;
    size_t i = pos + 4;
    while (i < t.size() && IsBlank(t[i])) ++i;
    size_t valueBegin = i, valueEnd = i;
    if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
        size_t end = StringEnd(t, i);
        if (t[end - 1] != t[i] || end - i < 2) return token;
        valueBegin = i + 1;
        valueEnd = end - 1;
        i = end;
        while (i < t.size() && IsBlank(t[i])) ++i;
    } else {
        // An unquoted value ends at ")", a blank, a quote or "(". "url( a.png )" gives valueBegin
        // 5 and valueLength 5.
        while (i < t.size() && t[i] != ')' && !IsBlank(t[i]) && t[i] != '"' && t[i] != '\'' && t[i] != '(')
            i += t[i] == '\\' ? 2 : 1;
        valueEnd = std::min(i, t.size());
        while (i < t.size() && IsBlank(t[i])) ++i;
    }
    // Without a closing ")" no reference is returned, and Next reads these characters as text.
    if (i >= t.size() || t[i] != ')') return token;
    token.kind = CssTokenKind::Url;
    token.text = t.substr(pos, i + 1 - pos);
    token.valueBegin = valueBegin - pos;
    token.valueLength = valueEnd - valueBegin;
    return token;
}

CssToken CssScanner::Next() {
    if (pos_ >= css_.size()) return {};
    size_t i = pos_;
    while (i < css_.size()) {
        CssToken reference = ReferenceAt(i);
        if (reference.kind != CssTokenKind::End) {
            // A reference found after some text ends the loop, so the Text token up to it is
            // returned now and the reference on the next call.
            if (i > pos_) break;  // the text before it first
            pos_ += reference.text.size();
            afterImport_ = false;
            return reference;
        }
        char c = css_[i];
        if (c == '/' && i + 1 < css_.size() && css_[i + 1] == '*') {
            size_t close = css_.find("*/", i + 2);
            // A comment that is never closed runs to the end of the text.
            i = close == std::string_view::npos ? css_.size() : close + 2;
        } else if (c == '"' || c == '\'') {
            i = StringEnd(css_, i);
            afterImport_ = false;
        } else if (c == '\\') {
            i = std::min(i + 2, css_.size());
            afterImport_ = false;
        } else if (c == '@' && StartsWithWord(css_, i + 1, "import") &&
                   (i + 7 >= css_.size() || !IsNameChar(css_[i + 7]))) {
            // The test before this requires "@import" to be followed by a non-name character, so
            // "@imports" does not set afterImport_.
            i += 7;
            afterImport_ = true;
        } else {
            if (!IsBlank(c)) afterImport_ = false;
            ++i;
        }
    }
    CssToken text;
    text.kind = CssTokenKind::Text;
    text.text = css_.substr(pos_, i - pos_);
    pos_ = i;
    return text;
}

}  // namespace tx
