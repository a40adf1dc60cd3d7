#pragma once
// Logs that append one time-stamped line per call, opening and closing the
// file each time, and the whole-second stopwatch and wait.
#include <cstdint>
#include <string>
#include <string_view>

namespace tx {

// "dd-mm-yy hh:mm:ss" of now; the seconds are always even.
std::string LogTimestamp();

class LogFile {
public:
    void Init() { Active = false; }
    // Binds the name, creates the file and its folders when missing, and
    // writes a new section: an empty line, the header, 60 dashes. False
    // (and inactive) when the file cannot be opened.
    bool Open(std::string_view fileName, std::string_view header);
    // Appends stamp, two blanks and the text; a line that cannot be written
    // is dropped and the next one tries again. Nothing while inactive.
    void WriteLine(std::string_view text);
    void Done() { Active = false; }
    bool Active = false;

private:
    bool Append(std::string_view lines);
    std::string name_;
};

class Stopwatch {
public:
    Stopwatch() { Restart(); }
    void Restart();
    // Whole seconds since the start, modulo 24 hours.
    uint32_t ElapsedSeconds() const;

private:
    uint16_t hour_ = 0, min_ = 0, sec_ = 0;
};

// Seconds from one time of day to another, taken over midnight when the
// second is earlier: 23:59:50 to 00:00:20 is 30.
uint32_t SecondsBetween(uint16_t h1, uint16_t m1, uint16_t s1, uint16_t h2, uint16_t m2, uint16_t s2);

// Returns after the wall clock's second has changed n times, sleeping in
// between; n = 0 returns at once.
void WaitSeconds(uint16_t n);

}  // namespace tx
