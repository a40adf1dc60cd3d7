#include "http/HttpEventLines.h"

#include <gtest/gtest.h>

#include "support/ReporterFixture.h"

using namespace tx;

namespace {

using EventLinesTest = txtest::ReporterFixture;

// A transfer's events: a page stored, one not found, one found current, a lost connection.
void Give(HttpEventLines& lines, HttpEventLines::Lines kind) {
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
    lines.FileEvent(HttpEvent::Downloading, page, kind);
    lines.FileEvent(HttpEvent::Done, page, kind);
    lines.FileEvent(HttpEvent::NotFound, gone, kind);
    lines.FileEvent(HttpEvent::Unmodified, page, kind);
    lines.Status(HttpEvent::Interrupted, "http://h", kind);
}

const std::vector<std::string> kWindowLines = {
    "show Connecting ... ", "show Connection established", "show Retrieving file header information",
    "show Downloading a.html 10 bytes ", "show Transfer time 01:15", "show Unable to find gone.html at http://h/gone.html",
    "show Skipping unmodified file a.html", "show Connection interrupted"};
const std::vector<std::string> kLogLines = {
    "Connection established with http://h", "Downloading a.html 10 bytes ", "Transfer time 01:15",
    "Unable to find gone.html at http://h/gone.html", "Server reported: HTTP/1.1 404 Not Found",
    "Skipping unmodified file a.html", "Connection interrupted"};

}  // namespace

// The window's lines and the log's lines may be given apart: together they
// are what one call for both gives, and the counts go with the log's.
TEST_F(EventLinesTest, WindowAndLogLinesApart) {
    HttpEventLines lines(reporter);
    Give(lines, HttpEventLines::Lines::Window);
    EXPECT_EQ(window.Calls(), kWindowLines);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(reporter.Failures(), 0u);
    EXPECT_EQ(reporter.Skipped(), 0u);
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 0u);

    window.Clear();
    Give(lines, HttpEventLines::Lines::Log);
    EXPECT_EQ(window.Calls(), std::vector<std::string>{"failure Unable to find gone.html at http://h/gone.html"});
    EXPECT_EQ(Log(), kLogLines);
    EXPECT_EQ(reporter.Failures(), 1u);
    EXPECT_EQ(reporter.Skipped(), 1u);
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 1u);
    EXPECT_EQ(reporter.HttpStats().DownloadSeconds, 75);

    window.Clear();
    Give(lines, HttpEventLines::Lines::Both);
    std::vector<std::string> both = kWindowLines;
    both.insert(both.begin() + 6, "failure Unable to find gone.html at http://h/gone.html");
    EXPECT_EQ(window.Calls(), both);
    EXPECT_EQ(reporter.Failures(), 2u);
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 2u);
}
