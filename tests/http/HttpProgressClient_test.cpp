/*
 * Tests how the progress client turns transfer events into window calls, job-log lines, a failure
 * reason, skip counts and download statistics. OpenProgressClient makes the protected event
 * handlers public so each case can call them directly, against the fixture's reporter and window.
 * The table test sends one event to a fresh client, then checks the window, the log growth,
 * TakeFailure and the skipped count. The other tests cover status lines, the progress bar and
 * received label swapping places, and a whole Fetch from a scripted server.
 */
#include "http/HttpProgressClient.h"

#include <gtest/gtest.h>

#include "support/BodyPlacements.h"
#include "support/ReporterFixture.h"
#include "support/ScriptServer.h"
#include "support/Text.h"

using namespace tx;
using txtest::Peer;
using txtest::ScriptServer;

namespace {

// Opens the event operations to the test.
class OpenProgressClient : public HttpProgressClient {
public:
    using HttpProgressClient::HttpProgressClient;
    using HttpProgressClient::OnFileEvent;
    using HttpProgressClient::OnProgress;
    using HttpProgressClient::OnReceived;
    using HttpProgressClient::OnStatus;
};

using ProgressTest = txtest::ReporterFixture;

}  // namespace

// Each event's line. A failure's line is the window's alone: the client
// leaves its reason for the one job-log line of the URL, which its caller
// writes and counts.
TEST_F(ProgressTest, EventLinesTable) {
    struct Case {
        HttpEvent event;
        // Only Done uses seconds: 75 shows as "01:15" and 6000 as "100:00", so minutes are not
        // capped at two digits.
        int64_t contentLength, seconds;
        const char* problem;
        const char* line;    // the window's; "" for none
        const char* reason;  // a failure's reason (TakeFailure); nullptr: logged as shown, no failure
        bool skipped = false;  // counted as a file passed over on purpose
    } cases[] = {
        {HttpEvent::Downloading, 1234, 0, "", "Downloading a.html 1234 bytes ", nullptr},
        {HttpEvent::Downloading, 0, 0, "", "Downloading a.html", nullptr},
        {HttpEvent::CreateFailed, 0, 0, "", "Unable to create file on local drive a.html",
         "unable to create the local file a.html"},
        {HttpEvent::CreateFailed, 0, 0, "disk full", "Unable to create file on local drive a.html (disk full)",
         "unable to create the local file a.html (disk full)"},
        {HttpEvent::Unmodified, 0, 0, "", "Skipping unmodified file a.html", nullptr, true},
        {HttpEvent::Excluded, 0, 0, "", "Excluded file a.html", nullptr, true},
        {HttpEvent::Done, 0, 75, "", "Transfer time 01:15", nullptr},
        {HttpEvent::Done, 0, 6000, "", "Transfer time 100:00", nullptr},
        {HttpEvent::Incomplete, 100, 0, "the connection ended after 9 of 100 bytes",
         "Incomplete download of a.html: the connection ended after 9 of 100 bytes",
         "incomplete: the connection ended after 9 of 100 bytes"},
        {HttpEvent::TimedOut, 0, 0, "", "Time-out waiting for a.html", "time-out"},
        {HttpEvent::TimedOut, 0, 0, "no answer", "Time-out waiting for a.html (no answer)", "time-out (no answer)"},
        {HttpEvent::Failed, 0, 0, "a malformed body (a bad chunk size \"\x1b[2J\")",
         "Unable to store a.html: a malformed body (a bad chunk size \"^[[2J\")",
         "a malformed body (a bad chunk size \"^[[2J\")"},
        {HttpEvent::Failed, 0, 0, "no connection to h:81: connection refused",
         "Unable to store a.html: no connection to h:81: connection refused", "no connection to h:81: connection refused"},
        {HttpEvent::TlsRefused, 0, 0, "Certificate of localhost not accepted: certificate has expired",
         "Certificate of localhost not accepted: certificate has expired",
         "Certificate of localhost not accepted: certificate has expired"},
        {HttpEvent::ReadingHeader, 0, 0, "", "", nullptr},
    };
    // Each case gets a new client but shares the fixture's reporter, so the skipped, failure and
    // statistics counts build up across all cases.
    for (const Case& c : cases) {
        // Only the window is cleared, so the log is measured against its size before the case.
        window.Clear();
        size_t logBefore = Log().size();
        uint32_t skippedBefore = reporter.Skipped();
        OpenProgressClient client(reporter);
        HttpHeader h;
        h.LocalName = "a.html";
        h.ContentLength = c.contentLength;
        h.TransferSeconds = c.seconds;
        h.Problem = c.problem;
        client.OnFileEvent(c.event, h);
        // The expectations below allow exactly one window call, so ReportInterruption must add
        // nothing after any of these events.
        client.ReportInterruption();
        auto calls = window.Calls();
        auto log = Log();
        // ReadingHeader is the one case that leaves both the window and the log untouched.
        if (std::string(c.line).empty()) {
            EXPECT_TRUE(calls.empty()) << c.line;
        } else {
            EXPECT_EQ(calls, std::vector<std::string>{std::string("show ") + c.line});
        }
        // A case with a reason is shown but not logged, and a case with an empty line logs
        // nothing. Every other case logs its shown line exactly once.
        if (c.reason || std::string(c.line).empty()) {
            EXPECT_EQ(log.size(), logBefore) << c.line;
        } else {
            ASSERT_EQ(log.size(), logBefore + 1) << c.line;
            EXPECT_EQ(log.back(), c.line);
        }
        // The second call proves that TakeFailure hands the reason over and then empties it.
        EXPECT_EQ(client.TakeFailure(), c.reason ? c.reason : "") << c.line;
        EXPECT_EQ(client.TakeFailure(), "") << c.line;  // taken once
        EXPECT_EQ(reporter.Skipped() - skippedBefore, c.skipped ? 1u : 0u) << c.line;
    }
    // Four cases fail, yet the reporter's failure count stays at zero.
    EXPECT_EQ(reporter.Failures(), 0u);
    // The two Done cases give two downloads and 75 + 6000 = 6075 seconds.
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 2u);
    EXPECT_EQ(reporter.HttpStats().DownloadSeconds, 6075);
}

