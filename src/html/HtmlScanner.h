#pragma once
// The HTML scanner: cuts a page into SRC, HREF, BACKGROUND, SRCSET and
// STYLE attributes with their double-quoted values, whole BASE and LINK
// elements, the opening and closing tags of STYLE elements, and text: every
// other byte of the page as it stands (line ends and NUL bytes too), so the
// tokens' texts joined are the page. Link attributes are taken only inside
// a tag, outside its quoted values; text between tags, comments and the
// text of SCRIPT, TEXTAREA, TITLE and XMP elements hold none (a STYLE
// element's text comes as text between its two tags). A token holds up to
// 64 KiB, so a link attribute of any length a server will take is one. An
// attribute or element that would pass that limit is not a token: its
// characters pass through as text, and CutMatches() counts it. One scanner
// serves one page at a time, on one thread.
#include "html/ScannerEngine.h"

namespace tx {

enum class HtmlTokenKind : uint16_t {
    End = 0,         // the page has no more tokens
    Src = 2,         // SRC attribute with its quoted value
    Href = 3,        // HREF attribute with its quoted value
    Background = 4,  // BACKGROUND attribute with its quoted value
    Base = 5,        // a whole BASE element (BASEFONT too)
    Srcset = 6,      // SRCSET attribute with its quoted value (image candidates)
    Style = 7,       // STYLE attribute with its quoted value (a stylesheet's declarations)
    StyleStart = 8,  // an opening STYLE tag, whole: a stylesheet's text follows
    StyleEnd = 9,    // a closing STYLE tag, whole: the stylesheet's text has ended
    LinkElement = 10,  // a whole LINK element (its HREF may name a stylesheet or an icon)
    Text = 255,      // text: one byte of anything else, or a few that make up no link (such as "<a")
};

// The rules of the text between tags as an automaton, built once.
const ScannerAutomaton& HtmlAutomaton();
// The rules inside a tag, outside its quoted values.
const ScannerAutomaton& HtmlTagAutomaton();

class HtmlScanner : public ScannerEngine {
public:
    static constexpr size_t kMaxHtmlToken = 64 * 1024;
    HtmlScanner() : ScannerEngine(kMaxHtmlToken, LineEnds::AsRead) {}
    // Ready for a new page (hides the engine's: the scanner's mode goes too).
    void Reset();

    // The next token's kind (2 to 10 or 255; End at the end of the page,
    // or after a fault of the engine: Fault() tells them apart); TokenText
    // holds its text. A value too long for a token is not a token: its
    // first character comes back alone and scanning goes on, so the page's
    // text passes through unchanged.
    HtmlTokenKind Lex();
    // The same tokens as Lex, except that characters Lex would give one by
    // one as Text come joined: a Text token may hold several (how many is
    // not fixed). `text`
    // views the token until the next call; TokenText is not filled for a
    // joined token.
    HtmlTokenKind LexJoined(std::string_view& text);

private:
    // Where the scan stands in the page: each place has its own rules.
    enum class Mode : uint8_t;
    const ScannerAutomaton& Rules() const;
    Mode mode_{};
    Mode afterTag_{};          // the mode the tag being read leads to
    size_t rawElement_ = 0;    // in Mode::Raw: which element's closing tag ends it
};

}  // namespace tx
