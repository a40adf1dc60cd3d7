#pragma once
// The HTML scanner: cuts a page into SRC, HREF and BACKGROUND attributes
// with their double-quoted values, whole BASE elements, and single
// characters of everything else (a line end as CR LF).
#include "html/ScannerEngine.h"

namespace tx {

enum class HtmlTokenKind : uint16_t {
    End = 0,         // the page has no more tokens
    Src = 2,         // SRC attribute with its quoted value
    Href = 3,        // HREF attribute with its quoted value
    Background = 4,  // BACKGROUND attribute with its quoted value
    Base = 5,        // a whole BASE element (BASEFONT too)
    Text = 255,      // one character of anything else; a line end as CR LF
};

// The six rules as an automaton, built once.
const ScannerAutomaton& HtmlAutomaton();

class HtmlScanner : public ScannerEngine {
public:
    // The next token's kind (2, 3, 4, 5 or 255; End at the end of the page,
    // or after a fault of the engine: Fault() tells them apart); TokenText
    // holds its text. A link value too long for a token is not a token: its
    // first character comes back alone and scanning goes on, so the page's
    // text passes through unchanged.
    HtmlTokenKind Lex();
};

}  // namespace tx
