#include "html/HtmlScanner.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <set>

namespace tx {
namespace {

using CharSet = std::bitset<256>;

CharSet Letter(char c) {
    CharSet s;
    s.set(static_cast<unsigned char>(c));
    if (c >= 'A' && c <= 'Z') s.set(static_cast<unsigned char>(c + 32));
    return s;
}
CharSet Only(std::initializer_list<int> chars) {
    CharSet s;
    for (int c : chars) s.set(static_cast<size_t>(c));
    return s;
}
CharSet AllBut(std::initializer_list<int> chars) { return ~Only(chars); }

// One step of a pattern: a character set taken once, or any number of times.
struct Step {
    CharSet set;
    bool repeat = false;
};

std::vector<Step> Word(const char* letters) {
    std::vector<Step> w;
    for (const char* p = letters; *p; ++p) w.push_back({Letter(*p)});
    return w;
}

// A nondeterministic automaton of the rules, made deterministic by subsets.
struct Nfa {
    struct Edge { CharSet set; int to; };
    std::vector<std::vector<Edge>> edges;
    std::vector<std::vector<int>> eps;
    std::vector<int> accepts;  // rule number or 0
    int NewState() {
        edges.emplace_back();
        eps.emplace_back();
        accepts.push_back(0);
        return static_cast<int>(accepts.size()) - 1;
    }
    // A chain of steps; a repeated step is a state that loops on its set,
    // entered and left without a character.
    void AddRule(int start, const std::vector<Step>& steps, int rule) {
        int cur = start;
        for (const Step& s : steps) {
            int next = NewState();
            if (s.repeat) {
                eps[static_cast<size_t>(cur)].push_back(next);
                edges[static_cast<size_t>(next)].push_back({s.set, next});
            } else {
                edges[static_cast<size_t>(cur)].push_back({s.set, next});
            }
            cur = next;
        }
        accepts[static_cast<size_t>(cur)] = rule;
    }
    std::set<int> Closure(std::set<int> s) const {
        std::vector<int> todo(s.begin(), s.end());
        while (!todo.empty()) {
            int x = todo.back();
            todo.pop_back();
            for (int y : eps[static_cast<size_t>(x)])
                if (s.insert(y).second) todo.push_back(y);
        }
        return s;
    }
};

// The rules, in order of precedence among matches of the same length.
enum Rule : int {
    BaseRule = 1,
    SrcRule,
    HrefRule,
    BackgroundRule,
    SrcsetRule = 7,

