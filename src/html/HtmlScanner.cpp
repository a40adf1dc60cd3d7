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

// name, blanks, "=", blanks, quote, value characters, quote
std::vector<Step> Attribute(const char* name) {
    CharSet blank = Only({' ', '\t', '\n'});
    std::vector<Step> p = Word(name);
    p.push_back({blank, true});
    p.push_back({Only({'='})});
    p.push_back({blank, true});
    p.push_back({Only({'"'})});
    p.push_back({AllBut({'"', 0}), true});
    p.push_back({Only({'"'})});
    return p;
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
    LineFeedRule,
    CharacterRule,  // any other single character
    SrcsetRule,
    StyleRule,
    StyleStartRule,
    StyleEndRule,
    LinkRule,
};

ScannerAutomaton Build() {
    Nfa n;
    int start = n.NewState();
    std::vector<Step> base = {{Only({'<'})}};
    for (const Step& s : Word("BASE")) base.push_back(s);
    base.push_back({AllBut({'>', 0})});
    base.push_back({AllBut({'>', 0}), true});
    base.push_back({Only({'>'})});
    n.AddRule(start, base, BaseRule);
    n.AddRule(start, Attribute("SRC"), SrcRule);
    n.AddRule(start, Attribute("HREF"), HrefRule);
    n.AddRule(start, Attribute("BACKGROUND"), BackgroundRule);
    n.AddRule(start, {{Only({'\n'})}}, LineFeedRule);
    n.AddRule(start, {{AllBut({'\n', 0})}}, CharacterRule);
    n.AddRule(start, Attribute("SRCSET"), SrcsetRule);
    n.AddRule(start, Attribute("STYLE"), StyleRule);
    // "<style>" or "<style" and a blank, then anything up to the ">".
    CharSet blank = Only({' ', '\t', '\n'});
    std::vector<Step> styleStart = {{Only({'<'})}};
    for (const Step& s : Word("STYLE")) styleStart.push_back(s);
    std::vector<Step> styleAttributes = styleStart;
    styleStart.push_back({Only({'>'})});
    n.AddRule(start, styleStart, StyleStartRule);
    styleAttributes.push_back({blank});
    styleAttributes.push_back({AllBut({'>', 0}), true});
    styleAttributes.push_back({Only({'>'})});
    n.AddRule(start, styleAttributes, StyleStartRule);
    std::vector<Step> styleEnd = {{Only({'<'})}, {Only({'/'})}};
    for (const Step& s : Word("STYLE")) styleEnd.push_back(s);
    styleEnd.push_back({blank, true});
    styleEnd.push_back({Only({'>'})});
    n.AddRule(start, styleEnd, StyleEndRule);
    std::vector<Step> link = {{Only({'<'})}};
    for (const Step& s : Word("LINK")) link.push_back(s);
    link.push_back({blank});
    link.push_back({AllBut({'>', 0}), true});
    link.push_back({Only({'>'})});
    n.AddRule(start, link, LinkRule);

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

}  // namespace

const ScannerAutomaton& HtmlAutomaton() {
    static const ScannerAutomaton automaton = Build();
    return automaton;
}

HtmlTokenKind HtmlScanner::Lex() {
    switch (NextRule(HtmlAutomaton())) {
        case 0: return HtmlTokenKind::End;
        case BaseRule: return HtmlTokenKind::Base;
        case SrcRule: return HtmlTokenKind::Src;
        case HrefRule: return HtmlTokenKind::Href;
        case BackgroundRule: return HtmlTokenKind::Background;
        case SrcsetRule: return HtmlTokenKind::Srcset;
        case StyleRule: return HtmlTokenKind::Style;
        case StyleStartRule: return HtmlTokenKind::StyleStart;
        case StyleEndRule: return HtmlTokenKind::StyleEnd;
        case LinkRule: return HtmlTokenKind::LinkElement;
        case LineFeedRule: TokenText = "\r\n"; return HtmlTokenKind::Text;
        default: return HtmlTokenKind::Text;
    }
}

HtmlTokenKind HtmlScanner::LexJoined(std::string_view& text) {
    text = TakeSingles(HtmlAutomaton(), CharacterRule);
    if (!text.empty()) return HtmlTokenKind::Text;
    HtmlTokenKind kind = Lex();
    text = TokenText;
    return kind;
}

}  // namespace tx
