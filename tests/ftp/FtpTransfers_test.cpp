// The session, listings and transfers against real servers on 127.0.0.1:
// vsftpd (the reference; needs root) and pyftpdlib (answers differently).
// Every test runs against both.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <future>
#include <thread>
#include <functional>
#include <atomic>

#include "FtpTestKit.h"
#include "ftp/FtpClient.h"
#include "support/Pyftpd.h"
#include "support/TempDir.h"
#include "support/Vsftpd.h"

using namespace tx;
using ftptest::File;
using ftptest::Has;
using ftptest::RecordingClient;
using ftptest::Status;
using txtest::TempDir;
namespace fs = std::filesystem;

namespace {

// One running server of either kind.
struct Server {
    // Exactly one of these two owners is set, by RealServer::SetUp according to the test's
    // parameter, and the other stays null; the four fields below are copied from whichever one
    // runs, so that tests address both kinds of server in the same way.
    std::unique_ptr<txtest::Vsftpd> vsftpd;
    std::unique_ptr<txtest::Pyftpd> pyftpd;
    int port = 0;
    std::string root, user, password;
};

// Returns an empty string when the given kind can run here, and otherwise the text for GTEST_SKIP.
// Any kind other than "vsftpd" is treated as pyftpdlib.
std::string SkipReason(const std::string& kind) {
    if (kind == "vsftpd") {
        if (txtest::VsftpdBinary().empty()) return "vsftpd is not installed (scripts/install-deps.sh)";
        if (geteuid() != 0) return "vsftpd's test login needs root";
        return "";
    }
    // Being static, the probe runs once per process, on the first pyftpdlib test; every later test
    // reuses its answer.
    static bool available = txtest::PyftpdlibAvailable();
    return available ? "" : "python3-pyftpdlib is not installed (scripts/install-deps.sh)";
}

// Gives n bytes drawn from a generator seeded with `seed`, so a seed always yields the same bytes.
// Every byte value can occur, NUL and CR/LF included, so any altered, added or dropped byte fails
// a comparison. Masking with 0xff keeps the low 8 bits of each 32-bit draw.
std::string Bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

// Every file below a folder: relative path -> content; folders as "path/".
std::map<std::string, std::string> Tree(const std::string& root) {
    // The map is ordered, so two trees compare equal whatever order the directory iterator visits
    // them in. Folders get an entry of their own, which makes an empty folder (such as site/empty)
    // part of the comparison.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Keys are relative to `root`, which lets a local tree and the server's copy under another
        // root compare equal.
        std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = txtest::ReadFile(e.path().string());
    }
    return out;
}

// Positional flags for TransferOptions: Options(true, true) means overwrite plus ifModified,
// Options(true, false, true) means overwrite plus deleteSource, and `tree` comes last. Any field
// not set here keeps its TransferOptions default.
TransferOptions Options(bool overwrite, bool ifModified = false, bool deleteSource = false, bool tree = false) {
    TransferOptions o;
    o.overwrite = overwrite;
    o.ifModified = ifModified;
    o.deleteSource = deleteSource;
    o.tree = tree;
    return o;
}

