#pragma once
// The job, as the worker thread runs it: runs every HTTP and then every FTP
// assignment of the loaded job file whose condition holds, writes the
// summary to the job log and tells how it went. A stop signal, or the user
// closing the window by hand, may end the run while it works: its record is
// then finished from the window's thread ("Job interrupted ..." and the
// summary), and its temporary files go.
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/Stopwatch.h"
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
    // whole (or a login failed, or the job log could not be opened), 2 when
    // the job file could not be opened or is faulty.
    int exitCode = 0;
};

// One run of a job file.
class JobRun {
public:
    // jobFileName: as the command line gave it, upper-cased (the job log
    // names it so); given: as the user wrote it, for messages. loaded: the
    // job file as ReviewJobFile read it. window may be null. verbose: the
    // job log's lines are shown as well.
    JobRun(platform::Window* window, std::string jobFileName, std::string given, JobFileResult loaded,
           bool verbose = false);
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Runs the job on the calling (worker) thread, once. A job file that
    // cannot be opened or is faulty is told in the error box and runs nothing.
    JobOutcome Run();

    // The file the run's JSON report goes to, instead of the job file's
    // REPORT; call before Run. Empty: the job file's (none when it names none).
    void ReportTo(std::string fileName) { reportFile_ = std::move(fileName); }

    // From another thread, when a stop signal ends the process while the job
    // runs: "Job interrupted by signal NAME" (window, job log, failure line),
    // the summary, the job log closed, the temporary files removed. Nothing
    // when the job has already written its summary; the job's own end then
    // writes none.
    void Interrupt(int signal);
    // From another thread, when the user closed the window by hand while
    // the job runs: the same ending, told as kClosedByHandLine.
    void CloseByHand();

private:
    // The ending of a run stopped before its end: the line, the summary, the temporary files removed.
    // exitStatus: the one the process ends with; stoppedBy: what the report says stopped it.
    void EndEarly(const std::string& line, int exitStatus, const std::string& stoppedBy);
    // Writes the JSON report when one is asked for. False when it could not
    // be written (said on the window's failure line and in the job log).
    bool WriteReport(int exitStatus, const std::string& stoppedBy);
    // True for the one caller that writes the job's ending (Run's summary
    // or Interrupt's); false for the other.
    bool TakeEnding();
    void WriteSummary(uint32_t failures);

    Reporter reporter_;
    const std::string jobFileName_, given_;
    JobFileResult loaded_;
    Stopwatch watch_;  // from the moment the run was set up
    const std::time_t started_;
    std::string reportFile_;
    std::mutex endingLock_;
    bool ended_ = false;  // guarded by endingLock_: the ending is written (or the run never began)
    bool logOpened_ = false;  // guarded by endingLock_
};

// Loads the job named by the first argument (default "TOVALEX.INI") and
// runs it, reporting to window (null: nowhere but the job log).
JobOutcome RunJob(platform::Window* window, const std::vector<std::string>& arguments);

// The job file's name as the user gave it, upper-cased; "TOVALEX.INI" when none is.
std::string JobFileNameFrom(std::string_view given);
std::string JobFileNameFrom(const std::vector<std::string>& arguments);

// Runs every assignment of the job whose condition holds: HTTP first, then FTP.
void RunAllAssignments(const Job& job, Reporter& reporter, std::string_view jobFileName);

// The summary that ends the job log: the lines of the kinds that moved
// files (FTP uploads, FTP downloads, HTTP uploads, HTTP downloads), the
// failures and the files skipped on purpose (when there are any), and the
// total time active.
std::vector<std::string> SummaryLines(const TransferStats& ftp, const TransferStats& http, uint32_t seconds,
                                      uint32_t failures = 0, uint32_t skipped = 0);

// Empty: true. "!" + pattern: true when no file matches. Otherwise true
// when an ordinary file (not a directory, hidden or system entry) matches.
bool ConditionHolds(std::string_view condition);

// What the job log, the window and standard error say of a run whose window
// was closed by hand.
inline constexpr const char* kClosedByHandLine = "Job interrupted: the window was closed by hand";

// "SIGTERM", "SIGINT", "SIGHUP"; "signal N" for another.
std::string SignalName(int signal);

// Removes the temporary files the run is writing (the ".part" files of the
// file sinks that have not ended), so a stopped run leaves none behind.
void RemoveTemporaryFiles();

}  // namespace tx
