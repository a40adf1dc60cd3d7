#include "app/JobRunner.h"

#include <csignal>
#include <map>
#include <optional>
#include <utility>

#include "app/CommandLine.h"
#include "app/JobFileReview.h"
#include "report/Reporter.h"
#include "mirror/VisitedSet.h"
#include "common/LogFile.h"
#include "common/Stopwatch.h"
#include "platform/StopRequest.h"
#include "common/Strings.h"
#include "job/JobFile.h"
#include "ftp/FtpRunner.h"
#include "ftp/SecretMask.h"
#include "mirror/MirrorRunner.h"
#include "net/TlsContext.h"
#include "platform/FileSink.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace tx {

std::vector<std::string> SummaryLines(const TransferStats& ftp, const TransferStats& http, uint32_t seconds,
                                      uint32_t failures, uint32_t skipped) {
    std::vector<std::string> lines;
    auto line = [&](const char* prefix, uint32_t count, int64_t cps) {
        if (count > 0) lines.push_back(std::string(prefix) + TwoDigits(count) + " average cps " + IntToText(cps));
    };
    line("FTP:  Uploaded   ", ftp.UploadCount, ftp.UploadCps());
    line("FTP:  Downloaded ", ftp.DownloadCount, ftp.DownloadCps());
    line("HTTP: Uploaded   ", http.UploadCount, http.UploadCps());
    line("HTTP: Downloaded ", http.DownloadCount, http.DownloadCps());
    if (failures > 0) lines.push_back("Failed   " + TwoDigits(failures));
    if (skipped > 0) lines.push_back("Skipped  " + TwoDigits(skipped));
    lines.push_back("Total time active " + TwoDigits(seconds / 3600) + ":" + TwoDigits((seconds % 3600) / 60) + ":" +
                    TwoDigits(seconds % 60));
    return lines;
}

std::string JobFileNameFrom(std::string_view given) {
    return given.empty() ? "TOVALEX.INI" : CutTo(UpperCase(given));
}

std::string JobFileNameFrom(const std::vector<std::string>& arguments) {
    return JobFileNameFrom(arguments.empty() ? std::string_view() : std::string_view(arguments[0]));
}

std::string SignalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + IntToText(signal);
    }
}

void RemoveTemporaryFiles() { platform::RemoveLiveTemporaryFiles(); }

bool ConditionHolds(std::string_view condition) {
    std::string t(condition);
    if (t.empty()) return true;
    if (t[0] == '!') {
        t.erase(0, 1);
        return t.empty() || platform::FindFiles(t, 0).empty();
    }
    return !platform::FindFiles(t, 0).empty();
}

void RunAllAssignments(const Job& job, Reporter& reporter, std::string_view jobFileName) {
    uint32_t runs = 0;
    const ProtectedPaths keep = ProtectedPathsOfThisRun(jobFileName, job.settings);
    // One set per location, shared by the job's HTTP assignments: a URL is fetched once per job and location.
    std::map<std::string, VisitedSet> visitedByLocation;
    // What the run learns of the servers its crawls ask, for all of them.
    HostMemory servers;
    // One set of TLS settings for the run: the trust store is read once.
    std::optional<TlsContext> tls;
    auto tlsOfRun = [&]() -> const TlsContext& {
        if (!tls) {
            tls.emplace(TrustStoreLoading::AtFirstConnection);  // a run without https or FTPS never reads it
            if (!tls->Ready()) reporter.LogLine("No https or FTPS in this run: " + tls->Problem());
        }
        return *tls;
    };
    for (const HttpAssignment& a : job.http) {
        if (!ConditionHolds(a.Condition)) continue;
        ++runs;
        reporter.BeginAssignment(a.Name, "http");
        (void)RunHttpAssignment(a, job.settings, reporter, visitedByLocation[MirrorLocation(a)], keep, tlsOfRun(),
                                servers);
        reporter.EndAssignment();
    }
    for (const FtpAssignment& a : job.ftp) {
        if (!ConditionHolds(a.Condition)) continue;
        ++runs;
        reporter.BeginAssignment(a.Name, "ftp");
        RunFtpAssignment(a, job.settings, reporter, a.Ftps ? &tlsOfRun() : nullptr);
        reporter.EndAssignment();
    }
    if (runs == 0) reporter.LogLine("Nothing to do");
}

JobRun::JobRun(platform::Window* window, std::string jobFileName, std::string given, JobFileResult loaded,
               bool verbose)
    : reporter_(window, verbose),
      jobFileName_(std::move(jobFileName)),
      given_(std::move(given)),
      loaded_(std::move(loaded)),
      started_(std::time(nullptr)) {}

namespace {

// The passwords of the job: the FTP ones, and any an http URL carries
// ("http://user:password@host/").
std::vector<std::string> SecretsOf(const Job& job) {
    std::vector<std::string> secrets;
    for (const FtpAssignment& a : job.ftp)
        if (!a.Password.empty()) secrets.push_back(a.Password);
    for (const HttpAssignment& a : job.http) {
        const size_t scheme = a.Url.find("://");
        const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
        const size_t end = a.Url.find_first_of("/?#", from);
        const size_t at = a.Url.rfind('@', end == std::string::npos ? std::string::npos : end);
        if (at == std::string::npos || at < from) continue;
        const size_t colon = a.Url.find(':', from);
        if (colon != std::string::npos && colon < at && colon + 1 < at) secrets.push_back(a.Url.substr(colon + 1, at - colon - 1));
    }
    return secrets;
}

std::string Masked(std::string text, const std::vector<std::string>& secrets) {
    for (const std::string& secret : secrets) text = MaskSecret(text, secret);
    return text;
}

}  // namespace