// The parameter names the kind of server. Each test gets a fresh server and a client that is
// already logged in, with an empty event list.
class RealServer : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        std::string reason = SkipReason(GetParam());
        if (!reason.empty()) GTEST_SKIP() << reason;
        if (GetParam() == "vsftpd") {
            server.vsftpd = std::make_unique<txtest::Vsftpd>();
            ASSERT_TRUE(server.vsftpd->Running()) << server.vsftpd->Log();
            server.port = server.vsftpd->Port();
            server.root = server.vsftpd->Root();
            server.user = txtest::Vsftpd::kUser;
            server.password = txtest::Vsftpd::kPassword;
        } else {
            server.pyftpd = std::make_unique<txtest::Pyftpd>();
            ASSERT_TRUE(server.pyftpd->Running()) << server.pyftpd->Log();
            server.port = server.pyftpd->Port();
            server.root = server.pyftpd->Root();
            server.user = txtest::Pyftpd::kUser;
            server.password = txtest::Pyftpd::kPassword;
        }
        // The delays and the reply timeout are set before Login, so the login itself already runs
        // under them.
        client.SetListDelay(10);
        client.SetTimeoutDelay(5);
        client.SetReplyTimeout(20);
        ASSERT_TRUE(client.Login("127.0.0.1", server.user, server.password, static_cast<uint16_t>(server.port), 1, 1));
        // Cleared after the login, so each test's event checks see only the events of its own
        // calls.
        client.events.clear();
    }
    void TearDown() override {
        // TearDown runs after every test body, even after a failed ASSERT, so the session is
        // closed here rather than in each test.
        client.Quit();
        client.End();
        // The conversation, for a reader of a failed run.
        if (HasFailure() || std::getenv("TX_FTP_TEST_DEBUG")) std::printf("%s", local.Read("debug.log").c_str());
    }
    // The server's file on the local disk. Tests set up remote files and check remote results
    // through the file system, not through the client under test.
    std::string Remote(const std::string& rel) const { return server.root + "/" + rel; }
    // Missing parent folders are created first, so a path such as "pub/big one.txt" works without
    // preparing "pub".
    void PutRemote(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(Remote(rel)).parent_path());
        txtest::WriteFile(Remote(rel), content);
    }
    // Ends in "/": it serves both as a download target folder and as the prefix of a local upload
    // pattern such as In() + "*.txt".
    std::string In() const { return local.Path() + "/in/"; }
    void SetUpIn() { fs::create_directories(In()); }

    // Order of declaration matters: `local` must be constructed before `client`, because the
    // client's debug log path is taken from local.Path().
    Server server;
    TempDir local;
    RecordingClient client{local.Path() + "/debug.log"};
};

}  // namespace

// Directory paths are given with a trailing "/", yet CurrentDir reports "/made" without one.
// RemoteType answers kFiles, kDirectories, or 0 for a missing name. A refused CWD must not be
// counted as a failure of the control connection.
TEST_P(RealServer, LogsInAndRunsTheDirectoryCommands) {
    EXPECT_EQ(client.CurrentDir(), "/");
    EXPECT_TRUE(client.MakeDir("/made/"));
    EXPECT_TRUE(fs::is_directory(Remote("made")));
    EXPECT_TRUE(client.ChangeDir("/made/"));
    EXPECT_EQ(client.CurrentDir(), "/made");
    EXPECT_FALSE(client.ChangeDir("/no such dir"));
    EXPECT_FALSE(client.ControlFailed());
    PutRemote("made/f.txt", "x");
    EXPECT_EQ(client.RemoteType("/made/f.txt"), kFiles);
    EXPECT_EQ(client.RemoteType("/made"), kDirectories);
    EXPECT_EQ(client.RemoteType("/made/"), kDirectories);
    EXPECT_EQ(client.RemoteType("/made/none.txt"), 0u);
    EXPECT_TRUE(client.DeleteRemoteFile("/made/f.txt"));
    EXPECT_FALSE(fs::exists(Remote("made/f.txt")));
    EXPECT_FALSE(client.DeleteRemoteFile("/made/f.txt"));
    std::string log = local.Read("debug.log");
    // The debug log shows the PASS command masked and never contains the password itself.
    EXPECT_NE(log.find("S PASS ****"), std::string::npos);
    EXPECT_EQ(log.find(server.password), std::string::npos);
}

TEST_P(RealServer, ARetryAfterAWrongPasswordReportsEachStep) {
    // A second client with no debug log, so the fixture's logged-in client is left untouched.
    RecordingClient other;
    EXPECT_FALSE(other.Login("127.0.0.1", server.user, "wrong", static_cast<uint16_t>(server.port), 1, 1));
    EXPECT_TRUE(Has(other.events, Status(FtpEvent::PasswordRejected)));
    // PasswordRejected may come anywhere in the sequence, but LoginFailed must be the very last
    // event, with the server's 530 kept as the last reply.
    EXPECT_EQ(other.events.back(), Status(FtpEvent::LoginFailed));
    EXPECT_EQ(other.LastReply().substr(0, 3), "530");
    other.End();
}