TEST_F(ProgressTest, StatusLinesAndNotFound) {
    OpenProgressClient client(reporter);
    // The prefix appears only in the logged Connected line.
    client.UrlPrefix = "http://h";
    // Of these five statuses, only Connected and Interrupted reach the log. ConnectFailed is only
    // shown.
    for (HttpEvent e : {HttpEvent::Connecting, HttpEvent::Connected, HttpEvent::ConnectFailed, HttpEvent::ReadingHeader, HttpEvent::Interrupted}) client.OnStatus(e);
    HttpHeader h;
    h.LocalName = "x";
    h.Url = "http://h/docs/x";
    // The escape and bell bytes come back from TakeFailure in caret form, as ^[ and ^G.
    h.StatusLine = "HTTP/1.1 404 Not Found\x1b]0;owned\x07";
    // The window line uses LocalName and Url. The status line becomes the failure reason.
    client.OnFileEvent(HttpEvent::NotFound, h);
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"show Connecting ... ", "show Connection established",
                                                        "show Unable to establish connection",
                                                        "show Retrieving file header information",
                                                        "show Connection interrupted", "show Unable to find x at http://h/docs/x"}));
    EXPECT_EQ(Log(), (std::vector<std::string>{"Connection established with http://h", "Connection interrupted"}));
    EXPECT_EQ(client.TakeFailure(), "HTTP/1.1 404 Not Found^[]0;owned^G");
    EXPECT_EQ(reporter.Failures(), 0u);
}

TEST_F(ProgressTest, ProgressBarAndReceivedLabel) {
    OpenProgressClient client(reporter);
    // 20.48 rounds to 20 and 40.96 to 41. The repeated 41 and the 0.0 give no call, and a negative
    // value hides the bar.
    for (double p : {20.48, 40.96, 40.96, 61.44, 81.92, 100.0, 0.0, -1.0}) client.OnProgress(p);
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"bar 20", "bar 41", "bar 61", "bar 82", "bar 100", "bar hide"}));
    window.Clear();
    // The first count is preceded by "label show". The repeated 4096 gives no call, and -1 hides
    // the label.
    for (int64_t b : {2048, 4096, 4096, 5000, -1}) client.OnReceived(b);
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"label show", "label Received 2048 bytes",
                                                        "label Received 4096 bytes", "label Received 5000 bytes",
                                                        "label hide"}));
    window.Clear();
    // The bar was hidden by the -1 earlier, so it is shown again before its value. The label then
    // takes its place.
    client.OnProgress(50);  // showing the bar hides the label when it is shown
    client.OnReceived(10);
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"bar show", "bar 50", "bar hide", "label show", "label Received 10 bytes"}));
}

TEST_F(ProgressTest, ADownloadInOrderWithItsStatistics) {
    // Pieces of 2048 bytes arrive at 2048, 4096, 6144, 8192 and 10000 bytes, which is 20.48
    // through 100 percent, the same bars as the progress test.
    std::string body(10000, 'z');
    ScriptServer server([&](Peer& p) {
        p.ReadUntil("\r\n\r\n");
        p.Send("HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n");
        for (size_t i = 0; i < body.size(); i += 2048) {
            p.Send(body.substr(i, 2048));
            p.Pause(30);
        }
    });
    OpenProgressClient client(reporter);
    client.SetTimeout(3);
    const std::string file = dir.Path() + "/big.bin";
    BodyPlacement placeInTheFolder = txtest::PlaceAtPath(file);
    // The URL names no port, yet the logged connection line names the server with the given port.
    FetchOutcome outcome =
        client.Fetch("http://127.0.0.1/big.bin", static_cast<uint16_t>(server.Port()), false, placeInTheFolder);
    EXPECT_EQ(outcome.result, FetchResult::Stored);
    EXPECT_EQ(dir.Read("big.bin"), body);
    client.ReportInterruption();
    auto calls = window.Calls();
    std::vector<std::string> lines, bars;
    // Calls starting with "show " are window lines. Everything else is a bar call.
    for (auto& c : calls) (c.rfind("show ", 0) == 0 ? lines : bars).push_back(c);
    EXPECT_EQ(txtest::ShortTransfers(lines), (std::vector<std::string>{"show Connecting ... ", "show Connection established",
                                               "show Retrieving file header information",
                                               "show Downloading big.bin 10000 bytes ", "show Transfer time 00:00"}));
    EXPECT_EQ(bars, (std::vector<std::string>{"bar 20", "bar 41", "bar 61", "bar 82", "bar 100", "bar hide"}));
    EXPECT_EQ(txtest::ShortTransfers(Log()), (std::vector<std::string>{"Connection established with http://127.0.0.1:" + std::to_string(server.Port()),
                                               "Downloading big.bin 10000 bytes ", "Transfer time 00:00"}));
    // Unlike the table test, these statistics come from a real transfer: one download of 10000
    // bytes.
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 1u);
    EXPECT_EQ(reporter.HttpStats().DownloadBytes, 10000);
}
