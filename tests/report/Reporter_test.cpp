#include "report/Reporter.h"

#include <gtest/gtest.h>

#include "job/JobFile.h"
#include "support/RecordingWindow.h"
#include "support/TempDir.h"
#include "support/Text.h"

using namespace tx;
using txtest::RecordingWindow;
using txtest::TempDir;

using txtest::LogTexts;

TEST(Reporter, StatusLinesWindowAndLog) {
    TempDir d;
    RecordingWindow w;
    ConnectWindow(&w);
    MainSettings.Log = d.Path() + "\\job.log";
    OpenJobLog();
    SetStatusLine("one", 1);
    SetStatusLine("", 2);
    SetStatusLine("four", 4);
    SetStatusLine("zero", 0);
    ShowLine("window only");
    LogLine("log only");
    ShowError("boxed");
    CloseJobLog();
    LogLine("after close");
    EXPECT_EQ(w.Calls(), (std::vector<std::string>{"status1 one", "status2 ", "show window only", "error boxed"}));
    EXPECT_EQ(LogTexts(d.Read("job.log")),
              (std::vector<std::string>{"TOVALEX 1.15.005", std::string(60, '-'), "one", "zero", "log only"}));
    ConnectWindow(nullptr);
    MainSettings = {};
}

TEST(Reporter, NoLogKeyWritesNoLog) {
    RecordingWindow w;
    ConnectWindow(&w);
    MainSettings = {};
    OpenJobLog();
    LogLine("nowhere");
    ShowLine("seen");
    CloseJobLog();
    EXPECT_EQ(w.Calls(), std::vector<std::string>{"show seen"});
    ConnectWindow(nullptr);
}

TEST(Reporter, ProgressWidgetsChangeOnlyWhenTheyMust) {
    RecordingWindow w;
    ConnectWindow(&w);
    ShowProgressBar();  // visible from the start
    HideProgressBar();
    HideProgressBar();
    ShowReceivedLabel();
    ShowReceivedLabel();
    SetReceivedText("Received 5 bytes");
    HideReceivedLabel();
    SetProgressPosition(130);
    EXPECT_EQ(w.Calls(), (std::vector<std::string>{"bar hide", "label show", "label Received 5 bytes", "label hide",
                                                   "bar 100"}));
    ConnectWindow(nullptr);
}

TEST(TransferStats, RatesAreOverallAverages) {
    TransferStats s;
    s.AddUpload(1000, 1);
    s.AddUpload(2000, 0);
    s.AddUpload(3000, 2);
    EXPECT_EQ(s.UploadCount, 3u);
    EXPECT_EQ(s.UploadBytes, 6000);
    EXPECT_EQ(s.UploadSeconds, 3);
    EXPECT_EQ(s.UploadCps(), 2000);
    s.AddDownload(500, 0);
    EXPECT_EQ(s.DownloadCps(), 500);
    s.Reset();
    EXPECT_EQ(s.UploadCps(), 0);
    EXPECT_EQ(s.DownloadCps(), 0);
    EXPECT_EQ(s.DownloadCount, 0u);
    s.AddDownload(int64_t{3} << 32, 1);  // totals beyond 32 bits do not wrap
    EXPECT_EQ(s.DownloadCps(), int64_t{3} << 32);
}

#include "app/JobRunner.h"

TEST(JobSummary, LinesLineUpAndLeaveOutEmptyKinds) {
    TransferStats ftp, http;
    EXPECT_EQ(SummaryLines(ftp, http, 3725), std::vector<std::string>{"Total time active 01:02:05"});
    ftp.AddUpload(2048, 1);
    ftp.AddUpload(2048, 1);
    ftp.AddUpload(2048, 1);
    for (int i = 0; i < 120; ++i) http.AddDownload(100, 0);
    ftp.AddDownload(10, 0);
    EXPECT_EQ(SummaryLines(ftp, http, 59),
              (std::vector<std::string>{"FTP:  Uploaded   03 average cps 2048", "FTP:  Downloaded 01 average cps 10",
                                        "HTTP: Downloaded 120 average cps 12000", "Total time active 00:00:59"}));
}
