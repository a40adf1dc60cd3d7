#pragma once
// The job file: its [HTTP], [FTP] and [MAIN] sections, loaded once at the
// start of the job into HttpAssignments, FtpAssignments and MainSettings.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

inline constexpr size_t kMaxAssignments = 1024;
inline constexpr size_t kMaxTransfers = 255;
inline constexpr size_t kFieldWidth = 80;  // most job-file values

struct HttpAssignment {
    std::string Name, Url, Location, Exclude;
    uint8_t Level = 1;  // link levels to follow; 0 in the file becomes 1
    bool Translate = false, IfMod = false, ShortNames = false;
    uint16_t Port = 80;
    std::string Condition;  // behind "::" in the header, upper case
};

struct FtpAssignment {
    std::string Name, Url, User, Password;
    uint16_t Retry = 0, RetryDelay = 0, ListDelay = 0, TimeoutDelay = 0;
    uint16_t Port = 21;
    std::array<std::string, kMaxTransfers> Transfer;  // the first empty slot ends the list
    std::string Condition;
};

struct JobSettings {
    std::string Log;       // job log file; empty: none
    std::string DebugLog;  // TCP/IP debug log file; empty: none
    std::string Proxy;     // "host:port" of an HTTP proxy; empty: direct
};

extern std::vector<HttpAssignment> HttpAssignments;
extern std::vector<FtpAssignment> FtpAssignments;
extern JobSettings MainSettings;

// Clears MainSettings, declares the three sections and builds the engine.
void BuildJobSchema();
// -1: the file (and, for a name without ".", the name + ".INI") cannot be
// opened; 0: loaded; otherwise the number of the faulty line. More than
// 1024 [HTTP] or [FTP] sections: the header of the first one too many is
// the faulty line; more than 65535 lines: line 65535.
int LoadJobFile(std::string_view fileName);
void FreeJobSchema();

}  // namespace tx
