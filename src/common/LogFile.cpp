#include "common/LogFile.h"

#include "common/DosTime.h"
#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "platform/Clock.h"

namespace tx {

std::string LogTimestamp() {
    uint32_t now = NowPacked();
    return FormatPackedDate(now, "%dd%-%mm%-%yy%") + " " + FormatPackedTime(now, "%hh%:%mm%:%ss%");
}

bool LogFile::Append(std::string_view lines) {
    File f;
    if (AppendTextCreating(f, name_) != 0) return false;
    bool ok = f.Write(lines);
    return f.Close() == 0 && ok;
}

bool LogFile::Open(std::string_view fileName, std::string_view header) {
    name_ = CutTo(fileName);
    std::string stamp = LogTimestamp();
    Active = Append("\n" + stamp + "  " + std::string(header) + "\n" + stamp + "  " + Replicate('-', 60) + "\n");
    return Active;
}

void LogFile::WriteLine(std::string_view text) {
    if (!Active) return;
    (void)Append(LogTimestamp() + "  " + CutTo(text) + "\n");
}

void Stopwatch::Restart() {
    uint16_t ms = 0;
    GetTimeOfDay(hour_, min_, sec_, ms);
}

uint32_t SecondsBetween(uint16_t h1, uint16_t m1, uint16_t s1, uint16_t h2, uint16_t m2, uint16_t s2) {
    int32_t d = (h2 * 3600 + m2 * 60 + s2) - (h1 * 3600 + m1 * 60 + s1);
    if (d < 0) d += 86400;
    return static_cast<uint32_t>(d);
}

uint32_t Stopwatch::ElapsedSeconds() const {
    uint16_t h = 0, m = 0, s = 0, ms = 0;
    GetTimeOfDay(h, m, s, ms);
    return SecondsBetween(hour_, min_, sec_, h, m, s);
}

void WaitSeconds(uint16_t n) {
    // Each pass sleeps up to the next clock second, so no time is spent polling.
    for (uint16_t i = 0; i < n; ++i) platform::SleepMilliseconds(platform::MillisecondsToNextSecond());
}

}  // namespace tx
