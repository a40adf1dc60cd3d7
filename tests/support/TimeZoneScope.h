#pragma once
// Sets the process's time zone (TZ) for one test and gives the old one back.
#include <optional>
#include <string>

namespace txtest {

class TimeZoneScope {
public:
    // zone: a POSIX TZ text, such as "CET-1CEST,M3.5.0,M10.5.0/3" (needs no zone files).
    explicit TimeZoneScope(const std::string& zone);
    ~TimeZoneScope();
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::optional<std::string> saved_;  // nullopt: TZ was not set
};

// Zones with summer time, written out so that no zone file is needed.
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
inline constexpr const char* kUsEastern = "EST5EDT,M3.2.0,M11.1.0";
inline constexpr const char* kSydney = "AEST-10AEDT,M10.1.0,M4.1.0/3";

}  // namespace txtest