// The names hold blanks, a doubled blank and number-like words, which a listing parser could
// mistake for size or date columns. Each name must come back whole, with its exact size.
TEST_P(RealServer, ListsNamesWithBlanksAndNumericWords) {
    PutRemote("my file.txt", "12345");
    PutRemote("report 2 final.txt", std::string(1234, 'x'));
    PutRemote("a  b.txt", "");
    PutRemote("2024 01 05.csv", "12");
    fs::create_directories(Remote("pub"));
    RemoteListing listing;
    ASSERT_EQ(client.ListDirectory(listing), ListingOutcome::Complete);
    std::map<std::string, int64_t> files;
    for (const ListingEntry& e : listing.entries)
        if (!e.isDirectory) files[e.name] = e.size;
    EXPECT_EQ(files, (std::map<std::string, int64_t>{
                         {"my file.txt", 5}, {"report 2 final.txt", 1234}, {"a  b.txt", 0}, {"2024 01 05.csv", 2}}));
    EXPECT_NE(listing.Lookup("pub", kDirectories), nullptr);
}

TEST_P(RealServer, ListsADirectoryOfManyFilesWhole) {
    // 3000 empty files: the listing has to be Complete and hold exactly 3000 entries, none lost
    // and none counted twice.
    for (int i = 0; i < 3000; ++i) txtest::WriteFile(Remote("f" + std::to_string(i) + ".dat"), "");
    RemoteListing listing;
    ASSERT_EQ(client.ListDirectory(listing), ListingOutcome::Complete);
    EXPECT_EQ(listing.entries.size(), 3000u);
}

TEST_P(RealServer, DownloadsByPatternByteForByte) {
    SetUpIn();
    // 3 * 1024 * 1024 + 17 = 3145745 bytes, so the last block is a partial one.
    std::string big = Bytes(3 * 1024 * 1024 + 17, 1), small = Bytes(1000, 2);
    PutRemote("pub/big one.txt", big);
    PutRemote("pub/report 2 final.txt", small);
    PutRemote("pub/other.bin", "not this");
    // Overwrite is on, the size limit argument is 0 and the semaphore is empty; the pattern
    // "*.txt" in /pub must pick 2 of the 3 files.
    TransferSummary s = client.Download("/pub/*.txt", In(), Options(true), 0, "");
    EXPECT_EQ(s.transferred, 2);
    EXPECT_EQ(local.Read("in/big one.txt"), big);
    EXPECT_EQ(local.Read("in/report 2 final.txt"), small);
    EXPECT_FALSE(local.Exists("in/other.bin"));
    EXPECT_TRUE(Has(client.events, File(FtpEvent::TransferDone, "big one.txt")));
    // Exactly the two downloaded files under In(): a third entry would be a leftover from the
    // transfer.
    EXPECT_EQ(Tree(In()).size(), 2u);  // no temporary file is left
}

TEST_P(RealServer, UploadsByPatternByteForByte) {
    SetUpIn();
    fs::create_directories(Remote("up"));
    // 2 * 1024 * 1024 + 5 = 2097157 bytes.
    std::string big = Bytes(2 * 1024 * 1024 + 5, 3);
    local.Write("in/big one.txt", big);
    local.Write("in/2 small.txt", "small");
    local.Write("in/skip.bin", "no");
    TransferSummary s = client.Upload(In() + "*.txt", "/up/", Options(true), 0, "");
    EXPECT_EQ(s.transferred, 2);
    EXPECT_EQ(txtest::ReadFile(Remote("up/big one.txt")), big);
    EXPECT_EQ(txtest::ReadFile(Remote("up/2 small.txt")), "small");
    EXPECT_FALSE(fs::exists(Remote("up/skip.bin")));
}

