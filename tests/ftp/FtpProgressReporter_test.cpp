// The reporting observer: every event as its window and job-log lines, the
// server's reply after failures, the statistics, the bar and the label.
#include "ftp/FtpProgressReporter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "FtpTestKit.h"
#include "support/ReporterFixture.h"

using namespace tx;
using txtest::Peer;
using txtest::ScriptServer;

namespace {

class FtpProgressTest : public txtest::ReporterFixture {
protected:
    FtpProgressReporter lines{reporter, "127.0.0.1", "pw-s3cret"};
};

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
    for (const Case& c : cases) {
        window.Clear();
        std::size_t before = Log().size();
        lines.OnStatus(c.event, c.text, "");
        EXPECT_EQ(Shown(), c.window) << static_cast<int>(c.event) << " " << c.text;
        auto log = Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()), c.log)
            << static_cast<int>(c.event);
    }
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
    for (const Case& c : cases) {
        window.Clear();
        std::size_t before = Log().size();
        FtpEntry entry;
        entry.name = "my file.txt";
        entry.size = 3000;
        entry.bytesMoved = 3100;  // the file grew: the statistics count what moved
        entry.seconds = c.seconds;
        lines.OnFileEvent(c.event, entry);
        EXPECT_EQ(Shown(), c.lines) << static_cast<int>(c.event);
        auto log = Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()), c.lines)
            << static_cast<int>(c.event);
    }
    EXPECT_EQ(reporter.FtpStats().DownloadCount, 2u);
    EXPECT_EQ(reporter.FtpStats().DownloadBytes, 6200);
    EXPECT_EQ(reporter.FtpStats().DownloadSeconds, 184);
    EXPECT_EQ(reporter.Failures(), 0u) << "the runner counts failures, from what the transfers return";
}

TEST_F(FtpProgressTest, FailuresTellTheServersReplyAndTheReasonInTheLogOnly) {
    FtpEntry entry;
    entry.name = "a.bin";
    entry.serverReply = "452 Transfer aborted. No space left on device.";
    lines.OnFileEvent(FtpEvent::UploadFailed, entry);
    entry.serverReply.clear();
    entry.detail = "Received 500 of 1000 bytes";
    lines.OnFileEvent(FtpEvent::DownloadFailed, entry);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Upload failed, a.bin not transferred",
                                                 "Download failed, a.bin not transferred"}));
    EXPECT_EQ(Log(), (std::vector<std::string>{"Upload failed, a.bin not transferred",
                                               "Server reported: 452 Transfer aborted. No space left on device.",
                                               "Download failed, a.bin not transferred", "Received 500 of 1000 bytes"}));
}

TEST_F(FtpProgressTest, ProgressBarAndReceivedLabel) {
    FtpProgressReporter& client = lines;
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
    FtpClient client(lines);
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

// A refused login gives the server's reason; a server that asks for
// encryption the session does not use gets a hint how to turn it on, once.
TEST_F(FtpProgressTest, ARefusedLoginSaysWhyAndHintsAtEncryption) {
    const std::string demand = "530 Non-anonymous sessions must use encryption.";
    lines.OnStatus(FtpEvent::NotLoggedIn, "", demand);
    lines.OnStatus(FtpEvent::LoginFailed, "", demand);
    lines.OnStatus(FtpEvent::PasswordRejected, "", "530 Login incorrect.");
    FtpEntry entry;
    entry.name = "a.bin";
    entry.serverReply = "522 Data connections must be encrypted.";
    lines.OnFileEvent(FtpEvent::DownloadFailed, entry);
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Not logged in", "Server reported: " + demand,
                         "The server asks for an encrypted connection: set FTPS=YES in this [FTP] section",
                         "Password error", "Server reported: 530 Login incorrect.",
                         "Download failed, a.bin not transferred",
                         "Server reported: 522 Data connections must be encrypted."}));

    // A secured session needs no hint.
    FtpProgressReporter secured(reporter, "127.0.0.1", "", true);
    std::size_t before = Log().size();
    secured.OnStatus(FtpEvent::NotLoggedIn, "", demand);
    EXPECT_EQ(Log().size() - before, 2u);

    struct Case {
        std::string reply;
        bool demands;
    } cases[] = {
        {demand, true},
        {"534 Policy requires SSL.", true},
        {"522 Data connections must be encrypted.", true},
        {"421 Service not available, TLS required", true},
        {"530 Login incorrect.", false},
        {"550 secure.txt: No such file", false},
        {"230 secure login", false},
        {"53", false},
    };
    for (const Case& c : cases) EXPECT_EQ(DemandsEncryption(c.reply), c.demands) << c.reply;
}

