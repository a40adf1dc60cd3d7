#include "report/Reporter.h"
#include "report/TransferStats.h"

#include <gtest/gtest.h>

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
    Reporter r(&w);
    ASSERT_TRUE(r.OpenJobLog(d.Path() + "\\job.log"));
    r.SetStatusLine("one", 1);
    r.SetStatusLine("", 2);
    r.SetStatusLine("four", 4);
    r.SetStatusLine("zero", 0);
    r.ShowLine("window only");
    r.LogLine("log only");
    r.ShowError("boxed");
    r.CloseJobLog();
    r.LogLine("after close");
    EXPECT_EQ(w.Calls(), (std::vector<std::string>{"status1 one", "status2 ", "show window only", "error boxed"}));
    EXPECT_EQ(LogTexts(d.Read("job.log")),
              (std::vector<std::string>{"TOVALEX 1.15.005", std::string(60, '-'), "one", "zero", "log only"}));
}

TEST(Reporter, NoLogKeyWritesNoLog) {
    RecordingWindow w;
    Reporter r(&w);
    EXPECT_TRUE(r.OpenJobLog(""));
    r.LogLine("nowhere");
    r.ShowLine("seen");
    r.CloseJobLog();
    EXPECT_EQ(w.Calls(), std::vector<std::string>{"show seen"});
}

TEST(Reporter, ProgressWidgetsChangeOnlyWhenTheyMust) {
    RecordingWindow w;
    Reporter r(&w);
    r.ShowProgressBar();  // visible from the start
    r.HideProgressBar();
    r.HideProgressBar();
    r.ShowReceivedLabel();
    r.ShowReceivedLabel();
    r.SetReceivedText("Received 5 bytes");
    r.HideReceivedLabel();
    r.SetProgressPosition(130);
    EXPECT_EQ(w.Calls(), (std::vector<std::string>{"bar hide", "label show", "label Received 5 bytes", "label hide",
                                                   "bar 100"}));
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
    s = TransferStats{};
    EXPECT_EQ(s.UploadCps(), 0);
    EXPECT_EQ(s.DownloadCps(), 0);
    s.AddDownload(int64_t{3} << 32, 1);  // totals beyond 32 bits do not wrap
    EXPECT_EQ(s.DownloadCps(), int64_t{3} << 32);
}


TEST(Reporter, ShowAndLogReachesBoth) {
    TempDir d;
    RecordingWindow w;
    Reporter r(&w);
    ASSERT_TRUE(r.OpenJobLog(d.Path() + "/job.log"));
    r.ShowAndLog("both");
    r.CloseJobLog();
    EXPECT_EQ(w.Calls(), std::vector<std::string>{"show both"});
    EXPECT_EQ(LogTexts(d.Read("job.log")).back(), "both");
}
