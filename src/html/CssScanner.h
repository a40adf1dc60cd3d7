#pragma once
// A stylesheet's text cut into the references it makes (url(...) and the
// quoted form of @import) and the text between them, for the crawl that
// fetches what a stylesheet needs and rewrites it for the mirror. Comments
// and strings are passed over as text, so a "url(" inside them is none. A
// url( without its closing parenthesis is text. Escapes ("\") in a URL are
// kept as written. Joining every token's text gives the input back.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tx {

enum class CssTokenKind : uint8_t {
    End,     // the text has no more tokens
    Text,    // text between references, as it stands
    Url,     // url(...): the whole function; Value() is the URL without quotes and blanks
    Import,  // the quoted string after @import: Value() is the URL without its quotes
};

struct CssToken {
    CssTokenKind kind = CssTokenKind::End;
    std::string_view text;  // the token's text in the input
    size_t valueBegin = 0, valueLength = 0;  // the URL within text (Url, Import)

    std::string_view Value() const { return text.substr(valueBegin, valueLength); }
    std::string_view BeforeValue() const { return text.substr(0, valueBegin); }
    std::string_view AfterValue() const { return text.substr(valueBegin + valueLength); }
};

class CssScanner {
public:
    // css must outlive the scanner: tokens point into it.
    explicit CssScanner(std::string_view css) : css_(css) {}
    // The next token; End once the text is used up (and after).
    CssToken Next();

private:
    // The reference that begins at pos, if one does (kind End otherwise).
    CssToken ReferenceAt(size_t pos) const;
    std::string_view css_;
    size_t pos_ = 0;
    bool afterImport_ = false;  // "@import" and blanks just passed: a string is its URL
};

}  // namespace tx
