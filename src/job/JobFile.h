#pragma once
// The job file: its [HTTP], [FTP] and [MAIN] sections, loaded once at the
// start of the job into one Job value that the runners are given.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

inline constexpr size_t kMaxAssignments = 1024;
inline constexpr size_t kMaxTransfers = 255;
inline constexpr size_t kFieldWidth = 80;  // most job-file values: longer ones are cut
// URL and LOCATION are never cut: they are taken whole up to this length,
// and a longer one is a faulty line.
inline constexpr size_t kWholeValueMax = 1024;

struct HttpAssignment {
    std::string Name, Url;
    std::string Location;  // a folder; ends with "\" unless empty
    std::string Exclude;
    uint8_t Level = 1;  // link levels to follow; 0 in the file becomes 1
    bool Translate = false, IfMod = false, ShortNames = false;
    uint16_t Port = 80;
    std::string Condition;  // behind "::" in the header, upper case
};

struct FtpAssignment {
    std::string Name, Url, User, Password;
    uint16_t Retry = 0, RetryDelay = 0, ListDelay = 0, TimeoutDelay = 0;
    uint16_t Port = 21;
    bool Ftps = false;  // FTPS=YES: the session must be secured with explicit TLS
    std::array<std::string, kMaxTransfers> Transfer;  // the first empty slot ends the list
    std::string Condition;
};

struct JobSettings {
    std::string Log;       // job log file; empty: none
    std::string DebugLog;  // TCP/IP debug log file; empty: none
    std::string Proxy;     // "host:port" of an HTTP proxy; empty: direct
};

// Everything a job file says.
struct Job {
    JobSettings settings;
    std::vector<HttpAssignment> http;  // in file order
    std::vector<FtpAssignment> ftp;    // in file order
};

enum class JobFileStatus {
    Loaded,      // job holds the file's contents
    CannotOpen,  // neither the name nor, for a name without ".", the name + ".INI" opens
    FaultyLine,  // faultyLine names the first line that cannot be taken
};

struct JobFileResult {
    JobFileStatus status = JobFileStatus::CannotOpen;
    int faultyLine = 0;  // with FaultyLine: the line number, 1-based
    std::string openedName;  // the name the file was opened under (the given one, or with ".INI")
    Job job;                 // empty unless Loaded
};

// Reads the job file. A faulty line is a bad number or boolean, a URL or
// LOCATION longer than 1,024 characters, the file's last line when "[END]"
// is missing, the header of the 1025th [HTTP] or [FTP] section, or line
// 65535 of a longer file. Other texts are cut to their widths (80
// characters; TRANSFER 255, though a line counts only up to 255 characters).
JobFileResult LoadJobFile(std::string_view fileName);

}  // namespace tx
