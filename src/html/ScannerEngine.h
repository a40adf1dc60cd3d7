#pragma once
// The run-time part of a lex-style scanner: reads characters in line
// pieces, runs a rule set given as a deterministic automaton, takes the
// longest match (the lowest rule number among equals), pushes back what it
// read too far, and keeps the token's text.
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

// Writes "LexLib: " + message to standard output and ends the process with
// exit status 1.
[[noreturn]] void ScannerFatal(std::string_view message);

class ScannerEngine {
public:
    static constexpr size_t kMaxToken = 255;
    static constexpr size_t kMaxPushback = 2048;
    static constexpr size_t kMaxMatches = 1024;
    static constexpr int kMaxRule = 256;

    void Init();
    // The next character: the pushback buffer first, then a new piece of the
    // input followed by a line feed; NUL when the input is exhausted (at its
    // end, or at a Ctrl-Z where a piece would begin).
    char ReadChar();
    void PushBack(char c);
    // Scans one token: the value an action returned, or 0 at the end of the input.
    int Scan(const ScannerAutomaton& automaton, const ScannerAction& action);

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
};

}  // namespace tx
