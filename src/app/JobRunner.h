#pragma once
// The job, as the worker thread runs it: loads the job file, runs every
// HTTP and then every FTP assignment whose condition holds, writes the
// summary to the job log and tells how it went.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "job/JobFile.h"
#include "platform/Window.h"
#include "report/Reporter.h"
#include "report/TransferStats.h"

namespace tx {

// How a job ended, for the window and the scheduler.
struct JobOutcome {
    int32_t completionStatus = 0;  // 0 nothing moved, 1 downloads, 2 uploads, 3 both
    // The process's exit status: 0 when the job ran and every transfer it
    // tried was completed, 1 when at least one file was not transferred
    // whole (or a login failed), 2 when the job file could not be opened or
    // holds a faulty line.
    int exitCode = 0;
};

// Runs the job named by the first argument (default "TOVALEX.INI"),
// reporting to window (null: nowhere but the job log).
JobOutcome RunJob(platform::Window* window, const std::vector<std::string>& arguments);

// The job file's name as given on the command line, upper-cased; "TOVALEX.INI" when none is.
std::string JobFileNameFrom(const std::vector<std::string>& arguments);

// Runs every assignment of the job whose condition holds: HTTP first, then FTP.
void RunAllAssignments(const Job& job, Reporter& reporter, std::string_view jobFileName);

// The summary that ends the job log: the lines of the kinds that moved
// files (FTP uploads, FTP downloads, HTTP uploads, HTTP downloads) and the
// total time active.
std::vector<std::string> SummaryLines(const TransferStats& ftp, const TransferStats& http, uint32_t seconds);

// Empty: true. "!" + pattern: true when no file matches. Otherwise true
// when an ordinary file (not a directory, hidden or system entry) matches.
bool ConditionHolds(std::string_view condition);

}  // namespace tx
