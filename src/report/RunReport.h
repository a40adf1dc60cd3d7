#pragma once
// The machine-readable account of one run (--report FILE, [MAIN] REPORT):
// a JSON document with the job file, the start and end times, the exit
// status, and for each assignment its counts, bytes, seconds and failures.
// The document is built from plain values; writing it replaces the file in
// one step (a temporary in the same folder, then a rename), so a reader
// never sees half of one. Any thread may build and write one; a RunReport
// is not shared between threads.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

// One failure: what it was about (a URL, a path or a host; empty when the
// line names it only in its text) and the line the job log and standard
// error give for it.
struct FailureRecord {
    std::string target;
    std::string reason;
};

// One assignment as the run left it.
struct AssignmentRecord {
    std::string name;  // its NAME; empty when it has none
    std::string kind;  // "http" or "ftp"
    uint32_t downloaded = 0, uploaded = 0, skipped = 0, failed = 0;
    int64_t bytes = 0;     // downloaded and uploaded
    int64_t seconds = 0;   // from its start to its end (or to the end of the run)
    bool finished = true;  // false: the run was stopped while it ran
    std::vector<FailureRecord> failures;
};

struct RunReport {
    std::string jobFile;
    std::time_t started = 0, ended = 0;
    int exitStatus = 0;
    std::string stoppedBy;  // "": ran to its end; "SIGTERM", ...; "window closed by hand"
    std::vector<AssignmentRecord> assignments;
};

// text as a JSON string with its quotes: quote, backslash and control bytes
// escaped, bytes that are not valid UTF-8 each given as U+FFFD.
std::string JsonQuoted(std::string_view text);

// "2026-12-14T22:17:30+01:00": local time with its offset from UTC.
std::string IsoLocalTime(std::time_t t);

// The document, ending with a newline.
std::string RunReportJson(const RunReport& report);

// Writes the document to path through a temporary file in the same folder
// and a rename; missing folders on the way are made. "" when written; else why not ("access denied", ...).
std::string WriteRunReport(const std::string& path, const RunReport& report);

}  // namespace tx
