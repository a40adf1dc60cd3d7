/*
 * Reads the local clock, packs date and time into the 32-bit DOS form and back, finds weekdays and
 * month numbers, and fills date and time templates. ReplaceKey fills a template: it finds each
 * %key% with no regard to case and asks a callback for the text that replaces it. Name keys such
 * as %mmm% take their letter case from the way the key was written.
 */
#include "common/DosTime.h"

#include <cmath>

#include "common/Strings.h"
#include "platform/Clock.h"

namespace tx {
namespace {
const char* const kDays[7] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
const char* const kMonths[13] = {"",    "JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Each letter of the name takes the case of the key's letter at the same place.
std::string CasedName(std::string_view key, const char* name) {
    std::string r(name);
    for (size_t i = 0; i < 3 && i + 1 < key.size(); ++i) {
        char k = key[i + 1];
        bool upper = k >= 'A' && k <= 'Z';
        if (!upper && r[i] >= 'A' && r[i] <= 'Z') r[i] = static_cast<char>(r[i] + 32);
    }
    return r;
}

// Replaces every occurrence of key (no regard to case) by value(the key as written).
template <typename F>
void ReplaceKey(std::string& text, std::string_view key, F value) {
    std::string upKey = UpperCase(key);
    size_t from = 0;
    for (;;) {
        size_t p = UpperCase(text).find(upKey, from);
        if (p == std::string::npos) break;
        std::string v = value(std::string_view(text).substr(p, key.size()));
        text.replace(p, key.size(), v);
        // The search goes on after the inserted value, so a value that contains the key is never
        // replaced again and cannot loop forever.
        from = p + v.size();
    }
}
}  // namespace

void GetTimeOfDay(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& ms) {
    platform::LocalTime t = platform::NowLocal();
    hour = t.hour;
    minute = t.minute;
    second = t.second;
    ms = t.millisecond;
}

void GetToday(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek) {
    platform::LocalTime t = platform::NowLocal();
    year = t.year;
    month = t.month;
    day = t.day;
    // Shifted by one, so the count starts at 1 for Sunday, as the header gives.
    dayOfWeek = static_cast<uint16_t>(t.dayOfWeek + 1);
}

DateTimeFields NowFields() {
    // One reading of the clock, so date and time belong together.
    platform::LocalTime t = platform::NowLocal();
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

uint32_t NowPacked() { return PackDosTime(NowFields()); }

uint32_t PackDosTime(const DateTimeFields& t) {
    // Each field is masked to its bit width, and the seconds are halved to fit five bits. So 45 s
    // packs as 22 and unpacks as 44, and a month of 17 lands as 1 instead of spilling into the
    // year bits.
    if (t.Year < 1980 || t.Year > 2099) return 0;
    return (static_cast<uint32_t>(t.Year - 1980) << 25) | (static_cast<uint32_t>(t.Month & 15) << 21) |
           (static_cast<uint32_t>(t.Day & 31) << 16) | (static_cast<uint32_t>(t.Hour & 31) << 11) |
           (static_cast<uint32_t>(t.Min & 63) << 5) | static_cast<uint32_t>((t.Sec / 2) & 31);
}

DateTimeFields UnpackDosTime(uint32_t p) {
    DateTimeFields t;
    // A packed 0, which PackDosTime returns for a year out of range, unpacks as year 1980 with
    // month and day 0.
    t.Year = static_cast<uint16_t>((p >> 25) + 1980);
    t.Month = static_cast<uint16_t>((p >> 21) & 15);
    t.Day = static_cast<uint16_t>((p >> 16) & 31);
    t.Hour = static_cast<uint16_t>((p >> 11) & 31);
    t.Min = static_cast<uint16_t>((p >> 5) & 63);
    t.Sec = static_cast<uint16_t>((p & 31) * 2);
    return t;
}

int WeekdayOf(uint16_t year, uint16_t month, uint16_t day) {
    int m = month, y = year;
    // January and February count as months 13 and 14 of the year before. For 15 March 2024: m=3,
    // c=20, r=24, trunc(2.4001)=2, w = 2+15+24+6+5-40 = 12, and 12 mod 7 = 5, a Friday.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    int c = y / 100, r = y % 100;
    int w = static_cast<int>(std::trunc((m - 2) * 2.6001 - 0.2)) + day + r + r / 4 + c / 4 - 2 * c;
    w %= 7;
    // C++'s % keeps the sign of a negative sum, so the result is moved into 0..6.
    if (w < 0) w += 7;
    return w;
}

int MonthFromName(std::string_view name) {
    std::string up = UpperCase(name);
    // The search starts at 1, so an empty name never matches the empty entry and gives 0.
    for (int i = 1; i <= 12; ++i)
        if (up == kMonths[i]) return i;
    return 0;
}

std::string FormatDate(uint16_t year, uint16_t month, uint16_t day, std::string_view tmpl) {
    // Keeps the kMonths index in range, so a zero month from an unpacked 0 formats as January.
    if (month < 1 || month > 12) month = 1;
    std::string t(tmpl);
    ReplaceKey(t, "%ddd%", [&](std::string_view k) { return CasedName(k, kDays[WeekdayOf(year, month, day)]); });
    ReplaceKey(t, "%dd%", [&](std::string_view) { return TwoDigits(day); });
    ReplaceKey(t, "%mmm%", [&](std::string_view k) { return CasedName(k, kMonths[month]); });
    ReplaceKey(t, "%mm%", [&](std::string_view) { return TwoDigits(month); });
    ReplaceKey(t, "%yyyy%", [&](std::string_view) { return IntToText(year); });
    ReplaceKey(t, "%yy%", [&](std::string_view) { return TwoDigits(year % 100); });
    ReplaceKey(t, "%d%", [&](std::string_view) { return IntToText(day); });
    ReplaceKey(t, "%m%", [&](std::string_view) { return IntToText(month); });
    ReplaceKey(t, "%y%", [&](std::string_view) { return IntToText(year); });
    return CutTo(t);
}

std::string FormatTime(uint16_t hour, uint16_t minute, uint16_t second, std::string_view tmpl) {
    std::string t(tmpl);
    ReplaceKey(t, "%hh%", [&](std::string_view) { return TwoDigits(hour); });
    // Here %mm% is the minute, while in FormatDate it is the month.
    ReplaceKey(t, "%mm%", [&](std::string_view) { return TwoDigits(minute); });
    ReplaceKey(t, "%ss%", [&](std::string_view) { return TwoDigits(second); });
    ReplaceKey(t, "%h%", [&](std::string_view) { return IntToText(hour); });
    ReplaceKey(t, "%m%", [&](std::string_view) { return IntToText(minute); });
    ReplaceKey(t, "%s%", [&](std::string_view) { return IntToText(second); });
    return CutTo(t);
}

std::string FormatPackedDate(uint32_t packed, std::string_view tmpl) {
    DateTimeFields t = UnpackDosTime(packed);
    return FormatDate(t.Year, t.Month, t.Day, tmpl);
}

std::string FormatPackedTime(uint32_t packed, std::string_view tmpl) {
    DateTimeFields t = UnpackDosTime(packed);
    return FormatTime(t.Hour, t.Min, t.Sec, tmpl);
}

}  // namespace tx
