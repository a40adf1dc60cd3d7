#pragma once
// The run-time part of a lex-style scanner: reads its input in large blocks
// as a stream of characters (see ReadChar), runs a rule set given as a
// deterministic automaton over them, takes the longest match (the rule a
// state lists last among equals), goes back over what it read too far, and
// keeps the token's text. A limit that is reached ends the scan with a fault
// as its result; nothing is ever written to the process's output and the
// process never ends here. Memory stays bounded whatever the input's size:
// one block and one token. Time stays linear in the input's size even
// where many matches begin and fail far on (see FailedRun).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace tx {

// A rule set as a deterministic automaton over bytes.
struct ScannerAutomaton {
    int Start = 0;
    std::vector<std::array<int16_t, 256>> Next;  // -1: no way on
    std::vector<std::vector<int>> Accepts;       // rules whose pattern ends in a state
    // When true, a match that would need more characters than a token holds
    // ends where it stands (the scanner counts it, see CutMatches) instead
    // of ending the scan with a fault.
    bool OverflowEndsMatch = false;
    std::vector<bool> Live;  // states with a way on; filled by Finish()
    // Per character: the rule of the one-character token the character is
    // wherever it stands (its first step leads to a state with no way on);
    // 0 when it may begin a longer token, is no token, or is a fault.
    // Filled by Finish(); all 0 before, which is slower but never wrong.
    std::array<int16_t, 256> SingleRule{};
    bool HasWayOn(int state) const {
        size_t s = static_cast<size_t>(state);
        return s < Live.size() ? Live[s] : AnyWayOn(state);
    }
    void Finish();  // computes Live and SingleRule once the table is complete

private:
    bool AnyWayOn(int state) const;  // from the table itself, before Finish()
};

// Why a scan could not go on. Once set it stays: every later scan ends at once.
enum class ScannerFault : uint8_t {
    None,           // the scan can go on
    TokenOverflow,  // a match needed more characters than a token holds
    TooManyRules,   // an automaton named a rule number outside 1..256
    MatchOverflow,  // more matches were recorded for one token than the list holds
};

// How the engine gives the input's line ends to the rules.
enum class LineEnds : uint8_t {
    AsLineFeeds,  // every line end (CR, LF, CR LF, LF CR, NUL) is one line feed; see ReadChar
    AsRead,       // every byte as it stands, NUL included: nothing is added, joined or dropped
};

// The result of scanning one token: the value an action returned, or 0 at
// the end of the input or after a fault (then `fault` says which).
struct ScanResult {
    int value = 0;
    ScannerFault fault = ScannerFault::None;
};

// The fault as a short English phrase ("token overflow"), for messages.
std::string_view ScannerFaultText(ScannerFault fault);

class ScannerEngine {
public:
    static constexpr size_t kMaxToken = 255;  // the characters a token holds unless the owner says otherwise
    static constexpr size_t kMaxMatches = 1024;
    static constexpr int kMaxRule = 256;
    static constexpr size_t kBlockSize = 64 * 1024;  // bytes read from Input at a time
    static constexpr size_t kCutStartsKept = 16;      // cut matches whose start is kept
    static constexpr size_t kCutStartLength = 200;    // characters kept of each

    // maxToken: the most characters a token holds (at least 1).
    explicit ScannerEngine(size_t maxToken = kMaxToken, LineEnds lineEnds = LineEnds::AsLineFeeds);
    size_t MaxToken() const { return maxToken_; }

