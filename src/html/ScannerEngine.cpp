#include "html/ScannerEngine.h"

#include "html/TextPieces.h"
#include "platform/Process.h"

namespace tx {

bool ScannerAutomaton::HasWayOn(int state) const {
    if (static_cast<size_t>(state) < Live.size()) return Live[static_cast<size_t>(state)];
    for (int16_t n : Next[static_cast<size_t>(state)])
        if (n >= 0) return true;
    return false;
}

void ScannerAutomaton::Finish() {
    Live.clear();
    for (size_t s = 0; s < Next.size(); ++s) {
        bool live = false;
        for (int16_t n : Next[s]) live = live || n >= 0;
        Live.push_back(live);
    }
}

void ScannerFatal(std::string_view message) {
    platform::WriteStdout("LexLib: " + std::string(message) + "\n");
    platform::ExitProcess(1);
}

void ScannerEngine::Init() {
    pushback_.clear();
    TokenText.clear();
    matches_.clear();
    State = 0;
    Rule = 0;
}

void ScannerEngine::PushBack(char c) {
    if (pushback_.size() >= kMaxPushback) ScannerFatal("input buffer overflow");
    pushback_.push_back(c);
}

char ScannerEngine::ReadChar() {
    if (pushback_.empty() && Input.IsOpen()) {
        int next = Input.Peekc();
        if (next != EOF && next != 26) {
            ReadTextPiece(Input, Piece);
            if (Piece.empty()) {
                std::string skipped;
                SkipTextLine(Input, skipped);
                ReadTextPiece(Input, Piece);
            }
            PushBack('\n');
            for (size_t i = Piece.size(); i-- > 0;) PushBack(Piece[i]);
        }
    }
    if (pushback_.empty()) return CurrentChar = '\0';
    CurrentChar = pushback_.back();
    pushback_.pop_back();
    return CurrentChar;
}

int ScannerEngine::Scan(const ScannerAutomaton& a, const ScannerAction& action) {
    for (;;) {
        TokenText.clear();
        matches_.clear();
        State = a.Start;
        for (;;) {
            for (int r : a.Accepts[static_cast<size_t>(State)]) {
                if (r < 1 || r > kMaxRule) ScannerFatal("too many rules");
                rulePositions_[static_cast<size_t>(r)] = static_cast<int32_t>(TokenText.size());
                if (matches_.size() >= kMaxMatches) ScannerFatal("match stack overflow");
                matches_.push_back(r);
            }
            if (!a.HasWayOn(State)) break;
            if (TokenText.size() >= kMaxToken) {
                if (a.OverflowEndsMatch) break;
                ScannerFatal("yytext overflow");
            }
            char c = ReadChar();
            TokenText += c;
            int16_t next = a.Next[static_cast<size_t>(State)][static_cast<unsigned char>(c)];
            if (next < 0) break;
            State = next;
        }
        while (!matches_.empty() && rulePositions_[static_cast<size_t>(matches_.back())] == 0) matches_.pop_back();
        if (!matches_.empty()) {
            Rule = matches_.back();
            size_t keep = static_cast<size_t>(rulePositions_[static_cast<size_t>(Rule)]);
            for (size_t i = TokenText.size(); i-- > keep;) PushBack(TokenText[i]);
            TokenText.resize(keep);
            rulePositions_[static_cast<size_t>(Rule)] = 0;
            int value = 0;
            if (action(Rule, value)) return value;
            continue;
        }
        for (size_t i = TokenText.size(); i-- > 0;) PushBack(TokenText[i]);
        TokenText.clear();
        char c = ReadChar();
        if (c == '\0') {
            Init();
            return 0;
        }
        platform::WriteStdout(std::string(1, c));
    }
}

}  // namespace tx