TEST_F(FtpProgressTest, EventsOfTodaysServersAndConnectionFailures) {
    struct Case {
        FtpEvent event;
        std::string text, reply;
        std::vector<std::string> window, log;
    } cases[] = {
        {FtpEvent::ConnectFailed, "connection refused", "", {"Unable to establish connection"},
         {"Unable to establish connection with 127.0.0.1", "No connection to 127.0.0.1: connection refused"}},
        {FtpEvent::ConnectFailed, "", "421 Too busy", {"Unable to establish connection"},
         {"Unable to establish connection with 127.0.0.1", "Server reported: 421 Too busy"}},
        {FtpEvent::SecureFailed, "the server refused AUTH TLS", "500 AUTH not understood",
         {"Unable to establish a secure connection"},
         {"Unable to establish a secure connection with 127.0.0.1: the server refused AUTH TLS",
          "Server reported: 500 AUTH not understood"}},
        {FtpEvent::SecureFailed, "Certificate of 127.0.0.1 not accepted: certificate has expired", "234 Proceed",
         {"Unable to establish a secure connection"},
         {"Unable to establish a secure connection with 127.0.0.1: Certificate of 127.0.0.1 not accepted: "
          "certificate has expired"}},
        {FtpEvent::ListingUnread, "3", "",
         {"Unable to read the remote directory: 3 lines in a form this robot does not know"},
         {"Unable to read the remote directory: 3 lines in a form this robot does not know"}},
        {FtpEvent::RenameRefused, "502 RNFR not implemented.", "",
         {"Unable to rename an upload on the server: sending it again under its own name, the complete copy kept "
          "until that is confirmed"},
         {"Unable to rename an upload on the server: sending it again under its own name, the complete copy kept "
          "until that is confirmed",
          "Server reported: 502 RNFR not implemented."}},
        {FtpEvent::TemporaryNameRefused, "553 Could not create file.", "",
         {"Unable to upload under a temporary name: uploading under the final names, and no file on the server is "
          "replaced"},
         {"Unable to upload under a temporary name: uploading under the final names, and no file on the server is "
          "replaced",
          "Server reported: 553 Could not create file."}},
        {FtpEvent::SemaphoreUnguarded, "C:\\RUN.FLG", "550 Permission denied.",
         {"Semaphore: C:\\RUN.FLG cannot be guarded by a lock folder on this server; two runs started together may "
          "both go on"},
         {"Semaphore: C:\\RUN.FLG cannot be guarded by a lock folder on this server; two runs started together may "
          "both go on",
          "Server reported: 550 Permission denied."}},
        {FtpEvent::LinkNotFollowed, "\\src\\loop", "", {"Not following the symbolic link \\src\\loop"},
         {"Not following the symbolic link \\src\\loop"}},
    };
    for (const Case& c : cases) {
        window.Clear();
        std::size_t before = Log().size();
        lines.OnStatus(c.event, c.text, c.reply);
        EXPECT_EQ(Shown(), c.window) << static_cast<int>(c.event) << " " << c.text;
        auto log = Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()), c.log)
            << static_cast<int>(c.event) << " " << c.text;
    }
}

// A failure's line is the window's failure line, once (the runner counts it); files passed over
// on purpose are counted as skipped, nothing else is.
TEST_F(FtpProgressTest, FailureLinesAndSkippedFiles) {
    FtpEntry entry;
    entry.name = "a.bin";
    lines.OnFileEvent(FtpEvent::DownloadFailed, entry);
    lines.OnStatus(FtpEvent::ListingFailed, "", "");
    lines.OnStatus(FtpEvent::PasswordRejected, "", "");
    std::vector<std::string> failures;
    for (const std::string& call : window.Calls())
        if (call.rfind("failure ", 0) == 0) failures.push_back(call.substr(8));
    EXPECT_EQ(failures, (std::vector<std::string>{"Download failed, a.bin not transferred", "Unable to read remote directory"}));
    struct Case {
        FtpEvent event;
        bool skipped;
    } cases[] = {
        {FtpEvent::Unmodified, true},     {FtpEvent::NotOverwriting, true}, {FtpEvent::Excluded, true},
        {FtpEvent::TooLarge, true},       {FtpEvent::ZeroBytes, true},      {FtpEvent::Downloading, false},
        {FtpEvent::DownloadFailed, false}, {FtpEvent::Deleting, false},     {FtpEvent::TransferDone, false},
    };
    for (const Case& c : cases) {
        uint32_t before = reporter.Skipped();
        lines.OnFileEvent(c.event, entry);
        EXPECT_EQ(reporter.Skipped() - before, c.skipped ? 1u : 0u) << static_cast<int>(c.event);
    }
    EXPECT_EQ(reporter.Failures(), 0u) << "counted by the runner, not here";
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
        ftptest::Command(p);  // FEAT
        p.Send(ftptest::kFeatures);
        cwd = ftptest::Command(p);
        p.Send("550 /in/" + secret + ": No such file or directory\r\n");
        ftptest::Command(p);  // PWD, asked after the refused CWD
        p.Send("257 \"/\" is the current directory\r\n");
        ftptest::Command(p);  // QUIT
    });
    FtpProgressReporter masked(reporter, "127.0.0.1", secret);
    FtpClient client(masked, dir.Path() + "/debug.log");
    ASSERT_TRUE(client.Login("127.0.0.1", "u", secret, static_cast<uint16_t>(server.Port()), 1, 1));
    EXPECT_FALSE(client.ChangeDir("/in/" + secret));
    masked.OnStatus(FtpEvent::ChangeDirFailed, "", client.LastReply());
    FtpEntry entry;
    entry.name = secret + ".zip";
    entry.size = 10;
    masked.OnFileEvent(FtpEvent::Downloading, entry);
    entry.detail = "Unable to create file on local drive C:\\IN\\" + secret + ".zip";
    masked.OnFileEvent(FtpEvent::DownloadFailed, entry);
    masked.OnStatus(FtpEvent::SemaphoreExists, "C:\\" + secret + ".FLG", "");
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
