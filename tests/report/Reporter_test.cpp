/*
 * Tests how Reporter routes text to a window and a job log, updates its progress widgets, counts
 * failures and skipped files, and how TransferStats totals transfers. Each test gives the Reporter
 * a RecordingWindow, whose Calls() lists every call it got as text, and reads the log back through
 * LogTexts. Every job log starts with a header line and a 60-dash rule.
 */
#include "report/Reporter.h"
#include "report/TransferStats.h"

#include <gtest/gtest.h>

#include <thread>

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
    // Levels 1 and 2 reach the window and the log, but empty text is not logged; level 4 reaches
    // neither; level 0 reaches the log alone.
    r.SetStatusLine("one", 1);
    r.SetStatusLine("", 2);
    r.SetStatusLine("four", 4);
    r.SetStatusLine("zero", 0);
    r.ShowLine("window only");
    r.LogLine("log only");
    // ShowError reaches the window as an error and is never logged.
    r.ShowError("boxed");
    r.CloseJobLog();
    // Once the log is closed, LogLine writes nowhere.
    r.LogLine("after close");
    EXPECT_EQ(w.Calls(), (std::vector<std::string>{"status1 one", "status2 ", "show window only", "error boxed"}));
    EXPECT_EQ(LogTexts(d.Read("job.log")),
              (std::vector<std::string>{"TOVALEX 1.15.005", std::string(60, '-'), "one", "zero", "log only"}));
}

TEST(Reporter, NoLogKeyWritesNoLog) {
    RecordingWindow w;
    Reporter r(&w);
    // An empty path counts as success and leaves LogLine with nowhere to write.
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
    // Only changes of state reach the window, so the second hide and the second label show record
    // nothing.
    r.HideProgressBar();
    r.HideProgressBar();
    r.ShowReceivedLabel();
    r.ShowReceivedLabel();
    r.SetReceivedText("Received 5 bytes");
    r.HideReceivedLabel();
    // A position above 100 reaches the bar as 100.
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
    // The rate is total bytes over total seconds, 6000 / 3 = 2000, not a mean of each upload's
    // rate; the zero-second upload still counts.
    EXPECT_EQ(s.UploadCps(), 2000);
    s.AddDownload(500, 0);
    // With zero seconds in all, the rate equals the byte count, 500.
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

// Verbose: the lines the job log alone would have are shown too, once.
TEST(Reporter, VerboseShowsTheJobLogsLines) {
    TempDir d;
    RecordingWindow w;
    Reporter r(&w, true);
    ASSERT_TRUE(r.OpenJobLog(d / "job.log"));
    r.LogLine("log only");
    r.ShowAndLog("both");
    r.SetStatusLine("status", 2);
    // A level-0 status line, which is otherwise log-only, is shown here as a plain line.
    r.SetStatusLine("zero", 0);
    r.ShowLine("shown, then logged");
    // This repeats the line ShowLine just showed, so it is logged but not shown a second time.
    r.LogLine("shown, then logged");
    r.CloseJobLog();
    EXPECT_EQ(w.Calls(), (std::vector<std::string>{"show log only", "show both", "status2 status", "show zero",
                                                   "show shown, then logged"}));
    EXPECT_EQ(LogTexts(d.Read("job.log")),
              (std::vector<std::string>{"TOVALEX 1.15.005", std::string(60, '-'), "log only", "both", "status", "zero",
                                        "shown, then logged"}));
}

TEST(Reporter, FailuresAndSkippedFilesAreCounted) {
    RecordingWindow w;
    Reporter r(&w);
    // Each failure reason reaches the window and is counted; skipped files are counted with no
    // window call.
    r.CountFailure("Unable to find a.html at http://h/a.html");
    r.CountSkipped();
    r.CountSkipped();
    r.CountFailure("Download failed, b not transferred");
    EXPECT_EQ(r.Failures(), 2u);
    EXPECT_EQ(r.Skipped(), 2u);
    EXPECT_EQ(w.Calls(), (std::vector<std::string>{"failure Unable to find a.html at http://h/a.html",
                                                   "failure Download failed, b not transferred"}));
}

TEST(Reporter, AJobLogThatCannotBeOpenedSaysWhy) {
    TempDir d;
    d.Write("file", "");
    Reporter r(nullptr);
    // A path that runs through an existing file fails, and the reason is kept in JobLogProblem; a
    // later successful open clears it.
    EXPECT_FALSE(r.OpenJobLog(d / "file/job.log"));
    EXPECT_EQ(r.JobLogProblem(), "not a directory");
    EXPECT_TRUE(r.OpenJobLog(d / "job.log"));
    EXPECT_EQ(r.JobLogProblem(), "");
    r.CloseJobLog();
}

// A stop signal's summary writes from another thread while the job still
// writes: every line arrives whole, and the statistics read as a snapshot.
TEST(Reporter, TwoThreadsWriteTheJobLog) {
    TempDir d;
    Reporter r(nullptr);
    ASSERT_TRUE(r.OpenJobLog(d / "job.log"));
    std::thread worker([&] {
        for (int i = 0; i < 500; ++i) {
            r.LogLine("worker " + std::to_string(i));
            r.HttpStats().AddDownload(10, 0);
        }
    });
    for (int i = 0; i < 500; ++i) {
        r.LogLine("summary " + std::to_string(i));
        (void)r.HttpStats().Snapshot();
    }
    worker.join();
    r.CloseJobLog();
    auto texts = LogTexts(d.Read("job.log"));
    // Two header lines plus 500 lines from each thread, each parsed as a line of its own.
    EXPECT_EQ(texts.size(), 2u + 1000u);
    EXPECT_EQ(r.HttpStats().Snapshot().DownloadCount, 500u);
    EXPECT_EQ(r.HttpStats().Snapshot().DownloadBytes, 5000);
}
