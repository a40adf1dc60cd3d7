// The reporting observer: every event as its window and job-log lines, the
// server's reply after failures, the statistics, the bar and the label.
#include "ftp/FtpProgressReporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "FtpTestKit.h"
#include "support/ReporterFixture.h"

using namespace tx;
using txtest::Peer;
using txtest::ScriptServer;
using txtest::TempDir;

namespace {

// Tests use the fixture's reporter, window and log. Shown() and Log() read back what the event
// wrote to the window and to the job log.
class FtpProgressTest : public txtest::ReporterFixture {
protected:
    // Built with the host that the log lines name and with a password to mask. The masking tests
    // build a reporter of their own.
    FtpProgressReporter lines{reporter, "127.0.0.1", "pw-s3cret"};
};

}  // namespace

// Each status event with its text, as window lines and as newly added job-log lines; an empty list
// means the event writes nothing there. A try number of 1 adds nothing. The data channel's try
// number appears in the window but not in the log.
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
        // The window is cleared for each case, so Shown() holds only this event's lines. The log
        // is not cleared, so its size is noted and only the lines after it are compared.
        window.Clear();
        std::size_t before = Log().size();
        // The reply is empty, so no "Server reported" line follows any of these events.
        lines.OnStatus(c.event, c.text, "");
        EXPECT_EQ(Shown(), c.window) << static_cast<int>(c.event) << " " << c.text;
        auto log = Log();
        // The cast gives the iterator a signed offset; the slice holds only what this one event
        // added.
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(before), log.end()), c.log)
            << static_cast<int>(c.event);
    }
}

// Each file event writes the same lines to window and log. Statistics come only from the two
// TransferDone cases: count 2, bytes 2 × 3100 = 6200 because bytesMoved rather than size is added,
// and seconds 125 + 59 = 184. Seconds are shown as minutes and seconds, so 125 becomes 02:05.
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

// The window gets only the failure line. The log adds the server's reply after a "Server reported:
// " prefix or, when there is no reply, the entry's detail as it stands.
TEST_F(FtpProgressTest, FailuresTellTheServersReplyAndTheReasonInTheLogOnly) {
    FtpEntry entry;
    entry.name = "a.bin";
    entry.serverReply = "452 Transfer aborted. No space left on device.";
    lines.OnFileEvent(FtpEvent::UploadFailed, entry);
    // Cleared so that the second failure falls back to the detail instead of reusing the first
    // reply.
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
    // After the bar was hidden, 0 makes it visible again with no value call. The second 50 writes
    // nothing because the value did not change.
    client.OnProgress(0);
    client.OnProgress(50);
    client.OnProgress(50);
    client.OnProgress(62.5);  // halves go to the even neighbour
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"bar show", "bar 50", "bar 62"}));
    window.Clear();
    // Byte counts switch from the bar to the label: the first count hides the bar and shows the
    // label. The repeated 2048 is not written again, and -1 hides the label.
    for (int64_t b : {2048, 2048, 5000, -1}) client.OnReceived(b);
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"bar hide", "label show", "label Received 2048 bytes",
                                                        "label Received 5000 bytes", "label hide"}));
}

// The first connection is refused with 421 and the second try succeeds. Window lines are short;
// the log names the host and adds the 421 reply after the failure. The log stops at the
// established connection, because the login steps go to the window only.
TEST_F(FtpProgressTest, ALoginThatSucceedsOnTheSecondTry) {
    ScriptServer server(
        [](Peer& p) {
            // Static so the count lasts from one connection to the next; atomic in case
            // connections are served on different threads.
            static std::atomic<int> connection{0};
            if (connection++ == 0) {
                p.Send("421 Too many users, try later.\r\n");
                return;
            }
            // Later connections go through the kit's greeting and login, then read one more
            // command.
            ftptest::GreetAndLogin(p);
            ftptest::Command(p);
        },
        2);
    FtpClient client(lines);
    // The fifth argument allows two tries, which the "(try 2)" line confirms.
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
    // The hint follows the first reply that demands encryption and is not repeated for LoginFailed
    // with the same reply. LoginFailed itself adds nothing to the log.
    lines.OnStatus(FtpEvent::NotLoggedIn, "", demand);
    lines.OnStatus(FtpEvent::LoginFailed, "", demand);
    lines.OnStatus(FtpEvent::PasswordRejected, "", "530 Login incorrect.");
    FtpEntry entry;
    entry.name = "a.bin";
    entry.serverReply = "522 Data connections must be encrypted.";
    // No hint follows the 522 reply, though DemandsEncryption accepts it, because this reporter
    // has already given the hint.
    lines.OnFileEvent(FtpEvent::DownloadFailed, entry);
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Not logged in", "Server reported: " + demand,
                         "The server asks for an encrypted connection: set FTPS=YES in this [FTP] section",
                         "Password error", "Server reported: 530 Login incorrect.",
                         "Download failed, a.bin not transferred",
                         "Server reported: 522 Data connections must be encrypted."}));

    // A secured session needs no hint.
    FtpProgressReporter secured(reporter, "127.0.0.1", "", true);
    // A reporter built with its fourth argument true logs only the event and the reply: two lines,
    // no hint.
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
        {"550 SSL/TLS required on the control channel", true},
        {"550 Encryption must be used.", true},
        {"550 only-ssl.txt: Permission denied", false},
        {"550 TLS.txt: No such file", false},
        {"230 secure login", false},
        {"53", false},
    };
    // The table expects a mention of TLS, SSL or encryption to count in refusals such as 421, 522,
    // 530, 534 and 550. It does not count inside a file name, in a 230 success, or in a reply as
    // short as "53".
    for (const Case& c : cases) EXPECT_EQ(DemandsEncryption(c.reply), c.demands) << c.reply;
}