// The contents differ but the sizes are the same (1000 and 1000), so ifModified reports Unmodified
// and leaves the local file as it was. At 999 against 1000 bytes, the remote file replaces the
// local one.
TEST_P(RealServer, IfModifiedComparesSizes) {
    SetUpIn();
    PutRemote("a.txt", std::string(1000, 'r'));
    local.Write("in/a.txt", std::string(1000, 'l'));
    // A pattern without "/" names a file in the current remote folder, here "/".
    client.Download("a.txt", In(), Options(true, true), 0, "");
    EXPECT_TRUE(Has(client.events, File(FtpEvent::Unmodified, "a.txt")));
    EXPECT_EQ(local.Read("in/a.txt"), std::string(1000, 'l'));
    local.Write("in/a.txt", std::string(999, 'l'));
    TransferSummary s = client.Download("a.txt", In(), Options(true, true), 0, "");
    EXPECT_EQ(s.transferred, 1);
    EXPECT_EQ(local.Read("in/a.txt"), std::string(1000, 'r'));
    // Upload: the same size is unmodified, another size goes up.
    client.events.clear();
    local.Write("in/a.txt", std::string(1000, 'n'));
    client.Upload(In() + "a.txt", "/", Options(true, true), 0, "");
    EXPECT_TRUE(Has(client.events, File(FtpEvent::Unmodified, "a.txt")));
    local.Write("in/a.txt", std::string(1001, 'n'));
    EXPECT_EQ(client.Upload(In() + "a.txt", "/", Options(true, true), 0, "").transferred, 1);
    EXPECT_EQ(txtest::ReadFile(Remote("a.txt")), std::string(1001, 'n'));
}

TEST_P(RealServer, WithoutOverwriteAnExistingFileIsNeverReplaced) {
    SetUpIn();
    PutRemote("a.txt", "remote");
    local.Write("in/a.txt", "local, longer");
    // With overwrite off, the file is not replaced even though ifModified is set and the sizes
    // differ (6 and 13 bytes).
    client.Download("a.txt", In(), Options(false, true), 0, "");
    EXPECT_TRUE(Has(client.events, File(FtpEvent::NotOverwriting, "a.txt")));
    client.Upload(In() + "a.txt", "/", Options(false), 0, "");
    EXPECT_TRUE(Has(client.events, File(FtpEvent::NotOverwriting, "a.txt")));
    EXPECT_EQ(local.Read("in/a.txt"), "local, longer");
    EXPECT_EQ(txtest::ReadFile(Remote("a.txt")), "remote");
}

// With a limit argument of 1, a 2047-byte file passes and a 2048-byte one is TooLarge, in both
// directions. An empty file is reported as ZeroBytes and is not counted as transferred.
TEST_P(RealServer, EmptyFilesExclusionsAndTheSizeLimit) {
    SetUpIn();
    PutRemote("empty.dat", "");
    PutRemote("k2047.dat", std::string(2047, 'a'));
    PutRemote("k2048.dat", std::string(2048, 'b'));
    PutRemote("skip.dat", "x");
    local.Write("in/skip.dat", "exists here");
    // "SKIP.*" matches "skip.dat", so the exclusion pattern is matched without regard to case.
    ASSERT_TRUE(client.Excludes.Add("SKIP.*"));
    TransferSummary s = client.Download("*.dat", In(), Options(false), 1, "");
    EXPECT_TRUE(Has(client.events, File(FtpEvent::ZeroBytes, "empty.dat")));
    EXPECT_TRUE(Has(client.events, File(FtpEvent::TooLarge, "k2048.dat")));
    EXPECT_TRUE(Has(client.events, File(FtpEvent::Excluded, "skip.dat")));  // excluded wins over existing
    // Only k2047.dat counts: empty.dat, k2048.dat and skip.dat each end with an event instead of a
    // transfer.
    EXPECT_EQ(s.transferred, 1);
    EXPECT_EQ(local.Read("in/k2047.dat"), std::string(2047, 'a'));
    EXPECT_FALSE(local.Exists("in/k2048.dat"));
    // The same limit on the way up.
    client.events.clear();
    fs::create_directories(Remote("up"));
    local.Write("in/u2047.dat", std::string(2047, 'c'));
    local.Write("in/u2048.dat", std::string(2048, 'd'));
    client.Upload(In() + "u*.dat", "/up/", Options(true), 1, "");
    EXPECT_TRUE(Has(client.events, File(FtpEvent::TooLarge, "u2048.dat")));
    EXPECT_TRUE(fs::exists(Remote("up/u2047.dat")));
    EXPECT_FALSE(fs::exists(Remote("up/u2048.dat")));
}

