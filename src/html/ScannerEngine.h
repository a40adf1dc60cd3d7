#pragma once
// The run-time part of a lex-style scanner: reads characters in line
// pieces, runs a rule set given as a deterministic automaton, takes the
// longest match (the lowest rule number among equals), pushes back what it
// read too far, and keeps the token's text. A limit that is reached ends
// the scan with a fault as its result; nothing is ever written to the
// process's output and the process never ends here.
#include <array>
#include <cstdint>
#include <functional>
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
    // When true, a match that would need a 256th character ends where it
    // stands instead of stopping the program.
    bool OverflowEndsMatch = false;
    std::vector<bool> Live;  // states with a way on; filled by Finish()
    bool HasWayOn(int state) const;
    void Finish();  // computes Live once the table is complete
};

// The action of a rule: true when it returns `value` to the caller of Scan.
using ScannerAction = std::function<bool(int rule, int& value)>;

// Why a scan could not go on. Once set it stays: every later scan ends at once.
enum class ScannerFault : uint8_t {
    None,              // the scan can go on
    PushbackOverflow,  // a character pushed back while the pushback buffer was full
    TokenOverflow,     // a match needed more characters than a token holds
    TooManyRules,      // an automaton named a rule number outside 1..256
    MatchOverflow,     // more matches were recorded for one token than the list holds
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
    static constexpr size_t kMaxToken = 255;
    static constexpr size_t kMaxPushback = 2048;
    static constexpr size_t kMaxMatches = 1024;
    static constexpr int kMaxRule = 256;

    // Ready for a new input (a new scanner is ready as constructed): empties
    // the buffers and clears a fault.
    void Reset();
    // The next character: the pushback buffer first, then a new piece of the
    // input (up to kMaxToken bytes of one line; a line feed after the piece
    // that ends a line, never inside a line); NUL when the input is at its
    // end. Every byte is a character: a Ctrl-Z ends nothing.
    char ReadChar();
    // False (and the fault set) when the pushback buffer is full.
    bool PushBack(char c);
    // Scans one token. Input that no rule matches is dropped.
    ScanResult Scan(const ScannerAutomaton& automaton, const ScannerAction& action);
    ScannerFault Fault() const { return fault_; }

    platform::File Input;  // opened and closed by the owner
    std::string Piece;
    std::string TokenText;
    int State = 0;
    char CurrentChar = 0;
    int Rule = 0;

private:
    std::vector<int> matches_;
    std::array<int32_t, kMaxRule + 1> rulePositions_{};
    std::vector<char> pushback_;  // the top is the next character
    ScannerFault fault_ = ScannerFault::None;
};

}  // namespace tx
