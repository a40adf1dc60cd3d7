// The reporting client: every event as its window and job-log lines, the
// server's reply after failures, the statistics, the bar and the label.
#include "ftp/FtpProgressClient.h"

#include <gtest/gtest.h>

#include <atomic>

#include "FtpTestKit.h"
#include "support/ReporterFixture.h"

using namespace tx;
using txtest::Peer;
using txtest::ScriptServer;

namespace {

class OpenProgressClient : public FtpProgressClient {
public:
    using FtpProgressClient::FtpProgressClient;
    using FtpProgressClient::OnFileEvent;
    using FtpProgressClient::OnProgress;
    using FtpProgressClient::OnReceived;
    using FtpProgressClient::OnStatus;
};

using FtpProgressTest = txtest::ReporterFixture;

}  // namespace

TEST_F(FtpProgressTest, StatusEventsTable) {
    struct Case {
        FtpEvent event;
        const char* text;
        std::vector<std::string> window, log;
    } cases[] = {
        {FtpEvent::Connecting, "1", {"Establishing connection"}, {"Establishing connection"}},
        {FtpEvent::Connecting, "3", {"Establishing connection (try 3)"}, {"Establishing connection (try 3)"}},
        {FtpEvent::NothingToTransfer, "", {"Unable to find file"}, {"Unable to find file(s) to transfer"}},
        {FtpEvent::ReadingDirectory, "", {"Retrieving file information"}, {}},
        {FtpEvent::UserRejected, "", {"User name incorrect"}, {"User name incorrect"}},
        {FtpEvent::PasswordRejected, "", {"Password error"}, {"Password error"}},
        {FtpEvent::LocalFileFailed, "x", {}, {}},
        {FtpEvent::ChangeDirFailed, "", {"Unable to change working directory"}, {"Unable to change working directory"}},
        {FtpEvent::SendingUser, "", {"Sending user name"}, {}},
        {FtpEvent::SendingPassword, "", {"Sending password"}, {}},
        {FtpEvent::LoggedIn, "", {"Login successful"}, {}},
        {FtpEvent::PreparingDownload, "", {"Preparing to download"}, {}},
        {FtpEvent::LoginFailed, "", {"Login unsuccessful"}, {}},
        {FtpEvent::PreparingUpload, "", {"Preparing to upload"}, {}},
        {FtpEvent::ConnectionLost, "", {"Connection interrupted"}, {"Connection interrupted"}},
        {FtpEvent::OpeningDataChannel, "1", {"Establishing data channel"}, {"Establishing data channel"}},
        {FtpEvent::OpeningDataChannel, "2", {"Establishing data channel (try 2)"}, {"Establishing data channel"}},
        {FtpEvent::DataChannelOpen, "", {"Data channel open"}, {"Data channel open"}},
        {FtpEvent::NotLoggedIn, "", {"Not logged in"}, {"Not logged in"}},
        {FtpEvent::SemaphoreExists, "C:\\LOCK\\RUN.FLG", {"Semaphore: C:\\LOCK\\RUN.FLG already exists, aborting..."},
         {"Semaphore: C:\\LOCK\\RUN.FLG already exists, aborting..."}},
        {FtpEvent::SemaphoreFailed, "X:\\RUN.FLG", {"Semaphore: X:\\RUN.FLG cannot be created, aborting..."},
         {"Semaphore: X:\\RUN.FLG cannot be created, aborting..."}},
        {FtpEvent::TreeTooDeep, "/d/", {"Directory tree deeper than 64 levels, not entering /d/"},
         {"Directory tree deeper than 64 levels, not entering /d/"}},
    };
    OpenProgressClient client(reporter);
    for (const Case& c : cases) {
        window.Clear();
        std::size_t before = Log().size();
        client.OnStatus(c.event, c.text);
        EXPECT_EQ(Shown(), c.window) << static_cast<int>(c.event) << " " << c.text;
        auto log = Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()), c.log)
            << static_cast<int>(c.event);
    }
    client.End();
}

