#include "app/JobRunner.h"

#include "report/Reporter.h"
#include "mirror/VisitedSet.h"
#include "common/LogFile.h"
#include "common/Stopwatch.h"
#include "common/Strings.h"
#include "job/JobFile.h"
#include "ftp/FtpRunner.h"
#include "mirror/MirrorRunner.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace tx {

std::atomic<int32_t> CompletionStatus{-1};
std::string JobFileName = "TOVALEX.INI";
uint32_t HttpRunCount = 0, FtpRunCount = 0;

namespace {

}  // namespace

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

void ReadCommandLine() {
    const auto& args = platform::Arguments();
    if (!args.empty()) JobFileName = CutTo(UpperCase(args[0]));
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

void RunAllAssignments() {
    VisitedSet visited;
    visited.Init(false);
    for (HttpAssignment& a : HttpAssignments) {
        if (!ConditionHolds(a.Condition)) continue;
        ++HttpRunCount;
        (void)RunHttpAssignment(a, 1, visited);
    }
    for (FtpAssignment& a : FtpAssignments) {
        if (!ConditionHolds(a.Condition)) continue;
        ++FtpRunCount;
        RunFtpAssignment(a);
    }
    if (HttpRunCount == 0 && FtpRunCount == 0) LogLine("Nothing to do");
    visited.Done();
}

void RunJob() {
    JobFileName = "TOVALEX.INI";
    HttpRunCount = FtpRunCount = 0;
    BuildJobSchema();
    HttpStats.Reset();
    FtpStats.Reset();
    ReadCommandLine();
    int r = LoadJobFile(JobFileName);
    if (r == -1) {
        ShowError("unable to open INI file");
    } else if (r > 0) {
        ShowError("error encountered in INI file on line " + IntToText(r));
    } else {
        Stopwatch watch;
        OpenJobLog();
        LogLine("Using ini file " + JobFileName);
        RunAllAssignments();
        uint32_t seconds = watch.ElapsedSeconds();
        LogLine(Replicate('-', 60));
        for (const std::string& line : SummaryLines(FtpStats, HttpStats, seconds)) LogLine(line);
        CloseJobLog();
    }
    FreeJobSchema();
    int32_t status = 0;
    if (HttpStats.DownloadCount > 0 || FtpStats.DownloadCount > 0) status += 1;
    if (HttpStats.UploadCount > 0 || FtpStats.UploadCount > 0) status += 2;
    CompletionStatus.store(status);
}

}  // namespace tx