    // Ready for a new input (a new scanner is ready as constructed): forgets
    // what was read of the old one and clears a fault.
    void Reset();
    // The next character. With LineEnds::AsLineFeeds the input is read as
    // lines: every line end (CR, LF, CR LF, LF CR or NUL) is one line feed,
    // and so is the end of a non-empty input; a line end that is the input's
    // first byte gives nothing. Every other byte is a character as it stands
    // (a Ctrl-Z ends nothing). With LineEnds::AsRead every byte is a
    // character as it stands. NUL once the input is used up, and at every
    // call after (AtEnd tells it from a NUL byte read as it stands).
    char ReadChar();
    // True once every character of the input was read.
    bool AtEnd() { return next_ >= end_ && !Fill(); }
    // Scans one token: the longest match's rule goes to action(rule, value),
    // which returns true when `value` is the scan's result and false to
    // scan on. Input that no rule matches is dropped.
    template <class Action>
    ScanResult Scan(const ScannerAutomaton& automaton, Action&& action) {
        for (;;) {
            int rule = NextRule(automaton);
            if (rule == 0) return {0, fault_};
            int value = 0;
            if (action(rule, value)) return {value, ScannerFault::None};
        }
    }
    ScannerFault Fault() const { return fault_; }
    // Matches that the token limit ended (automata with OverflowEndsMatch)
    // since the input was opened (Reset clears them; the end of the input
    // does not): how many, and the first characters of the first
    // kCutStartsKept of them (up to kCutStartLength each), in input order.
    size_t CutMatches() const { return cutMatches_; }
    const std::vector<std::string>& CutMatchStarts() const { return cutStarts_; }
    // Characters the matches have read in this input, each counted
    // as often as it was read: the work of the scan, for tests and benchmarks.
    size_t CharactersWalked() const { return walked_; }

    platform::File Input;  // opened and closed by the owner
    std::string TokenText;

protected:
    // The rule of the next token, with its text in TokenText; 0 at the end
    // of the input (TokenText empty, the scanner Reset) or after a fault.
    int NextRule(const ScannerAutomaton& automaton);
    // Takes the characters from the next one on that are each a token of
    // their own of `rule`, exactly as NextRule would give them, as far as
    // the characters read tell (a block is read only when all were taken),
    // and views them; they are not scanned again. Empty when the next token
    // is another one, or needs more of the input to tell, or the input is
    // used up. The view is valid until the next scan.
    std::string_view TakeSingles(const ScannerAutomaton& automaton, int rule);

private:
    // The longest match from the next character on. `undecided` when
    // MayRead is false and the characters read so far do not tell.
    struct Match {
        int rule = 0;  // 0: none
        size_t length = 0;
        ScannerFault fault = ScannerFault::None;
        bool undecided = false;
    };
    template <bool MayRead>
    Match Longest(const ScannerAutomaton& automaton);
    // Where a match from an earlier start went on in one state that no rule
    // ends in, without a match, until it stopped: at `to` the state's next
    // character had no way on, or the token limit was reached there. The
    // automaton being deterministic, any later match that is in that state
    // at a position in [from, to) runs the same way up to `to`, and may go
    // there at once. Without this, text where many matches begin and run
    // on for the whole token limit ("<base<base<base..." with no ">") would
    // cost the limit's length for every start. Positions count characters
    // from the start of the input.
    struct FailedRun {
        size_t from = 0, to = 0;
    };
    // Notes the run of a match that ended in `state` without a rule.
    void NoteFailedRun(const ScannerAutomaton& automaton, int state, size_t from, size_t to);
    void NoteCutMatch(size_t length);
    // Moves the unread characters to the front and reads the next block
    // behind them. False once the input is used up (nothing was added).
    bool Fill();
    // Turns the bytes of a block into characters in place (line ends
    // become line feeds); the number of characters.
    size_t TakeLineEnds(char* bytes, size_t count);

    size_t maxToken_;
    LineEnds lineEnds_;
    // Room for the start of a token, a block behind it, and the final line feed.
    size_t WindowSize() const { return maxToken_ + kBlockSize + 1; }
    std::unique_ptr<char[]> window_;  // the characters read; made at the first read
    size_t windowStart_ = 0;          // the position in the input of window_[0]
    size_t next_ = 0;                 // the next character to scan; beyond end_ only once atEnd_
    size_t end_ = 0;                  // one past the last character read
    bool atEnd_ = false;              // the input is used up: every character beyond end_ is NUL
    bool started_ = false;            // a byte of the input was read
    char openLineEnd_ = '\0';         // a CR or LF just read that its partner (LF or CR) would join
    ScannerFault fault_ = ScannerFault::None;
    const ScannerAutomaton* runsOf_ = nullptr;  // the automaton failedRuns_ belong to
    std::vector<FailedRun> failedRuns_;          // by state: the last failed run seen in it
    size_t cutMatches_ = 0;
    size_t walked_ = 0;
    size_t lastCutAt_ = SIZE_MAX;                // a match cut there is counted once
    std::vector<std::string> cutStarts_;
};

}  // namespace tx