// Events whose reason comes in the text or reply argument: the log adds it after the short window
// line. A TLS failure whose reply is a positive 234 gets no "Server reported" line; its reason is
// the certificate text. For RenameRefused, TemporaryNameRefused and SemaphoreUnguarded, the reply
// arrives as text or reply and is still logged as "Server reported".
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
    // Only DownloadFailed and ListingFailed write a failure line, each once; PasswordRejected
    // writes none.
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
    // Skipped counts only files passed over by choice: unmodified, not overwritten, excluded, too
    // large or empty. Transfers, failures, deletes and completions leave it unchanged.
    for (const Case& c : cases) {
        uint32_t before = reporter.Skipped();
        lines.OnFileEvent(c.event, entry);
        EXPECT_EQ(reporter.Skipped() - before, c.skipped ? 1u : 0u) << static_cast<int>(c.event);
    }
    EXPECT_EQ(reporter.Failures(), 0u) << "counted by the runner, not here";
}

// The password never reaches the window, the job log or the debug log as
// a word: not in the PASS line, not in a reply that echoes it. Paths and
// names that merely hold its letters, the user name and the robot's own
// words are written as they are (a password "ftp" or "a" must not star them).
TEST_F(FtpProgressTest, ThePasswordIsMaskedAsAWordNotInsidePathsAndNames) {
    // The same string serves as user name, password, path, file name and semaphore path, so each
    // place shows whether it is masked.
    const std::string secret = "pw-s3cret";
    std::string cwd, user;
    ScriptServer server([&](Peer& p) {
        p.Send("220 scripted\r\n");
        user = ftptest::Command(p);
        p.Send("331 password please\r\n");
        ftptest::Command(p);
        // This reply echoes the password between spaces; the debug log must show it starred.
        p.Send("230 Welcome, your password " + secret + " was right\r\n");
        ftptest::Command(p);  // FEAT
        p.Send(ftptest::kFeatures);
        cwd = ftptest::Command(p);
        // Here the password's letters follow a slash in a path, and the job log must show them
        // unmasked.
        p.Send("550 /in/" + secret + ": No such file or directory\r\n");
        ftptest::Command(p);  // PWD, asked after the refused CWD
        p.Send("257 \"/\" is the current directory\r\n");
        ftptest::Command(p);  // QUIT
    });
    FtpProgressReporter masked(reporter, "127.0.0.1", secret);
    FtpClient client(masked, dir.Path() + "/debug.log");
    // User and password are both the secret; only the PASS line is expected to be starred.
    ASSERT_TRUE(client.Login("127.0.0.1", secret, secret, static_cast<uint16_t>(server.Port()), 1, 1));
    EXPECT_FALSE(client.ChangeDir("/in/" + secret));
    // The test expects LastReply to be the 550 to the CWD, though a PWD was answered after it.
    masked.OnStatus(FtpEvent::ChangeDirFailed, "", client.LastReply());
    FtpEntry entry;
    entry.name = secret + ".zip";
    entry.size = 10;
    masked.OnFileEvent(FtpEvent::Downloading, entry);
    masked.OnStatus(FtpEvent::SemaphoreExists, "C:\\" + secret + ".FLG", "");
    // The password is followed by a period and still counts as a word, so the log shows "****.".
    masked.OnStatus(FtpEvent::PasswordRejected, "", "530 Login incorrect: " + secret + ".");
    client.Quit();
    client.End();
    server.Join();

    EXPECT_EQ(user, "USER " + secret) << "the server gets the user name as written";
    EXPECT_EQ(cwd, "CWD /in/" + secret) << "the server gets the path as written";
    // Only the 530 reply is starred; the path, file name and semaphore path keep the secret's
    // letters.
    EXPECT_EQ(Log(), (std::vector<std::string>{"Establishing connection", "Connection established with 127.0.0.1",
                                               "Unable to change working directory",
                                               "Server reported: 550 /in/" + secret + ": No such file or directory",
                                               "Downloading " + secret + ".zip 10 bytes ",
                                               "Semaphore: C:\\" + secret + ".FLG already exists, aborting...",
                                               "Password error", "Server reported: 530 Login incorrect: ****."}));
    // As the searches show, sent lines start with "S " and received ones with "R ". The newline
    // after USER and CWD proves that nothing follows the secret there.
    std::string debug = dir.Read("debug.log");
    EXPECT_NE(debug.find("S USER " + secret + "\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("S PASS ****"), std::string::npos) << debug;
    EXPECT_NE(debug.find("S CWD /in/" + secret + "\n"), std::string::npos) << debug;
    EXPECT_NE(debug.find("R 230 Welcome, your password **** was right"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("PASS " + secret), std::string::npos) << debug;
    // No copy of the secret between spaces remains, which covers the echoed 230 reply.
    EXPECT_EQ(debug.find(" " + secret + " "), std::string::npos) << debug;
}

// A server that answers USER with "550 SSL/TLS required on the control
// channel" (as proftpd does) gets the hint how to ask for TLS, like the 530
// and 534 demands of other servers.
TEST_F(FtpProgressTest, AUserRefusedWith550TlsRequiredGetsTheHint) {
    std::vector<std::string> heard;
    ScriptServer server([&](Peer& p) {
        p.Send("220 scripted\r\n");
        heard.push_back(ftptest::Command(p));
        p.Send("550 SSL/TLS required on the control channel\r\n");
        // ReadAll returns what came until the client closed. Empty means that nothing followed
        // USER: neither PASS nor QUIT.
        heard.push_back("after: " + p.ReadAll());
    });
    FtpClient client(lines);
    EXPECT_FALSE(client.Login("127.0.0.1", "robot", "pw", static_cast<uint16_t>(server.Port()), 1, 1));
    client.End();
    server.Join();
    EXPECT_EQ(heard, (std::vector<std::string>{"USER robot", "after: "})) << "no password after the refusal";
    // The 550 is reported as a rejected user name, followed by the reply and the hint.
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Establishing connection", "Connection established with 127.0.0.1", "User name incorrect",
                         "Server reported: 550 SSL/TLS required on the control channel",
                         "The server asks for an encrypted connection: set FTPS=YES in this [FTP] section"}));
}

