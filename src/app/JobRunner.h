#pragma once
// The worker thread's routine: loads the job file, runs every HTTP and then
// every FTP assignment whose condition holds, writes the summary and
// publishes the completion status.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "report/Reporter.h"

namespace tx {

// -1 while the job runs; then 0 nothing moved, 1 downloads, 2 uploads, 3 both.
extern std::atomic<int32_t> CompletionStatus;
extern std::string JobFileName;  // "TOVALEX.INI" unless the command line names one
extern uint32_t HttpRunCount, FtpRunCount;

void RunJob();
// The summary that ends the job log: the lines of the kinds that moved
// files (FTP uploads, FTP downloads, HTTP uploads, HTTP downloads) and the
// total time active.
std::vector<std::string> SummaryLines(const TransferStats& ftp, const TransferStats& http, uint32_t seconds);
void ReadCommandLine();
void RunAllAssignments();
// Empty: true. "!" + pattern: true when no file matches. Otherwise true
// when an ordinary file (not a directory, hidden or system entry) matches.
bool ConditionHolds(std::string_view condition);

}  // namespace tx
