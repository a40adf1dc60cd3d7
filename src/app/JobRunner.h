#pragma once
// The worker thread's routine: loads the job file, runs every HTTP and then
// every FTP assignment whose condition holds, writes the summary and
// publishes the completion status.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace tx {

// -1 while the job runs; then 0 nothing moved, 1 downloads, 2 uploads, 3 both.
extern std::atomic<int32_t> CompletionStatus;
extern std::string JobFileName;  // "TOVALEX.INI" unless the command line names one
extern uint32_t HttpRunCount, FtpRunCount;

void RunJob();
void ReadCommandLine();
void RunAllAssignments();
// Empty: true. "!" + pattern: true when no file matches. Otherwise true
// when an ordinary file (not a directory, hidden or system entry) matches.
bool ConditionHolds(std::string_view condition);

}  // namespace tx
