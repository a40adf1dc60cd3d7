/*
 * Replaces whole-word occurrences of the password by the mask. MaskSecret walks the matches from
 * left to right and tests the characters on either side of each one. Text between the accepted
 * matches is copied into the result unchanged.
 */
#include "ftp/SecretMask.h"

namespace tx {

namespace {

// True for the blanks, quotes, brackets and punctuation that may stand beside a word. Letters,
// digits, "/", "." and "-" are not on the list, so "a.txt" and "dir/X" keep a match inside them.
bool BoundsAWord(char c) {
    switch (c) {
        case ' ': case '\t': case '\r': case '\n': case '\v': case '\f':
        case '"': case '\'': case '`': case '(': case ')': case '[': case ']': case '<': case '>':
        case '{': case '}': case ',': case ';': case ':': case '!': case '?': case '=': case '@': return true;
        default: return false;
    }
}

}  // namespace

std::string MaskSecret(std::string_view text, std::string_view secret) {
    if (secret.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;  // copied up to here
    std::size_t at = text.find(secret);
    while (at != std::string_view::npos) {
        std::size_t end = at + secret.size();
        bool wordStart = at == 0 || BoundsAWord(text[at - 1]);
        // A full stop ends a sentence, not a name such as "a.txt".
        bool sentenceEnd = end < text.size() && text[end] == '.' &&
                           (end + 1 == text.size() || text[end + 1] == ' ' || text[end + 1] == '\r' ||
                            text[end + 1] == '\n' || text[end + 1] == '\t');
        bool wordEnd = end == text.size() || BoundsAWord(text[end]) || sentenceEnd;
        // An accepted match resumes the search after its end, so masks never overlap; a rejected
        // one resumes one character on. For secret "ab" in "pw=ab.", "=" opens the word and the
        // final "." ends a sentence, giving "pw=****.".
        if (wordStart && wordEnd) {
            out.append(text.substr(from, at - from));
            out.append(kSecretMask);
            from = end;
            at = text.find(secret, end);
        } else {
            at = text.find(secret, at + 1);
        }
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace tx
