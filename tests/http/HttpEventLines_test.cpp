#include "http/HttpEventLines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/ReporterFixture.h"

using namespace tx;

namespace {

using EventLinesTest = txtest::ReporterFixture;

// A transfer's events: a page stored, one not found, one found current, a
// lost connection. Gives the reasons the failures gave back.
std::vector<std::string> Give(HttpEventLines& lines, HttpEventLines::Lines kind) {
    HttpHeader page;
    page.LocalName = "a.html";
    page.ContentLength = 10;
    page.ReceivedBytes = 10;
    page.TransferSeconds = 75;
    HttpHeader gone;
    gone.LocalName = "gone.html";
    gone.Url = "http://h/gone.html";
    gone.StatusLine = "HTTP/1.1 404 Not Found";
    lines.Status(HttpEvent::Connecting, "http://h", kind);
    lines.Status(HttpEvent::Connected, "http://h", kind);
    lines.Status(HttpEvent::ReadingHeader, "http://h", kind);
    std::vector<std::string> reasons;
    for (auto [event, header] : {std::pair{HttpEvent::Downloading, &page}, {HttpEvent::Done, &page},
                                 {HttpEvent::NotFound, &gone}, {HttpEvent::Unmodified, &page}})
        if (std::string reason = lines.FileEvent(event, *header, kind); !reason.empty()) reasons.push_back(reason);
    lines.Status(HttpEvent::Interrupted, "http://h", kind);
    return reasons;
}

const std::vector<std::string> kWindowLines = {
    "show Connecting ... ", "show Connection established", "show Retrieving file header information",
    "show Downloading a.html 10 bytes ", "show Transfer time 01:15", "show Unable to find gone.html at http://h/gone.html",
    "show Skipping unmodified file a.html", "show Connection interrupted"};
const std::vector<std::string> kLogLines = {
    "Connection established with http://h", "Downloading a.html 10 bytes ", "Transfer time 01:15",
    "Skipping unmodified file a.html", "Connection interrupted"};

}  // namespace

// The window's lines and the log's lines may be given apart: together they
// are what one call for both gives, and the counts go with the log's.
TEST_F(EventLinesTest, WindowAndLogLinesApart) {
    const std::vector<std::string> reasons{"HTTP/1.1 404 Not Found"};
    HttpEventLines lines(reporter);
    EXPECT_EQ(Give(lines, HttpEventLines::Lines::Window), reasons);
    EXPECT_EQ(window.Calls(), kWindowLines);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(reporter.Skipped(), 0u);
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 0u);

    window.Clear();
    EXPECT_EQ(Give(lines, HttpEventLines::Lines::Log), reasons);
    EXPECT_TRUE(window.Calls().empty());
    EXPECT_EQ(Log(), kLogLines);
    EXPECT_EQ(reporter.Skipped(), 1u);
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 1u);
    EXPECT_EQ(reporter.HttpStats().DownloadSeconds, 75);

    window.Clear();
    EXPECT_EQ(Give(lines, HttpEventLines::Lines::Both), reasons);
    EXPECT_EQ(window.Calls(), kWindowLines);
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 2u);
    // A failure's job-log line and its count are the caller's, with the reason given back.
    EXPECT_EQ(reporter.Failures(), 0u);
}

// Under -v the job log's lines reach the window as well. An event given
// first for the window and later for the log (a crawl fetching side by
// side) is shown once, as when one call gives both: only the log's own
// wording ("Connection established with SERVER") is added.
TEST(EventLinesVerbose, AnEventGivenTwiceIsShownOnce) {
    std::vector<std::string> expected = kWindowLines;
    expected.push_back("show Connection established with http://h");
    std::sort(expected.begin(), expected.end());
    for (bool apart : {true, false}) {
        SCOPED_TRACE(apart ? "window, then log" : "both at once");
        txtest::TempDir dir;
        txtest::RecordingWindow window;
        Reporter reporter(&window, true);
        ASSERT_TRUE(reporter.OpenJobLog(dir.Path() + "/job.log"));
        HttpEventLines lines(reporter);
        if (apart) {
            (void)Give(lines, HttpEventLines::Lines::Window);
            (void)Give(lines, HttpEventLines::Lines::Log);
        } else {
            (void)Give(lines, HttpEventLines::Lines::Both);
        }
        reporter.CloseJobLog();
        std::vector<std::string> shown;
        for (const std::string& call : window.Calls())
            if (call.rfind("show ", 0) == 0) shown.push_back(call);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, expected);
        auto log = txtest::LogTexts(dir.Read("job.log"));
        EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.end()), kLogLines);
    }
}