TEST_P(RealServer, DownloadSemaphores) {
    SetUpIn();
    PutRemote("a.txt", "a");
    local.Write("lock/RUN.FLG", "");
    std::string flag = local.Path() + "/lock/RUN.FLG";
    // When the local semaphore exists, the download stops before any file event: its only event is
    // SemaphoreExists, carrying the flag path.
    client.Download("a.txt", In(), Options(true), 0, flag);
    EXPECT_EQ(client.events, (std::vector<std::string>{Status(FtpEvent::SemaphoreExists, flag)}));
    EXPECT_FALSE(local.Exists("in/a.txt"));
    fs::remove(flag);
    // With no flag present, the download creates it for its own run and removes it again at the
    // end.
    EXPECT_EQ(client.Download("a.txt", In(), Options(true), 0, flag).transferred, 1);
    EXPECT_FALSE(fs::exists(flag));  // it exists only while the download runs
    // A semaphore that cannot be created stops the line.
    client.events.clear();
    std::string impossible = local.Path() + "/no such folder/RUN.FLG";
    // A flag that cannot be created, because its folder is missing, stops the run with no transfer
    // and with SemaphoreFailed as its only event.
    EXPECT_EQ(client.Download("a.txt", In(), Options(true), 0, impossible).transferred, 0);
    EXPECT_EQ(client.events, (std::vector<std::string>{Status(FtpEvent::SemaphoreFailed, impossible)}));
}

TEST_P(RealServer, UploadSemaphores) {
    SetUpIn();
    fs::create_directories(Remote("up"));
    local.Write("in/a.txt", "a");
    PutRemote("up/RUN.FLG", "");
    // The flag is given as a Windows path, yet only its file name counts: the client looks for
    // RUN.FLG in the remote target folder "/up/".
    std::string flag = "C:\\LOCK\\RUN.FLG";
    client.Upload(In() + "*.txt", "/up/", Options(true), 0, flag);
    EXPECT_TRUE(Has(client.events, Status(FtpEvent::SemaphoreExists, flag)));
    EXPECT_FALSE(fs::exists(Remote("up/a.txt")));
    fs::remove(Remote("up/RUN.FLG"));
    EXPECT_EQ(client.Upload(In() + "*.txt", "/up/", Options(true), 0, flag).transferred, 1);
    EXPECT_TRUE(fs::exists(Remote("up/a.txt")));
    EXPECT_FALSE(fs::exists(Remote("up/RUN.FLG")));  // stored for the upload, deleted at its end
}