bool JobRun::WriteReport(int exitStatus, const std::string& stoppedBy) {
    const std::string path = !reportFile_.empty() ? reportFile_
                             : loaded_.status == JobFileStatus::Loaded ? loaded_.job.settings.Report
                                                                       : std::string();
    if (path.empty()) return true;
    const std::vector<std::string> secrets =
        loaded_.status == JobFileStatus::Loaded ? SecretsOf(loaded_.job) : std::vector<std::string>();
    RunReport report;
    report.jobFile = ShownName(loaded_, given_);  // as messages name it: the file as it is spelt on disk
    report.started = started_;
    report.ended = std::time(nullptr);
    report.exitStatus = exitStatus;
    report.stoppedBy = stoppedBy;
    report.assignments = reporter_.AssignmentRecords();
    for (AssignmentRecord& a : report.assignments)
        for (FailureRecord& f : a.failures) {
            f.target = Masked(f.target, secrets);
            f.reason = Masked(f.reason, secrets);
        }
    const std::string problem = WriteRunReport(path, report);
    if (problem.empty()) return true;
    const std::string line = "Unable to write report " + path + ": " + problem;
    reporter_.ShowAndLog(line);
    reporter_.ShowFailureLine(line);
    return false;
}

bool JobRun::TakeEnding() {
    std::lock_guard<std::mutex> lock(endingLock_);
    return !std::exchange(ended_, true);
}

void JobRun::WriteSummary(uint32_t failures) {
    reporter_.LogLine(Replicate('-', 60));
    for (const std::string& line : SummaryLines(reporter_.FtpStats().Snapshot(), reporter_.HttpStats().Snapshot(),
                                                watch_.ElapsedSeconds(), failures, reporter_.Skipped()))
        reporter_.LogLine(line);
    reporter_.CloseJobLog();
}

JobOutcome JobRun::Run() {
    JobOutcome outcome;
    if (loaded_.status != JobFileStatus::Loaded) {
        reporter_.ShowError(JobFileError(loaded_, given_));
        outcome.exitCode = kExitJobFile;
        // A stop signal while the error box was open has written the report.
        if (TakeEnding()) (void)WriteReport(outcome.exitCode, "");
        return outcome;
    }
    {
        // A stop signal that came first leaves the log unopened.
        std::lock_guard<std::mutex> lock(endingLock_);
        if (ended_) return outcome;
        if (!reporter_.OpenJobLog(loaded_.job.settings.Log)) {
            const std::string line = "Unable to open job log " + loaded_.job.settings.Log + ": " + reporter_.JobLogProblem();
            reporter_.ShowLine(line);
            reporter_.CountFailure(line);
        }
        logOpened_ = true;
    }
    reporter_.LogLine("Using ini file " + jobFileName_);
    RunAllAssignments(loaded_.job, reporter_, loaded_.openedName);
    if (!TakeEnding()) return outcome;  // a stop signal has written the ending; the process ends by it
    outcome.exitCode = reporter_.Failures() > 0 ? kExitFailures : kExitDone;
    // The report is written before the job log closes, so a report that
    // cannot be written is told there too; the run then fails.
    if (!WriteReport(outcome.exitCode, "")) {
        reporter_.CountFailures(1);
        outcome.exitCode = kExitFailures;
    }
    WriteSummary(reporter_.Failures());
    const TransferStats& http = reporter_.HttpStats();
    const TransferStats& ftp = reporter_.FtpStats();
    if (http.DownloadCount > 0 || ftp.DownloadCount > 0) outcome.completionStatus += 1;
    if (http.UploadCount > 0 || ftp.UploadCount > 0) outcome.completionStatus += 2;
    return outcome;
}

// A run ended by a signal ends by that signal: the shell reports 128 + its number.
void JobRun::Interrupt(int signal) {
    EndEarly("Job interrupted by signal " + SignalName(signal), 128 + signal, SignalName(signal));
}

void JobRun::CloseByHand() { EndEarly(kClosedByHandLine, kExitClosedByHand, "window closed by hand"); }

void JobRun::EndEarly(const std::string& line, int exitStatus, const std::string& stoppedBy) {
    if (!TakeEnding()) return;
    // The transfer under way ends and tidies what it has on the server
    // (a temporary upload, a semaphore) while its session can still be
    // used; the wait is bounded, and what is not tidied by then stays.
    platform::RequestStop();
    (void)platform::AwaitStopCleanups(platform::StopDeadline());
    bool logOpened;
    {
        std::lock_guard<std::mutex> lock(endingLock_);
        logOpened = logOpened_;
    }
    if (logOpened) {
        // The summary counts the failures of the work done, not the interruption.
        const uint32_t failures = reporter_.Failures();
        reporter_.ShowAndLog(line);
        // The report counts the assignment's own failures; stoppedBy tells the interruption.
        (void)WriteReport(exitStatus, stoppedBy);
        reporter_.CountFailure(line);
        WriteSummary(failures);
    } else {
        (void)WriteReport(exitStatus, stoppedBy);
    }
    RemoveTemporaryFiles();
}

JobOutcome RunJob(platform::Window* window, const std::vector<std::string>& arguments) {
    const std::string given = arguments.empty() ? std::string() : arguments[0];
    const std::string name = JobFileNameFrom(given);
    JobRun run(window, name, given, ReviewJobFile(name));
    return run.Run();
}

}  // namespace tx