TEST_F(FtpProgressTest, FileEventsTableAndStatistics) {
    struct Case {
        FtpEvent event;
        int64_t seconds;
        std::vector<std::string> lines;  // window and log alike
    } cases[] = {
        {FtpEvent::Downloading, 0, {"Downloading my file.txt 3000 bytes "}},
        {FtpEvent::Uploading, 0, {"Uploading my file.txt 3000 bytes "}},
        {FtpEvent::DataChannelFailed, 0, {"Unable to establish data channel"}},
        {FtpEvent::RetrRefused, 0, {}},
        {FtpEvent::StorRefused, 0, {}},
        {FtpEvent::Unmodified, 0, {"Skipping unmodified file my file.txt"}},
        {FtpEvent::Deleting, 0, {"Deleting file my file.txt"}},
        {FtpEvent::TransferDone, 125, {"Transfer time 02:05"}},
        {FtpEvent::TransferDone, 59, {"Transfer time 00:59"}},
        {FtpEvent::ZeroBytes, 0, {"Skipping zero byte file my file.txt"}},
        {FtpEvent::DownloadFailed, 0, {"Download failed, my file.txt not transferred"}},
        {FtpEvent::UploadFailed, 0, {"Upload failed, my file.txt not transferred"}},
        {FtpEvent::NotOverwriting, 0, {"Not overwriting file my file.txt"}},
        {FtpEvent::Excluded, 0, {"Excluded file my file.txt"}},
        {FtpEvent::TooLarge, 0, {"Skipping large file my file.txt;3000"}},
        {FtpEvent::LocalDeleteFailed, 0, {"Unable to delete file my file.txt"}},
    };
    OpenProgressClient client(reporter);
    for (const Case& c : cases) {
        window.Clear();
        std::size_t before = Log().size();
        FtpEntry entry;
        entry.name = "my file.txt";
        entry.size = 3000;
        entry.bytesMoved = 3100;  // the file grew: the statistics count what moved
        entry.seconds = c.seconds;
        client.OnFileEvent(c.event, entry);
        EXPECT_EQ(Shown(), c.lines) << static_cast<int>(c.event);
        auto log = Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()), c.lines)
            << static_cast<int>(c.event);
    }
    EXPECT_EQ(reporter.FtpStats().DownloadCount, 2u);
    EXPECT_EQ(reporter.FtpStats().DownloadBytes, 6200);
    EXPECT_EQ(reporter.FtpStats().DownloadSeconds, 184);
    client.End();
}

TEST_F(FtpProgressTest, FailuresTellTheServersReplyAndTheReasonInTheLogOnly) {
    OpenProgressClient client(reporter);
    FtpEntry entry;
    entry.name = "a.bin";
    entry.serverReply = "452 Transfer aborted. No space left on device.";
    client.OnFileEvent(FtpEvent::UploadFailed, entry);
    entry.serverReply.clear();
    entry.detail = "Received 500 of 1000 bytes";
    client.OnFileEvent(FtpEvent::DownloadFailed, entry);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Upload failed, a.bin not transferred",
                                                 "Download failed, a.bin not transferred"}));
    EXPECT_EQ(Log(), (std::vector<std::string>{"Upload failed, a.bin not transferred",
                                               "Server reported: 452 Transfer aborted. No space left on device.",
                                               "Download failed, a.bin not transferred", "Received 500 of 1000 bytes"}));
    client.End();
}

TEST_F(FtpProgressTest, ProgressBarAndReceivedLabel) {
    OpenProgressClient client(reporter);
    // 3000 bytes in blocks of 1024, 1024 and 952.
    for (double p : {1024 * 100.0 / 3000, 2048 * 100.0 / 3000, 100.0, -1.0}) client.OnProgress(p);
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"bar 34", "bar 68", "bar 100", "bar hide"}));
    window.Clear();
    client.OnProgress(0);
    client.OnProgress(50);
    client.OnProgress(50);
    client.OnProgress(62.5);  // halves go to the even neighbour
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"bar show", "bar 50", "bar 62"}));
    window.Clear();
    for (int64_t b : {2048, 2048, 5000, -1}) client.OnReceived(b);
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"bar hide", "label show", "label Received 2048 bytes",
                                                        "label Received 5000 bytes", "label hide"}));
    client.End();
}

TEST_F(FtpProgressTest, ALoginThatSucceedsOnTheSecondTry) {
    ScriptServer server(
        [](Peer& p) {
            static std::atomic<int> connection{0};
            if (connection++ == 0) {
                p.Send("421 Too many users, try later.\r\n");
                return;
            }
            ftptest::GreetAndLogin(p);
            ftptest::Command(p);
        },
        2);
    OpenProgressClient client(reporter);
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 2, 1));
    client.Quit();
    client.End();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Establishing connection", "Unable to establish connection",
                                                 "Establishing connection (try 2)", "Connection established",
                                                 "Sending user name", "Sending password", "Login successful"}));
    EXPECT_EQ(Log(), (std::vector<std::string>{"Establishing connection", "Unable to establish connection with 127.0.0.1",
                                               "Server reported: 421 Too many users, try later.",
                                               "Establishing connection (try 2)",
                                               "Connection established with 127.0.0.1"}));
}

