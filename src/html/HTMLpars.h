#pragma once
// The HTML scanner: cuts a page into SRC, HREF and BACKGROUND attributes
// with their double-quoted values, whole BASE elements, and single
// characters of everything else (a line end as CR LF).
#include "html/LexLib.h"

namespace tx {

enum THtmlTokenKind : uint16_t {
    tkSrc = 2,         // SRC attribute with its quoted value
    tkHref = 3,        // HREF attribute with its quoted value
    tkBackground = 4,  // BACKGROUND attribute with its quoted value
    tkBase = 5,        // a whole BASE element (BASEFONT too)
    tkText = 255,      // one character of anything else; a line end as CR LF
};

// The six rules as an automaton, built once.
const TLexAutomaton& HtmlAutomaton();

class THtmlScanner : public TLexScanner {
public:
    // The next token's kind (2, 3, 4, 5 or 255; 0 at the end of the page);
    // TokenText holds its text. A link value too long for a token is not a
    // token: its first character comes back alone and scanning goes on.
    int Lex();
};

}  // namespace tx
