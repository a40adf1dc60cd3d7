#include "html/ScannerEngine.h"

#include <algorithm>
#include <cstring>

namespace tx {

bool ScannerAutomaton::AnyWayOn(int state) const {
    for (int16_t n : Next[static_cast<size_t>(state)])
        if (n >= 0) return true;
    return false;
}

namespace {
bool ValidRules(const std::vector<int>& rules) {
    for (int r : rules)
        if (r < 1 || r > ScannerEngine::kMaxRule) return false;
    return true;
}
}  // namespace

void ScannerAutomaton::Finish() {
    Live.clear();
    for (size_t s = 0; s < Next.size(); ++s) Live.push_back(AnyWayOn(static_cast<int>(s)));
    // A character is a token of its own when the scan, from the start,
    // takes it and can go no further, with a rule and no fault on the way.
    SingleRule.fill(0);
    if (static_cast<size_t>(Start) >= Next.size() || Accepts.size() < Next.size()) return;
    const std::vector<int>& atStart = Accepts[static_cast<size_t>(Start)];
    if (!HasWayOn(Start) || !ValidRules(atStart)) return;
    for (size_t c = 0; c < 256; ++c) {
        int16_t n = Next[static_cast<size_t>(Start)][c];
        if (n < 0 || HasWayOn(n)) continue;
        const std::vector<int>& rules = Accepts[static_cast<size_t>(n)];
        bool withinLimits = atStart.size() + rules.size() <= ScannerEngine::kMaxMatches;
        if (!rules.empty() && ValidRules(rules) && withinLimits) SingleRule[c] = static_cast<int16_t>(rules.back());
    }
}

std::string_view ScannerFaultText(ScannerFault fault) {
    switch (fault) {
        case ScannerFault::None: return "no fault";
        case ScannerFault::TokenOverflow: return "token overflow";
        case ScannerFault::TooManyRules: return "too many rules";
        case ScannerFault::MatchOverflow: return "match stack overflow";
    }
    return "unknown fault";
}

ScannerEngine::ScannerEngine(size_t maxToken, LineEnds lineEnds)
    : maxToken_(maxToken > 0 ? maxToken : 1), lineEnds_(lineEnds) {}

void ScannerEngine::Reset() {
    windowStart_ = 0;
    next_ = end_ = 0;
    atEnd_ = false;
    started_ = false;
    openLineEnd_ = '\0';
    TokenText.clear();
    fault_ = ScannerFault::None;
    runsOf_ = nullptr;
    failedRuns_.clear();
    cutMatches_ = 0;
    walked_ = 0;
    lastCutAt_ = SIZE_MAX;
    cutStarts_.clear();
}

size_t ScannerEngine::TakeLineEnds(char* bytes, size_t count) {
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
        char c = bytes[i];
        if (static_cast<unsigned char>(c) > '\r' || (c != '\r' && c != '\n' && c != '\0')) {
            bytes[out++] = c;
            openLineEnd_ = '\0';
        } else if (openLineEnd_ != '\0' && c != '\0' && c != openLineEnd_) {
            openLineEnd_ = '\0';  // the LF of a CR LF, the CR of an LF CR: the same line end
            continue;
        } else {
            if (started_) bytes[out++] = '\n';
            openLineEnd_ = c;  // NUL joins nothing
        }
        started_ = true;
    }
    return out;
}

bool ScannerEngine::Fill() {
    if (atEnd_) return false;
    if (!window_) window_ = std::make_unique_for_overwrite<char[]>(WindowSize());
    size_t kept = end_ - next_;  // the token being scanned: less than maxToken_
    if (next_ > 0 && kept > 0) std::memmove(window_.get(), window_.get() + next_, kept);
    windowStart_ += next_;
    next_ = 0;
    end_ = kept;
    while (end_ == kept) {
        size_t got = Input.IsOpen() ? Input.Read(window_.get() + end_, kBlockSize) : 0;
        if (got == 0) {
            atEnd_ = true;
            if (started_ && lineEnds_ == LineEnds::AsLineFeeds) window_[end_++] = '\n';
            break;
        }
        end_ += lineEnds_ == LineEnds::AsLineFeeds ? TakeLineEnds(window_.get() + end_, got) : got;
    }
    return end_ > kept;
}

char ScannerEngine::ReadChar() {
    if (next_ >= end_ && !Fill()) return '\0';
    return window_[next_++];
}

void ScannerEngine::NoteFailedRun(const ScannerAutomaton& a, int state, size_t from, size_t to) {
    // Short runs cost little to walk again; only long ones are worth a note.
    if (to - from < 32 || !a.Accepts[static_cast<size_t>(state)].empty()) return;
    if (runsOf_ != &a) {
        failedRuns_.assign(a.Next.size(), FailedRun{});
        runsOf_ = &a;
    }
    failedRuns_[static_cast<size_t>(state)] = {from, to};
}