// Every event after which something asked for did not happen counts once
// toward the job's exit status 1; skips, progress and the login's own
// events do not (the runner counts a failed login once).
TEST_F(FtpProgressTest, FailuresAreCountedOncePerFailingEvent) {
    struct Case {
        FtpEvent event;
        bool fileEvent;
        bool counts;
    } cases[] = {
        {FtpEvent::DownloadFailed, true, true},     {FtpEvent::UploadFailed, true, true},
        {FtpEvent::LocalDeleteFailed, true, true},  {FtpEvent::RemoteDeleteFailed, true, true},
        {FtpEvent::ChangeDirFailed, false, true},   {FtpEvent::ListingFailed, false, true},
        {FtpEvent::TreeTooDeep, false, true},       {FtpEvent::SemaphoreFailed, false, true},
        {FtpEvent::ConnectionLost, false, true},
        // Followed by DownloadFailed or UploadFailed, which count the file.
        {FtpEvent::DataChannelFailed, true, false}, {FtpEvent::RetrRefused, true, false},
        {FtpEvent::StorRefused, true, false},       {FtpEvent::LocalFileFailed, false, false},
        // Skips the user asked for, and a semaphore that keeps two runs apart.
        {FtpEvent::Unmodified, true, false},        {FtpEvent::NotOverwriting, true, false},
        {FtpEvent::Excluded, true, false},          {FtpEvent::TooLarge, true, false},
        {FtpEvent::ZeroBytes, true, false},         {FtpEvent::NothingToTransfer, false, false},
        {FtpEvent::SemaphoreExists, false, false},  {FtpEvent::TransferDone, true, false},
        // One login try that fails: the runner counts the login.
        {FtpEvent::ConnectFailed, false, false},    {FtpEvent::PasswordRejected, false, false},
        {FtpEvent::UserRejected, false, false},     {FtpEvent::NotLoggedIn, false, false},
    };
    OpenProgressClient client(reporter);
    for (const Case& c : cases) {
        uint32_t before = reporter.Failures();
        FtpEntry entry;
        entry.name = "a.bin";
        if (c.fileEvent)
            client.OnFileEvent(c.event, entry);
        else
            client.OnStatus(c.event, "x");
        EXPECT_EQ(CountsAsFailure(c.event), c.counts) << static_cast<int>(c.event);
        EXPECT_EQ(reporter.Failures() - before, c.counts ? 1u : 0u) << static_cast<int>(c.event);
    }
    client.End();
}

// The password never reaches the window, the job log or the debug log:
// not in a reply that echoes it, a path that holds it, or a name from a listing.
TEST_F(FtpProgressTest, ThePasswordIsMaskedInRepliesPathsAndNames) {
    const std::string secret = "pw-s3cret";
    std::string cwd;
    ScriptServer server([&](Peer& p) {
        p.Send("220 scripted\r\n");
        ftptest::Command(p);
        p.Send("331 password please\r\n");
        ftptest::Command(p);
        p.Send("230 Welcome, your password " + secret + " was right\r\n");
        cwd = ftptest::Command(p);
        p.Send("550 /in/" + secret + ": No such file or directory\r\n");
        ftptest::Command(p);  // PWD, asked after the refused CWD
        p.Send("257 \"/\" is the current directory\r\n");
        ftptest::Command(p);  // QUIT
    });
    OpenProgressClient client(reporter, dir.Path() + "/debug.log");
    ASSERT_TRUE(client.Login("127.0.0.1", "u", secret, static_cast<uint16_t>(server.Port()), 1, 1));
    EXPECT_FALSE(client.ChangeDir("/in/" + secret));
    client.OnStatus(FtpEvent::ChangeDirFailed, "");
    FtpEntry entry;
    entry.name = secret + ".zip";
    entry.size = 10;
    client.OnFileEvent(FtpEvent::Downloading, entry);
    entry.detail = "Unable to create file on local drive C:\\IN\\" + secret + ".zip";
    client.OnFileEvent(FtpEvent::DownloadFailed, entry);
    client.OnStatus(FtpEvent::SemaphoreExists, "C:\\" + secret + ".FLG");
    client.Quit();
    client.End();
    server.Join();

    EXPECT_EQ(cwd, "CWD /in/" + secret) << "the server gets the path as written";
    EXPECT_EQ(Log(), (std::vector<std::string>{"Establishing connection", "Connection established with 127.0.0.1",
                                               "Unable to change working directory",
                                               "Server reported: 550 /in/****: No such file or directory",
                                               "Downloading ****.zip 10 bytes ", "Download failed, ****.zip not transferred",
                                               "Unable to create file on local drive C:\\IN\\****.zip",
                                               "Semaphore: C:\\****.FLG already exists, aborting..."}));
    std::string debug = dir.Read("debug.log");
    EXPECT_NE(debug.find("S PASS ****"), std::string::npos) << debug;
    EXPECT_NE(debug.find("S CWD /in/****"), std::string::npos) << debug;
    EXPECT_NE(debug.find("R 230 Welcome, your password **** was right"), std::string::npos) << debug;
    for (const std::string& text : {debug, dir.Read("job.log")}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    for (const std::string& call : window.Calls()) EXPECT_EQ(call.find(secret), std::string::npos) << call;
}
