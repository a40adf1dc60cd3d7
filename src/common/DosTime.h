#pragma once
// Dates and times: the local clock, packed DOS date and time (the form of
// every file time and Last-Modified value), weekdays, month names and the
// date and time templates of the log's time stamps.
#include <cstdint>
#include <string>
#include <string_view>

namespace tx {

struct DateTimeFields {
    uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

void GetTimeOfDay(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& ms);
void GetToday(uint16_t& year, uint16_t& month, uint16_t& day, uint16_t& dayOfWeek);  // 1 = Sunday
DateTimeFields NowFields();
uint32_t NowPacked();

// 0 for a year outside 1980..2099; an odd second is rounded down.
uint32_t PackDosTime(const DateTimeFields& t);
DateTimeFields UnpackDosTime(uint32_t packed);

int WeekdayOf(uint16_t year, uint16_t month, uint16_t day);  // 0 = Sunday
int MonthFromName(std::string_view name);                     // 1..12, 0 when unknown

std::string FormatDate(uint16_t year, uint16_t month, uint16_t day, std::string_view tmpl);
std::string FormatTime(uint16_t hour, uint16_t minute, uint16_t second, std::string_view tmpl);
std::string FormatPackedDate(uint32_t packed, std::string_view tmpl);
std::string FormatPackedTime(uint32_t packed, std::string_view tmpl);

}  // namespace tx
