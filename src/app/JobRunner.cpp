#include "app/JobRunner.h"

#include <map>
#include <optional>

#include "report/Reporter.h"
#include "mirror/VisitedSet.h"
#include "common/LogFile.h"
#include "common/Stopwatch.h"
#include "common/Strings.h"
#include "job/JobFile.h"
#include "ftp/FtpRunner.h"
#include "mirror/MirrorRunner.h"
#include "net/TlsContext.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace tx {

std::vector<std::string> SummaryLines(const TransferStats& ftp, const TransferStats& http, uint32_t seconds) {
    std::vector<std::string> lines;
    auto line = [&](const char* prefix, uint32_t count, int64_t cps) {
        if (count > 0) lines.push_back(std::string(prefix) + TwoDigits(count) + " average cps " + IntToText(cps));
    };
    line("FTP:  Uploaded   ", ftp.UploadCount, ftp.UploadCps());
    line("FTP:  Downloaded ", ftp.DownloadCount, ftp.DownloadCps());
    line("HTTP: Uploaded   ", http.UploadCount, http.UploadCps());
    line("HTTP: Downloaded ", http.DownloadCount, http.DownloadCps());
    lines.push_back("Total time active " + TwoDigits(seconds / 3600) + ":" + TwoDigits((seconds % 3600) / 60) + ":" +
                    TwoDigits(seconds % 60));
    return lines;
}

std::string JobFileNameFrom(const std::vector<std::string>& arguments) {
    return arguments.empty() ? "TOVALEX.INI" : CutTo(UpperCase(arguments[0]));
}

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
    // One set of TLS settings for the run: the trust store is read once.
    std::optional<TlsContext> tls;
    for (const HttpAssignment& a : job.http) {
        if (!ConditionHolds(a.Condition)) continue;
        ++runs;
        if (!tls) {
            tls.emplace(TrustStoreLoading::AtFirstConnection);  // a run without https never reads it
            if (!tls->Ready()) reporter.LogLine("No https in this run: " + tls->Problem());
        }
        (void)RunHttpAssignment(a, job.settings, reporter, visitedByLocation[MirrorLocation(a)], keep, *tls);
    }
    for (const FtpAssignment& a : job.ftp) {
        if (!ConditionHolds(a.Condition)) continue;
        ++runs;
        RunFtpAssignment(a, job.settings, reporter);
    }
    if (runs == 0) reporter.LogLine("Nothing to do");
}

JobOutcome RunJob(platform::Window* window, const std::vector<std::string>& arguments) {
    Reporter reporter(window);
    std::string jobFileName = JobFileNameFrom(arguments);
    JobFileResult loaded = LoadJobFile(jobFileName);
    JobOutcome outcome;
    if (loaded.status == JobFileStatus::CannotOpen) {
        reporter.ShowError("unable to open INI file");
        outcome.exitCode = 2;
    } else if (loaded.status == JobFileStatus::Utf16) {
        reporter.ShowError("INI file is UTF-16 text: it must be saved as UTF-8 or ASCII");
        outcome.exitCode = 2;
    } else if (loaded.status == JobFileStatus::FaultyLine) {
        reporter.ShowError("error encountered in INI file on line " + IntToText(loaded.faultyLine));
        outcome.exitCode = 2;
    } else {
        Stopwatch watch;
        (void)reporter.OpenJobLog(loaded.job.settings.Log);
        reporter.LogLine("Using ini file " + jobFileName);
        RunAllAssignments(loaded.job, reporter, loaded.openedName);
        uint32_t seconds = watch.ElapsedSeconds();
        reporter.LogLine(Replicate('-', 60));
        for (const std::string& line : SummaryLines(reporter.FtpStats(), reporter.HttpStats(), seconds))
            reporter.LogLine(line);
        reporter.CloseJobLog();
        outcome.exitCode = reporter.Failures() > 0 ? 1 : 0;
    }
    const TransferStats& http = reporter.HttpStats();
    const TransferStats& ftp = reporter.FtpStats();
    if (http.DownloadCount > 0 || ftp.DownloadCount > 0) outcome.completionStatus += 1;
    if (http.UploadCount > 0 || ftp.UploadCount > 0) outcome.completionStatus += 2;
    return outcome;
}

}  // namespace tx