void ScannerEngine::NoteCutMatch(size_t length) {
    const size_t at = windowStart_ + next_;
    if (at == lastCutAt_) return;  // the same match, tried again
    lastCutAt_ = at;
    ++cutMatches_;
    if (cutStarts_.size() < kCutStartsKept) {
        size_t inWindow = next_ < end_ ? std::min({length, end_ - next_, kCutStartLength}) : 0;
        cutStarts_.emplace_back(window_.get() + next_, inWindow);
    }
}

template <bool MayRead>
ScannerEngine::Match ScannerEngine::Longest(const ScannerAutomaton& a) {
    Match m;
    int state = a.Start;
    size_t length = 0, matches = 0;
    size_t entered = 0;  // the length at which `state` was entered
    size_t skipped = 0;  // characters passed over along failed runs, not read
    auto knownRun = [&](int s) -> const FailedRun* {
        if (runsOf_ != &a || failedRuns_[static_cast<size_t>(s)].to == 0) return nullptr;
        return &failedRuns_[static_cast<size_t>(s)];
    };
    const FailedRun* known = knownRun(state);  // a failed run noted for `state`
    bool stopped = false;  // the match ran into the token limit or a character without a way on
    for (;;) {
        for (int r : a.Accepts[static_cast<size_t>(state)]) {
            if (r < 1 || r > kMaxRule) {
                m.fault = ScannerFault::TooManyRules;
                return m;
            }
            if (matches++ >= kMaxMatches) {
                m.fault = ScannerFault::MatchOverflow;
                return m;
            }
            if (length > 0) {  // an empty match is none
                m.rule = r;
                m.length = length;
            }
        }
        if (!a.HasWayOn(state)) break;
        if (known) {  // a failed run was noted for this state: go along it at once
            size_t at = windowStart_ + next_ + length;
            if (at >= known->from && at < known->to) {
                skipped += known->to - at;
                length += known->to - at;
            }
        }
        if (length >= maxToken_) {
            if (!a.OverflowEndsMatch) {
                m.fault = ScannerFault::TokenOverflow;
                return m;
            }
            NoteCutMatch(length);
            stopped = true;
            break;
        }
        char c = '\0';  // beyond the end of the input
        if (next_ + length < end_) {
            c = window_[next_ + length];
        } else if (!MayRead) {
            walked_ += length - skipped;
            m.undecided = true;
            return m;
        } else if (next_ + length == end_ && Fill()) {
            c = window_[next_ + length];  // Fill moved the token's start to the front
        } else if (lineEnds_ == LineEnds::AsRead) {
            // NUL is a character of the input here: its end is no character,
            // and no match goes past it.
            stopped = true;
            break;
        }
        ++length;
        int16_t n = a.Next[static_cast<size_t>(state)][static_cast<unsigned char>(c)];
        if (n < 0) {
            --length;  // the character without a way on: where the run stopped
            stopped = true;
            break;
        }
        if (n != state) {
            state = n;
            entered = length;
            known = knownRun(state);
        }
    }
    walked_ += length - skipped;
    if (stopped && entered >= m.length)
        NoteFailedRun(a, state, windowStart_ + next_ + entered, windowStart_ + next_ + length);
    return m;
}

int ScannerEngine::NextRule(const ScannerAutomaton& a) {
    for (;;) {
        if (fault_ != ScannerFault::None) return 0;
        Match m = Longest<true>(a);
        if (m.fault != ScannerFault::None) {
            fault_ = m.fault;
            return 0;
        }
        if (m.rule != 0) {
            // A match that reached past the end holds a NUL for each such character.
            size_t inWindow = next_ < end_ ? std::min(m.length, end_ - next_) : 0;
            TokenText.assign(window_.get() + next_, inWindow);
            TokenText.append(m.length - inWindow, '\0');
            next_ += m.length;
            return m.rule;
        }
        TokenText.clear();
        if (AtEnd()) {
            // Ready for a new input; what was noted of this one stays to be read.
            size_t cutMatches = cutMatches_, walked = walked_;
            std::vector<std::string> cutStarts = std::move(cutStarts_);
            Reset();
            cutMatches_ = cutMatches;
            walked_ = walked;
            cutStarts_ = std::move(cutStarts);
            return 0;
        }
        ++next_;  // a character no rule matches is dropped; the scan goes on after it
    }
}

std::string_view ScannerEngine::TakeSingles(const ScannerAutomaton& a, int rule) {
    if (fault_ != ScannerFault::None || (next_ >= end_ && !Fill())) return {};
    const size_t from = next_;
    const char* text = window_.get() + from;
    const size_t loaded = end_ - from;
    size_t taken = 0;
    while (taken < loaded) {
        int single = a.SingleRule[static_cast<unsigned char>(text[taken])];
        if (single != rule) {
            if (single != 0) break;
            // It may begin a longer token: the automaton decides.
            next_ = from + taken;
            Match m = Longest<false>(a);
            if (m.fault != ScannerFault::None || m.undecided || m.rule != rule || m.length != 1) break;
        }
        ++taken;
    }
    next_ = from + taken;
    return {text, taken};
}

}  // namespace tx