    StyleRule,
    StyleStartRule,
    StyleEndRule,
    LinkRule,
    RawOpenRule,      // "<script", "<textarea" ... and the character that ends the name: a tag whose text is no markup
    RawTagRule,       // the same tag whole, up to its ">"
    RawEndRule,       // the closing tag of such an element, whole
    TagOpenRule,      // "<" and a letter: a tag begins
    TagEndRule,       // the ">" that ends a tag
    DoubleQuoteRule,  // a double quote in a tag: a value begins or ends
    SingleQuoteRule,  // a single quote in a tag: a value begins or ends
    CommentOpenRule,  // "<!--"
    EmptyCommentRule, // "<!-->" or "<!--->": a comment opened and closed at once
    CommentEndRule,   // "-->" or "--!>"
    CharacterRule,    // any other single character: last, so a rule of one character wins over it
};

const CharSet kBlank = Only({' ', '\t', '\n', '\r', '\f'});

// name, blanks, "=", blanks, quote, value characters, quote
std::vector<Step> Attribute(const char* name) {
    std::vector<Step> p = Word(name);
    p.push_back({kBlank, true});
    p.push_back({Only({'='})});
    p.push_back({kBlank, true});
    p.push_back({Only({'"'})});
    p.push_back({AllBut({'"'}), true});
    p.push_back({Only({'"'})});
    return p;
}

std::vector<Step> Then(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The elements whose text is no markup: what looks like a tag there is text.
// Their index is the raw mode's.
constexpr const char* kRawElements[] = {"SCRIPT", "TEXTAREA", "TITLE", "XMP"};
constexpr size_t kRawCount = std::size(kRawElements);

// Adds the steps, then the rest of an element up to its ">", where a ">"
// inside a quoted value does not end it.
void AddElement(Nfa& n, int start, const std::vector<Step>& steps, int rule) {
    int cur = start;
    for (const Step& s : steps) {
        int next = n.NewState();
        if (s.repeat) {
            n.eps[static_cast<size_t>(cur)].push_back(next);
            n.edges[static_cast<size_t>(next)].push_back({s.set, next});
        } else {
            n.edges[static_cast<size_t>(cur)].push_back({s.set, next});
        }
        cur = next;
    }
    int hub = n.NewState(), dq = n.NewState(), sq = n.NewState(), end = n.NewState();
    n.eps[static_cast<size_t>(cur)].push_back(hub);
    n.edges[static_cast<size_t>(hub)].push_back({AllBut({'>', '"', '\''}), hub});
    n.edges[static_cast<size_t>(hub)].push_back({Only({'"'}), dq});
    n.edges[static_cast<size_t>(dq)].push_back({AllBut({'"'}), dq});
    n.edges[static_cast<size_t>(dq)].push_back({Only({'"'}), hub});
    n.edges[static_cast<size_t>(hub)].push_back({Only({'\''}), sq});
    n.edges[static_cast<size_t>(sq)].push_back({AllBut({'\''}), sq});
    n.edges[static_cast<size_t>(sq)].push_back({Only({'\''}), hub});
    n.edges[static_cast<size_t>(hub)].push_back({Only({'>'}), end});
    n.accepts[static_cast<size_t>(end)] = rule;
}

ScannerAutomaton Deterministic(const Nfa& n, int start) {
    ScannerAutomaton a;
    std::map<std::set<int>, int> index;
    std::vector<std::set<int>> states;
    auto add = [&](const std::set<int>& s) {
        auto it = index.find(s);
        if (it != index.end()) return it->second;
        int id = static_cast<int>(states.size());
        index[s] = id;
        states.push_back(s);
        std::array<int16_t, 256> row;
        row.fill(-1);
        a.Next.push_back(row);
        std::vector<int> rules;
        for (int x : s)
            if (n.accepts[static_cast<size_t>(x)]) rules.push_back(n.accepts[static_cast<size_t>(x)]);
        std::sort(rules.rbegin(), rules.rend());  // lowest number added last
        a.Accepts.push_back(rules);
        return id;
    };
    a.Start = add(n.Closure({start}));
    for (size_t i = 0; i < states.size(); ++i) {
        for (int c = 0; c < 256; ++c) {
            std::set<int> to;
            for (int x : states[i])
                for (const auto& e : n.edges[static_cast<size_t>(x)])
                    if (e.set.test(static_cast<size_t>(c))) to.insert(e.to);
            if (to.empty()) continue;
            int id = add(n.Closure(to));
            a.Next[i][static_cast<size_t>(c)] = static_cast<int16_t>(id);
        }
    }
    a.OverflowEndsMatch = true;
    a.Finish();
    return a;
}

// "</name", blanks, ">"
std::vector<Step> ClosingTag(const char* name) {
    std::vector<Step> p = Then({{Only({'<'})}, {Only({'/'})}}, Word(name));
    p.push_back({kBlank, true});
    p.push_back({Only({'>'})});
    return p;
}

// The page's text between tags: tags, comments and the elements taken whole.
ScannerAutomaton BuildText() {
    Nfa n;
    int start = n.NewState();
    n.AddRule(start, {{AllBut({})}}, CharacterRule);
    // "<base" and at least one more character; "<basefont" too.
    AddElement(n, start, Then(Then({{Only({'<'})}}, Word("BASE")), {{AllBut({'>', '"', '\''})}}), BaseRule);
    AddElement(n, start, Then(Then({{Only({'<'})}}, Word("LINK")), {{kBlank}}), LinkRule);
    n.AddRule(start, Then(Then({{Only({'<'})}}, Word("STYLE")), {{Only({'>'})}}), StyleStartRule);
    AddElement(n, start, Then(Then({{Only({'<'})}}, Word("STYLE")), {{kBlank}}), StyleStartRule);
    n.AddRule(start, ClosingTag("STYLE"), StyleEndRule);
    CharSet nameEnd = kBlank | Only({'/'});
    for (const char* name : kRawElements) {
        n.AddRule(start, Then(Then({{Only({'<'})}}, Word(name)), {{nameEnd}}), RawOpenRule);
        n.AddRule(start, Then(Then({{Only({'<'})}}, Word(name)), {{Only({'>'})}}), RawTagRule);
    }
    CharSet letters;
    for (int c = 'A'; c <= 'Z'; ++c) letters |= Letter(static_cast<char>(c));
    n.AddRule(start, {{Only({'<'})}, {letters}}, TagOpenRule);
    const std::vector<Step> open = {{Only({'<'})}, {Only({'!'})}, {Only({'-'})}, {Only({'-'})}};
    n.AddRule(start, open, CommentOpenRule);
    n.AddRule(start, Then(open, {{Only({'>'})}}), EmptyCommentRule);
    n.AddRule(start, Then(open, {{Only({'-'})}, {Only({'>'})}}), EmptyCommentRule);
    return Deterministic(n, start);
}

// Inside a tag, outside its quoted values: the link attributes.
ScannerAutomaton BuildTag() {
    Nfa n;
    int start = n.NewState();
    n.AddRule(start, {{AllBut({})}}, CharacterRule);
    n.AddRule(start, Attribute("SRC"), SrcRule);
    n.AddRule(start, Attribute("HREF"), HrefRule);
    n.AddRule(start, Attribute("BACKGROUND"), BackgroundRule);
    n.AddRule(start, Attribute("SRCSET"), SrcsetRule);
    n.AddRule(start, Attribute("STYLE"), StyleRule);
    n.AddRule(start, {{Only({'>'})}}, TagEndRule);
    n.AddRule(start, {{Only({'"'})}}, DoubleQuoteRule);
    n.AddRule(start, {{Only({'\''})}}, SingleQuoteRule);
    return Deterministic(n, start);
}

// Text that only the given patterns end (each with its rule); every other
// character is a token of its own.
ScannerAutomaton BuildUntil(const std::vector<std::pair<std::vector<Step>, int>>& ends) {
    Nfa n;
    int start = n.NewState();
    n.AddRule(start, {{AllBut({})}}, CharacterRule);
    for (const auto& [steps, rule] : ends) n.AddRule(start, steps, rule);
    return Deterministic(n, start);
}

}  // namespace

// The scanner's modes, each with its own rules.
enum class HtmlScanner::Mode : uint8_t { Text, Tag, DoubleQuoted, SingleQuoted, Comment, Style, Raw };

namespace {

struct Automata {
    ScannerAutomaton text = BuildText();
    ScannerAutomaton tag = BuildTag();
    ScannerAutomaton doubleQuoted = BuildUntil({{{{Only({'"'})}}, DoubleQuoteRule}});
    ScannerAutomaton singleQuoted = BuildUntil({{{{Only({'\''})}}, SingleQuoteRule}});
    ScannerAutomaton comment =
        BuildUntil({{{{Only({'-'})}, {Only({'-'})}, {Only({'>'})}}, CommentEndRule},
                    {{{Only({'-'})}, {Only({'-'})}, {Only({'!'})}, {Only({'>'})}}, CommentEndRule}});
    ScannerAutomaton style = BuildUntil({{ClosingTag("STYLE"), StyleEndRule}});
    std::vector<ScannerAutomaton> raw;
    Automata() {
        for (const char* name : kRawElements) raw.push_back(BuildUntil({{ClosingTag(name), RawEndRule}}));
    }
};

const Automata& AllAutomata() {
    static const Automata automata;
    return automata;
}

// The raw element a tag names ("<script", "<TEXTAREA>" ...).
size_t RawElementOf(std::string_view tag) {
    for (size_t i = 0; i < kRawCount; ++i) {
        std::string_view name = kRawElements[i];
        if (tag.size() < name.size() + 1) continue;
        bool same = true;
        for (size_t k = 0; k < name.size() && same; ++k)
            same = (tag[k + 1] & ~0x20) == name[k];
        if (same) return i;
    }
    return 0;
}


}  // namespace

const ScannerAutomaton& HtmlAutomaton() { return AllAutomata().text; }
const ScannerAutomaton& HtmlTagAutomaton() { return AllAutomata().tag; }

void HtmlScanner::Reset() {
    ScannerEngine::Reset();
    mode_ = Mode::Text;
    afterTag_ = Mode::Text;
}

const ScannerAutomaton& HtmlScanner::Rules() const {
    const Automata& a = AllAutomata();
    switch (mode_) {
        case Mode::Text: return a.text;
        case Mode::Tag: return a.tag;
        case Mode::DoubleQuoted: return a.doubleQuoted;
        case Mode::SingleQuoted: return a.singleQuoted;
        case Mode::Comment: return a.comment;
        case Mode::Style: return a.style;
        case Mode::Raw: return a.raw[rawElement_];
    }
    return a.text;
}

HtmlTokenKind HtmlScanner::Lex() {
    const int rule = NextRule(Rules());
    switch (rule) {
        case 0: return HtmlTokenKind::End;
        case BaseRule: return HtmlTokenKind::Base;
        case SrcRule: return HtmlTokenKind::Src;
        case HrefRule: return HtmlTokenKind::Href;
        case BackgroundRule: return HtmlTokenKind::Background;
        case SrcsetRule: return HtmlTokenKind::Srcset;
        case StyleRule: return HtmlTokenKind::Style;
        case StyleStartRule: mode_ = Mode::Style; return HtmlTokenKind::StyleStart;
        case StyleEndRule: mode_ = Mode::Text; return HtmlTokenKind::StyleEnd;
        case LinkRule: return HtmlTokenKind::LinkElement;
        case TagOpenRule:
            mode_ = Mode::Tag;
            afterTag_ = Mode::Text;
            return HtmlTokenKind::Text;
        case RawOpenRule:
        case RawTagRule:
            rawElement_ = RawElementOf(TokenText);
            mode_ = rule == RawTagRule ? Mode::Raw : Mode::Tag;
            afterTag_ = Mode::Raw;
            return HtmlTokenKind::Text;
        case TagEndRule: mode_ = afterTag_; return HtmlTokenKind::Text;
        case DoubleQuoteRule: mode_ = mode_ == Mode::Tag ? Mode::DoubleQuoted : Mode::Tag; return HtmlTokenKind::Text;
        case SingleQuoteRule: mode_ = mode_ == Mode::Tag ? Mode::SingleQuoted : Mode::Tag; return HtmlTokenKind::Text;
        case CommentOpenRule: mode_ = Mode::Comment; return HtmlTokenKind::Text;
        case RawEndRule:
        case CommentEndRule: mode_ = Mode::Text; return HtmlTokenKind::Text;
        default: return HtmlTokenKind::Text;
    }
}

HtmlTokenKind HtmlScanner::LexJoined(std::string_view& text) {
    text = TakeSingles(Rules(), CharacterRule);
    if (!text.empty()) return HtmlTokenKind::Text;
    HtmlTokenKind kind = Lex();
    text = TokenText;
    return kind;
}

}  // namespace tx