namespace {

// Passes one client's control connection to a server on 127.0.0.1 (its data
// channels go to the server directly). After the client's first listing
// command (LIST or MLSD) the next command it sends waits until
// `afterListing` has run: a second party can act between the listing and
// what the client does with it.
class ControlProxy {
public:
    ControlProxy(int serverPort, std::function<void()> afterListing)
        : serverPort_(serverPort), afterListing_(std::move(afterListing)) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(listen_, 1);
        socklen_t len = sizeof sa;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    // Joins first: the thread returns when either side closes, after 30 s of silence, or after 20
    // s with no client. Only then is the listening socket closed.
    ~ControlProxy() {
        thread_.join();
        close(listen_);
    }
    int Port() const { return port_; }
    // Reads an atomic, because the relay thread sets it while the test thread reads it.
    bool Triggered() const { return triggered_; }

private:
    void Run() {
        pollfd wait{listen_, POLLIN, 0};
        // With no client after 20 s, the relay gives up and the destructor's join can return.
        if (poll(&wait, 1, 20000) <= 0) return;
        int client = accept(listen_, nullptr, nullptr);
        int server = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(static_cast<uint16_t>(serverPort_));
        if (connect(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(client);
            close(server);
            return;
        }
        bool listed = false;
        std::string pending;  // client bytes not yet a whole line
        char buffer[4096];
        for (;;) {  // ends when either side closes, or after 30 s of silence
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(fds, 2, 30000) <= 0) break;
            // Server replies are copied through unchanged, chunk by chunk; only the client's side
            // is cut into lines, so that one command can be held back.
            if (fds[1].revents) {
                ssize_t n = read(server, buffer, sizeof buffer);
                if (n <= 0 || write(client, buffer, static_cast<size_t>(n)) != n) break;
            }
            if (fds[0].revents) {
                ssize_t n = read(client, buffer, sizeof buffer);
                if (n <= 0) break;
                pending.append(buffer, static_cast<size_t>(n));
                // Whole lines only. For example, from "LIST\r\nPO" the proxy forwards "LIST\r\n"
                // and keeps "PO" in `pending` until its CRLF arrives.
                for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
                    std::string line = pending.substr(0, end + 2);
                    pending.erase(0, end + 2);
                    // Checked before the listing command is seen, so the LIST or MLSD line itself
                    // passes. The callback runs on the next whole line, before that line is
                    // forwarded, and while it runs the client waits for its reply. It fires only
                    // once.
                    if (listed && !triggered_) {
                        triggered_ = true;
                        afterListing_();
                    }
                    // A prefix test: it takes effect only for lines that start with "LIST" or
                    // "MLSD".
                    if (line.rfind("LIST", 0) == 0 || line.rfind("MLSD", 0) == 0) listed = true;
                    if (write(server, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
                }
            }
        }
        close(client);
        close(server);
    }

    int serverPort_;
    std::function<void()> afterListing_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> triggered_{false};
    std::thread thread_;
};

// Lets a test act when the client reports that a file's data starts to flow.
class UploadGate : public FtpObserver {
public:
    // Called on the client's own thread, inside Upload, when a file's Uploading event arrives. If
    // it blocks, that client's transfer waits at that point.
    std::function<void()> onUploading;
    void OnStatus(FtpEvent, std::string_view, std::string_view) override {}
    void OnFileEvent(FtpEvent event, const FtpEntry&) override {
        if (event == FtpEvent::Uploading && onUploading) onUploading();
    }
    void OnProgress(double) override {}
    void OnReceived(int64_t) override {}
};

}  // namespace

// Two runs with one semaphore that list the folder at the same time: both
// find no semaphore, yet only one of them uploads. The second run lists,
// takes the semaphore and begins its upload between the first run's
// listing and what the first run does next.
TEST_P(RealServer, OfTwoRunsThatListTheFolderTogetherOnlyOneUploads) {
    SetUpIn();
    fs::create_directories(Remote("up"));
    local.Write("in/a.txt", "from the first run");
    local.Write("second/b.txt", "from the second run");
    const std::string flag = "C:\\LOCK\\RUN.FLG";

    // The second client talks to the server directly, not through the proxy, and keeps no debug
    // log.
    UploadGate gate;
    FtpClient second(gate);
    second.SetListDelay(10);
    second.SetTimeoutDelay(5);
    ASSERT_TRUE(second.Login("127.0.0.1", server.user, server.password, static_cast<uint16_t>(server.port), 1, 1));
    // secondHolds is set once the second run has reached its file; firstDone is set once the first
    // run's Upload has returned.
    std::promise<void> secondHolds, firstDone;
    std::shared_future<void> firstDoneFuture = firstDone.get_future().share();
    bool secondReachedItsFile = false;
    // The callback runs inside the second run's Upload: it signals the proxy thread, then waits up
    // to 20 s for the first run to finish, keeping the semaphore held all that time.
    gate.onUploading = [&] {
        secondReachedItsFile = true;
        secondHolds.set_value();
        (void)firstDoneFuture.wait_for(std::chrono::seconds(20));  // holds the semaphore meanwhile
    };
    TransferSummary secondSummary;
    std::thread secondRun;
    // Runs on the proxy thread right after the first run's listing: it starts the second run on a
    // thread of its own, then holds the first run's next command until the second run has its
    // semaphore and has reached its file (or 20 s have passed).
    ControlProxy proxy(server.port, [&] {
        secondRun = std::thread(
            [&] { secondSummary = second.Upload(local.Path() + "/second/*.txt", "/up/", Options(true), 0, flag); });
        (void)secondHolds.get_future().wait_for(std::chrono::seconds(20));
    });

    RecordingClient first;
    first.SetListDelay(10);
    first.SetTimeoutDelay(5);
    first.SetReplyTimeout(20);
    // Only the first client goes through the proxy, so its listing is the one that triggers the
    // second run.
    ASSERT_TRUE(first.Login("127.0.0.1", server.user, server.password, static_cast<uint16_t>(proxy.Port()), 1, 1));
    TransferSummary firstSummary = first.Upload(In() + "*.txt", "/up/", Options(true), 0, flag);
    // Releases the second run's callback; without it, the second run would wait out the full 20 s.
    firstDone.set_value();
    // The thread exists only if the proxy's callback ran, so the join is guarded.
    if (secondRun.joinable()) secondRun.join();
    first.Quit();
    first.End();
    second.Quit();
    second.End();

    ASSERT_TRUE(proxy.Triggered());
    ASSERT_TRUE(secondReachedItsFile);
    EXPECT_EQ(secondSummary.transferred, 1);
    EXPECT_EQ(firstSummary.transferred, 0);
    // The event names SemaphoreLockName("RUN.FLG"), not the flag as given to Upload.
    EXPECT_TRUE(Has(first.events, Status(FtpEvent::SemaphoreExists, SemaphoreLockName("RUN.FLG"))));
    EXPECT_FALSE(fs::exists(Remote("up/a.txt")));
    // The holder ends as it began: its file up, the semaphore and its folder gone.
    EXPECT_EQ(Tree(Remote("up")), (std::map<std::string, std::string>{{"b.txt", "from the second run"}}));
}

// deleteSource removes the source only after the transfer: the remote file after a download, and
// the local file after an upload.
TEST_P(RealServer, DeleteFollowsAConfirmedTransfer) {
    SetUpIn();
    PutRemote("d.txt", "download me");
    TransferSummary s = client.Download("d.txt", In(), Options(true, false, true), 0, "");
    EXPECT_EQ(s.transferred, 1);
    EXPECT_EQ(local.Read("in/d.txt"), "download me");
    EXPECT_FALSE(fs::exists(Remote("d.txt")));
    local.Write("in/u.txt", "upload me");
    s = client.Upload(In() + "u.txt", "/", Options(true, false, true), 0, "");
    EXPECT_EQ(s.transferred, 1);
    EXPECT_EQ(txtest::ReadFile(Remote("u.txt")), "upload me");
    EXPECT_FALSE(local.Exists("in/u.txt"));
}

TEST_P(RealServer, AReadOnlyLocalFileIsUploadedButNotDeleted) {
    SetUpIn();
    local.Write("in/ro.txt", "read only");
    // 0444 makes the local file read-only before an upload that is asked to delete its source.
    ASSERT_EQ(chmod((In() + "ro.txt").c_str(), 0444), 0);
    TransferSummary s = client.Upload(In() + "ro.txt", "/", Options(true, false, true), 0, "");
    EXPECT_EQ(s.transferred, 1);
    EXPECT_EQ(txtest::ReadFile(Remote("ro.txt")), "read only");
    EXPECT_TRUE(local.Exists("in/ro.txt"));
    // The file still counts as transferred; the failed delete is reported as a separate
    // LocalDeleteFailed event.
    EXPECT_TRUE(Has(client.events, File(FtpEvent::LocalDeleteFailed, "ro.txt")));
}

TEST_P(RealServer, ADownloadNeverReplacesAReadOnlyTarget) {
    SetUpIn();
    PutRemote("ro.txt", "new content");
    local.Write("in/ro.txt", "keep");
    ASSERT_EQ(chmod((In() + "ro.txt").c_str(), 0444), 0);
    // Overwrite is on, yet a read-only target counts as failed and keeps its content, with
    // DownloadFailed as the last event.
    EXPECT_EQ(client.Download("ro.txt", In(), Options(true), 0, "").failed, 1);
    EXPECT_EQ(local.Read("in/ro.txt"), "keep");
    EXPECT_EQ(client.events.back(), File(FtpEvent::DownloadFailed, "ro.txt"));
}

TEST_P(RealServer, TreesThreeLevelsDeepBothWays) {
    local.Write("site/index.html", Bytes(5000, 4));
    local.Write("site/a/one.txt", "one");
    local.Write("site/a/b/two words.txt", Bytes(70000, 5));
    local.Write("site/a/b/c/three.bin", Bytes(200000, 6));
    fs::create_directories(local.Path() + "/site/empty");
    TransferSummary up = client.Upload(local.Path() + "/site", "/www/", Options(true, false, false, true), 0, "");
    // Four files are counted; the folders, site/empty included, are not. The tree comparison still
    // requires them on the server.
    EXPECT_EQ(up.transferred, 4);
    EXPECT_EQ(up.failed, 0);
    EXPECT_EQ(Tree(Remote("www")), Tree(local.Path() + "/site"));

    fs::create_directories(local.Path() + "/back");
    TransferSummary down =
        client.Download("/www/*", local.Path() + "/back/", Options(true, false, false, true), 0, "");
    EXPECT_EQ(down.transferred, 4);
    EXPECT_EQ(Tree(local.Path() + "/back"), Tree(local.Path() + "/site"));

    // A pattern without "/" works in the current remote folder.
    ASSERT_TRUE(client.ChangeDir("/www/a"));
    fs::create_directories(local.Path() + "/here");
    down = client.Download("*", local.Path() + "/here/", Options(true, false, false, true), 0, "");
    // From /www/a, "*" takes one.txt, b/two words.txt and b/c/three.bin: three files, rebuilt with
    // their folders below "here".
    EXPECT_EQ(down.transferred, 3);
    EXPECT_EQ(Tree(local.Path() + "/here"), Tree(local.Path() + "/site/a"));
}

TEST_P(RealServer, ATreeDeeperThan64LevelsStopsThereWithOneEvent) {
    std::string rel = "deep";
    // 66 nested folders "d", each holding an f.txt that contains its level number.
    for (int level = 1; level <= 66; ++level) {
        rel += "/d";
        local.Write(rel + "/f.txt", std::to_string(level));
    }
    TransferSummary up = client.Upload(local.Path() + "/deep", "/deep/", Options(true, false, false, true), 0, "");
    // Levels 1 to 64 go up. TreeTooDeep is counted by prefix below, because the event carries text
    // after its number.
    EXPECT_EQ(up.transferred, 64);  // the files of levels 1 to 64
    EXPECT_EQ(up.failed, 0);
    int tooDeep = 0;
    for (const std::string& e : client.events)
        if (e.rfind(Status(FtpEvent::TreeTooDeep), 0) == 0) ++tooDeep;
    EXPECT_EQ(tooDeep, 1);
    std::string remote = "deep";
    for (int level = 1; level <= 64; ++level) remote += "/d";
    EXPECT_EQ(txtest::ReadFile(Remote(remote + "/f.txt")), "64");
    // The 65th "d" is never created on the server.
    EXPECT_FALSE(fs::exists(Remote(remote + "/d")));
}

// The name generator returns the parameter itself, so every test runs twice under the names
// "vsftpd" and "pyftpd", and each run is skipped on its own when its server is unavailable.
INSTANTIATE_TEST_SUITE_P(Servers, RealServer, ::testing::Values("vsftpd", "pyftpd"),
                         [](const auto& info) { return info.param; });