namespace {

// A Unix LIST line of a file or a folder.
std::string ListLine(const std::string& name, int size, bool folder = false) {
    // Permissions, link count, owner, group, size, date and name, in ls -l order, ended by CRLF;
    // only the leading d marks a folder.
    return std::string(folder ? "drwxr-xr-x" : "-rw-r--r--") + "    1 0  0  " + std::to_string(size) +
           " Dec 13 21:22 " + name + "\r\n";
}

// Answers PASV (227 to the listener) and a LIST with these lines, ended by 226.
void SendListing(Peer& p, ftptest::DataListener& data, const std::string& lines) {
    EXPECT_EQ(ftptest::Command(p), "PASV");
    p.Send(data.Reply227());
    // Accepted after the 227 and before LIST is read, so the data connection is in place when the
    // listing is sent.
    Peer listing = data.Accept();
    EXPECT_EQ(ftptest::Command(p), "LIST");
    p.Send("150 Here comes the directory listing.\r\n");
    listing.Send(lines);
    // The data connection is closed before the 226, so the listing ends before the completion
    // reply.
    listing.Close();
    p.Send("226 Directory send OK.\r\n");
}

}  // namespace

// The reason of a failure is the reply to the command that failed, or the
// connection's own failure when no reply came; never a reply to an earlier
// command ("257 ..." of a PWD, "150 ..." of a RETR), and never the "226" a
// server sent after a data channel that did not work.
TEST_F(FtpProgressTest, TheReasonIsTheReplyToTheFailedCommandOrTheConnectionsFailure) {
    // Three failures, each checked for the reason logged right after it and for the absence of any
    // stale reply from an earlier command.
    TempDir local;
    TransferOptions tree;
    tree.overwrite = true;
    tree.tree = true;
    const std::vector<std::string> stale = {"Server reported: 257 \"/\" is the current directory",
                                            "Server reported: 150 here it comes", "Server reported: 226 done"};
    // Checks every log line, not only those of the current block, against the stale replies.
    auto expectNoStaleReason = [&] {
        for (const std::string& line : Log())
            for (const std::string& s : stale) EXPECT_NE(line, s);
    };
    {
        SCOPED_TRACE("CWD not answered after a PWD");
        const std::size_t before = Log().size();
        ScriptServer server([&](Peer& p) {
            ftptest::GreetAndLogin(p);
            EXPECT_EQ(ftptest::Command(p), "PWD");
            p.Send("257 \"/\" is the current directory\r\n");
            EXPECT_EQ(ftptest::Command(p), "CWD /pub");
            p.ReadAll();  // no answer, until the robot closes
        });
        FtpClient client(lines);
        // With a 1-second reply timeout, the unanswered CWD fails with "No reply from the server
        // within 1 seconds".
        client.SetReplyTimeout(1);
        ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
        // The login's PWD sets the current directory, so the 257 is the latest reply when the CWD
        // fails.
        EXPECT_EQ(client.CurrentDir(), "/");
        TransferSummary summary = client.Download("/pub/*.txt", local.Path() + "/", TransferOptions{}, 0, "");
        // A directory that cannot be entered counts as a problem, not as a failed file.
        EXPECT_EQ(summary.problems, 1);
        client.End();
        server.Join();
        auto log = Log();
        auto at = std::find(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(),
                            "Unable to change working directory");
        ASSERT_NE(at, log.end());
        ASSERT_NE(at + 1, log.end());
        EXPECT_EQ(*(at + 1), "No reply from the server within 1 seconds");
        expectNoStaleReason();
    }
    {
        SCOPED_TRACE("the control connection closed during a RETR of a tree");
        const std::size_t before = Log().size();
        ftptest::DataListener data;
        ScriptServer server([&](Peer& p) {
            ftptest::GreetAndLogin(p);
            EXPECT_EQ(ftptest::Command(p), "CWD /pub");
            p.Send("250 ok\r\n");
            SendListing(p, data, ListLine("sub", 0, true));
            EXPECT_EQ(ftptest::Command(p), "CWD /pub/sub");
            p.Send("250 ok\r\n");
            SendListing(p, data, ListLine("a.txt", 10));
            EXPECT_EQ(ftptest::Command(p), "TYPE I");
            p.Send("200 binary\r\n");
            EXPECT_EQ(ftptest::Command(p), "PASV");
            p.Send(data.Reply227());
            Peer file = data.Accept();
            EXPECT_EQ(ftptest::Command(p), "RETR a.txt");
            p.Send("150 here it comes\r\n");
            file.Send("abcde");
            // The control connection closes after the 150 and five bytes of a 10-byte file, so the
            // file never completes.
            p.Close();
            file.Close();
        });
        FtpClient client(lines);
        ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
        // With tree set, the client enters sub after listing /pub.
        TransferSummary summary = client.Download("/pub/*", local.Path() + "/", tree, 0, "");
        // After the failed RETR, the next change of directory fails too. Its logged reason is the
        // closed connection, not the 150 of the RETR.
        EXPECT_EQ(summary.failed, 1);
        client.End();
        server.Join();
        auto log = Log();
        auto at = std::find(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(),
                            "Unable to change working directory");
        ASSERT_NE(at, log.end());
        ASSERT_NE(at + 1, log.end());
        EXPECT_EQ(*(at + 1), "The server closed the control connection");
        expectNoStaleReason();
    }
    {
        SCOPED_TRACE("the server never connected to the data channel of a LIST, and said 226");
        const std::size_t before = Log().size();
        ScriptServer server([&](Peer& p) {
            ftptest::GreetAndLogin(p);
            EXPECT_EQ(ftptest::Command(p), "PASV");
            // Passive mode is refused, so the client falls back to EPRT and waits for the server
            // to connect.
            p.Send("502 passive mode is off\r\n");
            // Only the prefix is checked, since the port the client chose varies.
            EXPECT_EQ(ftptest::Command(p).rfind("EPRT |1|127.0.0.1|", 0), 0u);
            p.Send("200 EPRT ok\r\n");
            EXPECT_EQ(ftptest::Command(p), "LIST");
            // A 150 and a 226 both arrive, yet no data connection is made. The 226 must not be
            // taken as success or logged as the reason.
            p.Send("150 here it comes\r\n226 done\r\n");
            p.ReadAll();
        });
        FtpClient client(lines);
        client.SetTimeoutDelay(1);
        client.SetReplyTimeout(2);  // the wait for the server's connection
        ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
        TransferSummary summary = client.Download("*.txt", local.Path() + "/", TransferOptions{}, 0, "");
        // The unread listing counts as one problem. Its reason is the missing data connection.
        EXPECT_EQ(summary.problems, 1);
        client.End();
        server.Join();
        auto log = Log();
        auto at = std::find(log.begin() + static_cast<std::ptrdiff_t>(before), log.end(),
                            "Unable to read remote directory");
        ASSERT_NE(at, log.end());
        ASSERT_NE(at + 1, log.end());
        EXPECT_EQ(*(at + 1), "The server did not connect to the data channel");
        expectNoStaleReason();
    }
}
