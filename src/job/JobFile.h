#pragma once
// The job file: its [HTTP], [FTP] and [MAIN] sections, loaded once at the
// start of the job into one Job value that the runners are given.
#include <array>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "job/IniReader.h"
#include "job/JobFileProblem.h"

namespace tx {

inline constexpr size_t kMaxAssignments = 1024;
inline constexpr size_t kMaxTransfers = 255;
inline constexpr size_t kFieldWidth = 80;  // most job-file values: longer ones are cut
// URL and LOCATION are never cut: they are taken whole up to this length,
// and a longer one is a faulty line.
inline constexpr size_t kWholeValueMax = 1024;

inline constexpr uint8_t kDefaultConnections = 6;
// The most connections a crawl may be given: more would not be a polite robot.
inline constexpr uint8_t kMaxConnections = 64;

struct HttpAssignment {
    std::string Name, Url;
    std::string Location;  // a folder; ends with "\" unless empty
    std::string Exclude;
    uint8_t Level = 1;  // link levels to follow; 0 in the file becomes 1
    bool Translate = false, IfMod = false, ShortNames = false;
    uint16_t Port = 80;
    // Host patterns of the servers whose links are followed, separated by
    // ";"; empty: every server (taken whole, up to kWholeValueMax).
    std::string Hosts;
    bool Robots = false;    // ROBOTS=YES: honour each server's robots.txt
    std::string UserAgent;  // the User-Agent sent; empty: the program's own
    // Connections a crawl uses at once, to all servers and to one (0 in
    // the file becomes kDefaultConnections); 1: one file after the other.
    uint8_t Connections = kDefaultConnections;
    std::string Condition;  // behind "::" in the header, upper case
};

// The longest USER_AGENT value taken.
inline constexpr size_t kUserAgentMax = 255;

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
    std::string Report;    // the run's JSON report file; empty: none (--report names one too)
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
    Utf16,       // the file is UTF-16 text; it must be saved as UTF-8 or ASCII
};

// A known section as the file holds it, for the checks that look at keys
// and their lines.
struct JobFileSection {
    IniHeader header;
    IniSectionBody body;
};

struct JobFileResult {
    JobFileStatus status = JobFileStatus::CannotOpen;
    // With FaultyLine: the line number of the first fault, 1-based; 0 when
    // the fault is the file's as a whole (it holds no section at all).
    int faultyLine = 0;
    std::string openedName;   // the name the file was opened under (the given one, or with ".INI")
    std::string openProblem;  // with CannotOpen: why, in plain words ("file not found")
    Job job;                  // empty unless Loaded
    // Every fault and warning the text shows, in line order (faults first
    // within a line); the first fault is the one faultyLine names.
    std::vector<JobFileProblem> problems;
    std::vector<JobFileSection> sections;  // the known sections in file order
};

// Reads the job file. Faults, each a faulty line:
// - a value its key refuses: a bad boolean, a number that is not one or is
//   out of its key's range (never wrapped: LEVEL 0 to 255, PORT 0 to 65535,
//   ...), a URL or LOCATION longer than 1,024 characters;
// - a section without "[END]": at the file's last line, or at a section
//   header that stands inside it (the header would be swallowed);
// - an unknown key in a known section, an unknown section ("[HTPP]");
// - a TRANSFER line that cannot be carried out as written (TransferLine.h);
// - a line of a section that holds a NUL byte (what follows it might be
//   read as anything);
// - the header of the 1025th [HTTP] or [FTP] section, line 65535 of a
//   longer file;
// - a file without any section (an empty file), at line 0.
// Warnings: text outside any section, a key given more often than it is
// taken (the first value counts; TRANSFER lines past 255), TRANSFER lines
// after an empty one (it ends the list). Other texts are cut to their
// widths (80 characters; TRANSFER 255, though a line counts only up to 255
// characters). A stray "[END]" outside a section is passed over.
JobFileResult LoadJobFile(std::string_view fileName);

// Adds problems found elsewhere (the surroundings, JobCheck.h) to a loaded
// file's: all in line order, and a fault among them makes the result
// FaultyLine (faultyLine the first fault's line, the job empty). A result
// that could not be opened stays as it is.
void AddProblems(JobFileResult& loaded, std::vector<JobFileProblem> more);

// The keys a section of the job file takes, upper case, in declaration
// order; empty for a section name that is not HTTP, FTP or MAIN.
std::vector<std::string_view> KnownKeys(std::string_view section);

}  // namespace tx
