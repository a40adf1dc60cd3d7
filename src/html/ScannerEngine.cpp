#include "html/ScannerEngine.h"

#include "html/TextPieces.h"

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

std::string_view ScannerFaultText(ScannerFault fault) {
    switch (fault) {
        case ScannerFault::None: return "no fault";
        case ScannerFault::PushbackOverflow: return "input buffer overflow";
        case ScannerFault::TokenOverflow: return "token overflow";
        case ScannerFault::TooManyRules: return "too many rules";
        case ScannerFault::MatchOverflow: return "match stack overflow";
    }
    return "unknown fault";
}

void ScannerEngine::Reset() {
    pushback_.clear();
    TokenText.clear();
    matches_.clear();
    State = 0;
    Rule = 0;
    fault_ = ScannerFault::None;
}

bool ScannerEngine::PushBack(char c) {
    if (pushback_.size() >= kMaxPushback) {
        fault_ = ScannerFault::PushbackOverflow;
        return false;
    }
    pushback_.push_back(c);
    return true;
}

namespace {
bool EndsPiece(int c) { return c == EOF || c == '\n' || c == '\r' || c == '\0'; }
}  // namespace

char ScannerEngine::ReadChar() {
    if (pushback_.empty() && Input.IsOpen() && Input.Peekc() != EOF) {
        ReadTextPiece(Input, Piece, kMaxToken);
        if (Piece.empty()) {
            std::string skipped;
            SkipTextLine(Input, skipped, 0);
            ReadTextPiece(Input, Piece, kMaxToken);
        }
        // A piece cut at the token limit goes on in the next piece: the line
        // feed belongs only where the line really ends.
        if (EndsPiece(Input.Peekc()) && !PushBack('\n')) return CurrentChar = '\0';
        for (size_t i = Piece.size(); i-- > 0;)
            if (!PushBack(Piece[i])) return CurrentChar = '\0';
    }
    if (pushback_.empty()) return CurrentChar = '\0';
    CurrentChar = pushback_.back();
    pushback_.pop_back();
    return CurrentChar;
}

ScanResult ScannerEngine::Scan(const ScannerAutomaton& a, const ScannerAction& action) {
    auto faulted = [this](ScannerFault f) {
        fault_ = f;
        return ScanResult{0, f};
    };
    for (;;) {
        if (fault_ != ScannerFault::None) return {0, fault_};
        TokenText.clear();
        matches_.clear();
        State = a.Start;
        for (;;) {
            for (int r : a.Accepts[static_cast<size_t>(State)]) {
                if (r < 1 || r > kMaxRule) return faulted(ScannerFault::TooManyRules);
                rulePositions_[static_cast<size_t>(r)] = static_cast<int32_t>(TokenText.size());
                if (matches_.size() >= kMaxMatches) return faulted(ScannerFault::MatchOverflow);
                matches_.push_back(r);
            }
            if (!a.HasWayOn(State)) break;
            if (TokenText.size() >= kMaxToken) {
                if (a.OverflowEndsMatch) break;
                return faulted(ScannerFault::TokenOverflow);
            }
            char c = ReadChar();
            if (fault_ != ScannerFault::None) return {0, fault_};
            TokenText += c;
            int16_t next = a.Next[static_cast<size_t>(State)][static_cast<unsigned char>(c)];
            if (next < 0) break;
            State = next;
        }
        while (!matches_.empty() && rulePositions_[static_cast<size_t>(matches_.back())] == 0) matches_.pop_back();
        if (!matches_.empty()) {
            Rule = matches_.back();
            size_t keep = static_cast<size_t>(rulePositions_[static_cast<size_t>(Rule)]);
            for (size_t i = TokenText.size(); i-- > keep;)
                if (!PushBack(TokenText[i])) return {0, fault_};
            TokenText.resize(keep);
            rulePositions_[static_cast<size_t>(Rule)] = 0;
            int value = 0;
            if (action(Rule, value)) return {value, ScannerFault::None};
            continue;
        }
        for (size_t i = TokenText.size(); i-- > 0;)
            if (!PushBack(TokenText[i])) return {0, fault_};
        TokenText.clear();
        char c = ReadChar();
        if (c == '\0' && fault_ == ScannerFault::None) {
            Reset();
            return {0, ScannerFault::None};
        }
        // A character no rule matches is dropped; the scan goes on after it.
    }
}

}  // namespace tx
