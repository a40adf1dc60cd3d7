// FTP assignments run by the real program against vsftpd and pyftpdlib on
// 127.0.0.1, and against scripted servers for the logins that fail.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>

#include "ftp/FtpTestKit.h"
#include "support/Nginx.h"
#include "support/Pyftpd.h"
#include "support/RunProgram.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/Text.h"
#include "support/Vsftpd.h"

namespace fs = std::filesystem;
using txtest::TempDir;

namespace {

// The files and folders below root by relative path ("dir/" for a folder), with their bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), root).string();
        out[it->is_directory() ? rel + "/" : rel] = it->is_directory() ? "" : txtest::ReadFile(it->path().string());
    }
    return out;
}

// Modification times of the files below root, to see that nothing was written again.
std::map<std::string, fs::file_time_type> Times(const std::string& root) {
    std::map<std::string, fs::file_time_type> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = e.last_write_time();
    return out;
}

// A local path as a TRANSFER line writes it: "\" separators ("/" marks the remote side).
std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Each expected line appears in lines, in this order (other lines may come between).
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    auto at = lines.begin();
    for (const std::string& line : expected) {
        auto found = std::find(at, lines.end(), line);
        if (found == lines.end()) {
            std::string all;
            for (const std::string& l : lines) all += "  " + l + "\n";
            ADD_FAILURE() << "missing, or out of order: \"" << line << "\"\nthe log:\n" << all;
            return;
        }
        at = found + 1;
    }
}

size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string Section(const std::string& name, int port, const std::string& user, const std::string& password,
                    const std::vector<std::string>& transfers, const std::string& keys = "") {
    std::string text = "[FTP]\nNAME=" + name + "\nURL=127.0.0.1\nPORT=" + std::to_string(port) + "\nUSER=" + user +
                       "\nPASSWORD=" + password + "\nLIST_DELAY=20\nTIMEOUT_DELAY=5\n" + keys;
    for (const std::string& t : transfers) text += "TRANSFER=" + t + "\n";
    return text + "[END]\n";
}

std::string VsftpdSkipReason() {
    if (txtest::VsftpdBinary().empty()) return "vsftpd is not installed";
    if (geteuid() != 0) return "vsftpd's test login needs root";
    return "";
}

// A work folder where the program runs a job of FTP sections.
class FtpJob : public ::testing::Test {
protected:
    void StartVsftpd() {
        vsftpd = std::make_unique<txtest::Vsftpd>();
        ASSERT_TRUE(vsftpd->Running()) << vsftpd->Log();
    }
    void Run(const std::string& sections) {
        work.Write("job.ini", "[MAIN]\nLOG=job.log\nDEBUG_LOG=debug.log\n[END]\n" + sections);
        logBefore = work.Read("job.log").size();
        debugBefore = work.Read("debug.log").size();
        result = txtest::RunProgram(txtest::TovalexBinary(), {"job.ini"}, work.Path(), 120);
        ASSERT_FALSE(result.timedOut);
    }
    // Job-log lines of the last run without their time stamps.
    std::vector<std::string> Log() {
        return txtest::ShortTransfers(txtest::LogTexts(work.Read("job.log").substr(logBefore)));
    }
    std::string Debug() { return work.Read("debug.log").substr(debugBefore); }
    // The password appears nowhere the program wrote.
    void ExpectPasswordHidden(const std::string& password) {
        for (const auto& [what, text] : std::map<std::string, std::string>{
                 {"job log", work.Read("job.log")}, {"debug log", work.Read("debug.log")},
                 {"standard output", result.out}, {"standard error", result.err}})
            EXPECT_EQ(text.find(password), std::string::npos) << what << ":\n" << text;
    }

    TempDir work;
    std::unique_ptr<txtest::Vsftpd> vsftpd;
    txtest::ProgramResult result;
    size_t logBefore = 0, debugBefore = 0;
};

}  // namespace

// Upload, download by pattern, a tree download and a SYNCH of two trees in
// one assignment; the second run finds everything in place.
TEST_F(FtpJob, UploadDownloadTreeAndSynchOfTwoTreesThenASecondRunMovesNothing) {
    std::string skip = VsftpdSkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    StartVsftpd();
    const std::string remote = vsftpd->Root();
    auto put = [&](const std::string& rel, const std::string& bytes) {
        fs::create_directories(fs::path(remote + "/" + rel).parent_path());
        txtest::WriteFile(remote + "/" + rel, bytes);
    };
    fs::create_directories(remote + "/up");
    put("pub/a.zip", std::string(3000, 'a'));
    put("pub/b.zip", std::string(70000, 'b'));
    put("pub/readme.txt", "not a zip");
    put("tree/top.txt", "top");
    put("tree/sub/deep.bin", std::string(200000, 'd'));
    put("tree/sub/junk.tmp", "excluded by the first line's pattern");
    put("tree/sub/deeper/x.txt", "x");
    put("sync/remote-only.txt", "from the server");
    put("sync/both.txt", "old");
    put("sync/rsub/r.txt", "remote sub");
    work.Write("out/one.txt", "one");
    work.Write("out/two.txt", "two two");
    work.Write("out/skip.tmp", "excluded");
    fs::create_directories(work / "in");
    fs::create_directories(work / "treecopy");
    work.Write("sync/local-only.txt", "from here");
    work.Write("sync/both.txt", "newer and longer");
    work.Write("sync/lsub/l.txt", "local sub");

    // Local paths relative to the job's folder, written with "\".
    const std::string job =
        Section("Full job", vsftpd->Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword,
                {"out\\*.*,/up,IFMOD|OVERWRITE|EXCLUDE=*.TMP", "/pub/*.zip,in\\,IFMOD|OVERWRITE",
                 "/tree/*.*,treecopy\\,TREE|IFMOD|OVERWRITE", "sync\\,/sync/,SYNCH|TREE"});
    Run(job);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    auto log = Log();
    ExpectInOrder(log, {"Processing task Full job", "Establishing connection", "Connection established with 127.0.0.1",
                        "Attempting to upload out\\*.*", "Data channel open", "Uploading one.txt 3 bytes ",
                        "Transfer time 00:00", "Excluded file skip.tmp", "Uploading two.txt 7 bytes ",
                        "Attempting to download /pub/*.zip", "Downloading a.zip 3000 bytes ",
                        "Downloading b.zip 70000 bytes ", "Attempting to download /tree/*.*",
                        "Excluded file junk.tmp", "Attempting to synchronize sync\\ with /sync/",
                        std::string(60, '-')});
    EXPECT_EQ(CountStarting(log, "Uploading "), 5u);    // 2 + local-only.txt, both.txt, lsub/l.txt
    EXPECT_EQ(CountStarting(log, "Downloading "), 7u);  // 2 + 3 of the tree + remote-only.txt, rsub/r.txt
    // The summary follows the last line of dashes (the first one heads the log).
    std::vector<std::string> summary(std::find(log.rbegin(), log.rend(), std::string(60, '-')).base() - 1, log.end());
    ASSERT_EQ(summary.size(), 5u);
    EXPECT_TRUE(std::regex_match(summary[1], std::regex("FTP:  Uploaded   05 average cps [0-9]+"))) << summary[1];
    EXPECT_TRUE(std::regex_match(summary[2], std::regex("FTP:  Downloaded 07 average cps [0-9]+"))) << summary[2];
    // The files passed over on purpose: both exclusions and the SYNCH's files found equal.
    const size_t skipped = CountStarting(log, "Excluded file ") + CountStarting(log, "Skipping unmodified file ");
    EXPECT_EQ(summary[3], (skipped < 10 ? "Skipped  0" : "Skipped  ") + std::to_string(skipped));
    EXPECT_TRUE(std::regex_match(summary[4], std::regex("Total time active \\d\\d:\\d\\d:\\d\\d"))) << summary[4];

    EXPECT_EQ(Tree(remote + "/up"), (std::map<std::string, std::string>{{"one.txt", "one"}, {"two.txt", "two two"}}));
    EXPECT_EQ(Tree(work / "in"), (std::map<std::string, std::string>{{"a.zip", std::string(3000, 'a')},
                                                                       {"b.zip", std::string(70000, 'b')}}));
    auto remoteTree = Tree(remote + "/tree");
    remoteTree.erase("sub/junk.tmp");
    EXPECT_EQ(Tree(work / "treecopy"), remoteTree);
    // The two sync trees are equal; a file on both sides ends as the local version.
    EXPECT_EQ(Tree(work / "sync"), Tree(remote + "/sync"));
    EXPECT_EQ(work.Read("sync/both.txt"), "newer and longer");
    EXPECT_EQ(work.Read("sync/rsub/r.txt"), "remote sub");
    EXPECT_EQ(txtest::ReadFile(remote + "/sync/lsub/l.txt"), "local sub");

    std::string debug = Debug();
    EXPECT_NE(debug.find("S PASS ****"), std::string::npos);
    EXPECT_NE(debug.find("S QUIT"), std::string::npos);
    ExpectPasswordHidden(txtest::Vsftpd::kPassword);

    // Again: everything is in place, nothing moves, nothing is written.
    auto localBefore = Times(work.Path());
    auto remoteBefore = Times(remote);
    Run(job);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    log = Log();
    EXPECT_EQ(CountStarting(log, "Uploading "), 0u);
    EXPECT_EQ(CountStarting(log, "Downloading "), 0u);
    EXPECT_EQ(CountStarting(log, "FTP:"), 0u);
    ExpectInOrder(log, {"Attempting to upload out\\*.*", "Skipping unmodified file one.txt", "Excluded file skip.tmp",
                        "Skipping unmodified file two.txt", "Attempting to download /pub/*.zip",
                        "Skipping unmodified file a.zip", "Skipping unmodified file b.zip"});
    auto localAfter = Times(work.Path());
    for (const char* own : {"job.ini", "job.log", "debug.log"}) {  // the test's and the logs
        localAfter.erase(own);
        localBefore.erase(own);
    }
    EXPECT_EQ(localAfter, localBefore);
    EXPECT_EQ(Times(remote), remoteBefore);
}

// A password the server refuses: no TRANSFER line is touched, no QUIT is
// sent, the server's reply is logged with the password masked, and the job
// ends with exit status 1.
TEST_F(FtpJob, ARefusedPasswordTouchesNoTransferLineAndSendsNoQuit) {
    const std::string password = "Wr0ng-pass";
    std::vector<std::string> heard;
    txtest::ScriptServer server([&](txtest::Peer& p) {
        p.Send("220 scripted\r\n");
        heard.push_back(ftptest::Command(p));
        p.Send("331 Password required\r\n");
        heard.push_back(ftptest::Command(p));
        p.Send("530 Login incorrect: " + password + " is not the password\r\n");
        heard.push_back("after: " + p.ReadAll());  // until the robot closes
    });
    Run(Section("Refused", server.Port(), "robot", password, {"a,/b/", "/pub/*.*,in\\"}, "RETRY_DELAY=1\n"));
    server.Join();
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(heard, (std::vector<std::string>{"USER robot", "PASS " + password, "after: "}));
    auto log = Log();
    ExpectInOrder(log, {"Processing task Refused", "Establishing connection", "Connection established with 127.0.0.1",
                        "Password error", "Server reported: 530 Login incorrect: **** is not the password",
                        std::string(60, '-')});
    EXPECT_EQ(CountStarting(log, "Attempting to"), 0u) << "a TRANSFER line was looked at";
    std::string debug = Debug();
    EXPECT_NE(debug.find("S PASS ****"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("S QUIT"), std::string::npos) << debug;
    ExpectPasswordHidden(password);
}

// vsftpd refuses a wrong password the same way.
TEST_F(FtpJob, AWrongPasswordAtVsftpdEndsTheAssignmentWithoutQuit) {
    std::string skip = VsftpdSkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    StartVsftpd();
    txtest::WriteFile(vsftpd->Root() + "/file.txt", "never fetched");
    fs::create_directories(work / "in");
    Run(Section("Wrong password", vsftpd->Port(), txtest::Vsftpd::kUser, "not-the-password", {"/file.txt,in\\"},
                "RETRY_DELAY=1\n"));
    EXPECT_EQ(result.exitCode, 1) << result.out;
    auto log = Log();
    ExpectInOrder(log, {"Processing task Wrong password", "Connection established with 127.0.0.1", "Password error"});
    EXPECT_EQ(CountStarting(log, "Attempting to"), 0u);
    EXPECT_FALSE(work.Exists("in/file.txt"));
    std::string debug = Debug();
    EXPECT_EQ(debug.find("S QUIT"), std::string::npos) << debug;
    EXPECT_EQ(debug.find("S PWD"), std::string::npos) << debug;
    ExpectPasswordHidden("not-the-password");
}

// A port nothing listens on, RETRY=2 and RETRY_DELAY=1: two tries, then
// the assignment ends without a TRANSFER line, and the next one still runs.
TEST_F(FtpJob, ARefusedPortIsTriedRetryTimesThenTheNextAssignmentRuns) {
    int closed = txtest::ClosedPort();
    std::vector<std::string> heard;
    txtest::ScriptServer server([&](txtest::Peer& p) {
        p.Send("220 scripted\r\n");
        heard.push_back(ftptest::Command(p));
        p.Send("530 Not this user\r\n");
        heard.push_back(ftptest::Command(p));
    });
    Run(Section("Nobody home", closed, "robot", "pw-one", {"a,/b/"}, "RETRY=2\nRETRY_DELAY=1\n") +
        Section("Next", server.Port(), "robot2", "pw-two", {"a,/b/"}, "RETRY_DELAY=1\n"));
    server.Join();
    EXPECT_EQ(result.exitCode, 1) << result.out;
    auto log = Log();
    ExpectInOrder(log, {"Processing task Nobody home", "Establishing connection",
                        "Unable to establish connection with 127.0.0.1", "Establishing connection (try 2)",
                        "Unable to establish connection with 127.0.0.1", "Processing task Next", "Not logged in",
                        std::string(60, '-')});
    EXPECT_EQ(CountStarting(log, "Establishing connection (try 3)"), 0u);
    EXPECT_EQ(CountStarting(log, "Attempting to"), 0u);
    EXPECT_EQ(heard, (std::vector<std::string>{"USER robot2", ""})) << "no PASS and no QUIT after a 530 to USER";
    EXPECT_EQ(Debug().find("S QUIT"), std::string::npos);
}

// A login that fails says why on standard error, where a scheduler looks:
// the server's last reply (the password masked), or why there was none.
TEST_F(FtpJob, AFailedLoginTellsTheServersReasonOnStandardError) {
    const std::string password = "S3cret-pw";
    struct Case {
        const char* what;
        std::function<void(txtest::Peer&)> server;  // null: nothing listens
        std::string error;
    } cases[] = {
        {"a refused password",
         [&](txtest::Peer& p) {
             p.Send("220 scripted\r\n");
             (void)ftptest::Command(p);
             p.Send("331 Password required\r\n");
             (void)ftptest::Command(p);
             p.Send("530 Login incorrect: " + password + " is not the password\r\n");
             (void)p.ReadAll();
         },
         "Error: Login unsuccessful with 127.0.0.1: 530 Login incorrect: **** is not the password\n"},
        {"a refused user",
         [](txtest::Peer& p) {
             p.Send("220 scripted\r\n");
             (void)ftptest::Command(p);
             p.Send("530 Not this user\r\n");
             (void)p.ReadAll();
         },
         "Error: Login unsuccessful with 127.0.0.1: 530 Not this user\n"},
        {"a busy server",
         [](txtest::Peer& p) { p.Send("421 Too many connections (8) from this IP\r\n"); },
         "Error: Login unsuccessful with 127.0.0.1: 421 Too many connections (8) from this IP\n"},
        {"nothing listening", nullptr, "Error: Login unsuccessful with 127.0.0.1: no connection (connection refused)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<txtest::ScriptServer> server;
        if (c.server) server = std::make_unique<txtest::ScriptServer>(c.server);
        const int port = server ? server->Port() : txtest::ClosedPort();
        Run(Section("Refused", port, "robot", password, {"/pub/*.*,in\\"}, "RETRY_DELAY=1\n"));
        if (server) server->Join();
        EXPECT_EQ(result.exitCode, 1) << result.out;
        std::string errors;  // the job file's own warnings (its mode) left aside
        for (const std::string& line : txtest::Lines(result.err))
            if (line.rfind("Error: ", 0) == 0) errors += line + "\n";
        EXPECT_EQ(errors, c.error) << result.err;
        ExpectPasswordHidden(password);
    }
}

// The rules of TRANSFER lines, against pyftpdlib, with absolute local paths
// written with "\\": MAXSIZE= and EXCLUDE= hold for the later lines, an
// empty line ends the list.
TEST_F(FtpJob, SizeLimitAndExclusionsCarryOverAndAnEmptyLineEndsTheList) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "pyftpdlib is not installed for /usr/bin/python3";
    txtest::Pyftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    fs::create_directories(server.Root() + "/pub");
    txtest::WriteFile(server.Root() + "/pub/small.txt", std::string(1024, 's'));  // 1 KB: within MAXSIZE=1
    txtest::WriteFile(server.Root() + "/pub/big.txt", std::string(2048, 'b'));    // 2 KB: too large
    txtest::WriteFile(server.Root() + "/pub/old.bak", "backup");
    for (const char* d : {"in1", "in2", "in3"}) fs::create_directories(work / d);
    const std::string local = Backslashed(work.Path());
    Run(Section("Rules", server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword,
                {"/pub/*.*," + local + "\\in1\\,OVERWRITE|MAXSIZE=1|EXCLUDE=*.BAK",
                 "/pub/*.*," + local + "\\in2,OVERWRITE", "", "/pub/*.*," + local + "\\in3\\,OVERWRITE"}));
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // The line after the empty one is told before the job runs, and not run.
    EXPECT_NE(result.err.find("job.ini:16: warning: [FTP] TRANSFER: not run: the empty TRANSFER= of line 15 ends the list"),
              std::string::npos)
        << result.err;
    auto log = Log();
    // The files of a folder come in the order the server lists them (MLSD's is not sorted).
    ExpectInOrder(log, {"Attempting to download /pub/*.*", "Attempting to download /pub/*.*", std::string(60, '-'),
                        "Skipped  04"});
    auto secondLine = std::find(std::next(std::find(log.begin(), log.end(), "Attempting to download /pub/*.*")),
                                log.end(), "Attempting to download /pub/*.*");
    for (const auto& [from, to] : {std::pair(log.begin(), secondLine), std::pair(secondLine, log.end())}) {
        std::vector<std::string> part(from, to);
        for (const char* line : {"Skipping large file big.txt;2048", "Excluded file old.bak", "Downloading small.txt 1024 bytes "})
            EXPECT_EQ(std::count(part.begin(), part.end(), line), 1) << line;
    }
    EXPECT_EQ(CountStarting(log, "Attempting to download"), 2u) << "the line after the empty one ran";
    EXPECT_EQ(Tree(work / "in1"), (std::map<std::string, std::string>{{"small.txt", std::string(1024, 's')}}));
    EXPECT_EQ(Tree(work / "in2"), Tree(work / "in1"));
    EXPECT_TRUE(Tree(work / "in3").empty());
    EXPECT_NE(Debug().find("S QUIT"), std::string::npos);
    ExpectPasswordHidden(txtest::Pyftpd::kPassword);
}

// An empty piece of an EXCLUDE list excludes nothing.
TEST_F(FtpJob, EmptyExclusionPiecesAreIgnored) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "pyftpdlib is not installed for /usr/bin/python3";
    txtest::Pyftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    fs::create_directories(server.Root() + "/pub");
    txtest::WriteFile(server.Root() + "/pub/a.txt", "a");
    txtest::WriteFile(server.Root() + "/pub/old.bak", "backup");
    fs::create_directories(work / "in");
    Run(Section("Empty pieces", server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword,
                {"/pub/*.*," + Backslashed(work / "in") + "\\,OVERWRITE|EXCLUDE=;*.BAK;;"}));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(Tree(work / "in"), (std::map<std::string, std::string>{{"a.txt", "a"}}));
    EXPECT_EQ(CountStarting(Log(), "Excluded file old.bak"), 1u);
}

// TRANSFER lines that cannot be carried out as written are found before
// anything moves: the job does not run, and standard error names the line.
TEST_F(FtpJob, TransferLinesThatCannotBeCarriedOutStopTheJobBeforeItStarts) {
    const int closed = txtest::ClosedPort();  // a job that ran would log its attempts to connect
    fs::create_directories(work / "in");
    struct Case {
        std::string line;
        std::string error;  // the line standard error gives
    } cases[] = {
        {"/pub/*.zip,pub", "error encountered in INI file on line 14 of job.ini: [FTP] TRANSFER: no direction"},
        {"/pub/*.zip,in\\,IFMOD| TREE", "[FTP] TRANSFER: unknown option \" TREE\" (a blank after \"|\" belongs to the word: write TREE)"},
        {"/pub/*.zip,in\\,OVERWRTE", "unknown option \"OVERWRTE\" (did you mean OVERWRITE?)"},
        {"/pub/*.zip,in\\,MAXSIZE=10M", "\"MAXSIZE=10M\": a size in KB is expected"},
        // The download written with "/" on the local side.
        {"/pub/*.zip," + work.Path() + "/in/", "the local folder \"/pub/\" does not exist"},
    };
    for (const Case& c : cases) {
        Run(Section("Faulty", closed, "robot", "pw", {"/pub/a.zip,in\\", c.line}));
        EXPECT_EQ(result.exitCode, 2) << c.line;
        EXPECT_NE(result.err.find(c.error), std::string::npos) << c.line << "\n" << result.err;
        EXPECT_EQ(work.Read("job.log").size(), logBefore) << "a job that does not run writes no log line";
    }
}

// SYNCH of two single files: the local one goes up into the remote file's
// folder, then the remote one comes down into the local file's folder.
TEST_F(FtpJob, SynchOfTwoFilesAndAnUploadIntoAFolderThatHoldsTheDownloads) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "pyftpdlib is not installed for /usr/bin/python3";
    txtest::Pyftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    fs::create_directories(server.Root() + "/data");
    txtest::WriteFile(server.Root() + "/data/report.txt", "remote report, longer");
    work.Write("data/report.txt", "local report");
    const std::string local = Backslashed(work.Path());
    Run(Section("Two files", server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword,
                {local + "\\data\\report.txt,/data/report.txt,SYNCH"}));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    ExpectInOrder(Log(), {"Attempting to synchronize " + local + "\\data\\report.txt with /data/report.txt",
                          "Uploading report.txt 12 bytes "});
    // The upload ran first: both sides hold the local version.
    EXPECT_EQ(txtest::ReadFile(server.Root() + "/data/report.txt"), "local report");
    EXPECT_EQ(work.Read("data/report.txt"), "local report");
}

// A SYNCH of two trees with a server that lists with MLSD (exact times):
// each half's fresh copies are newer than their sources, yet the second run
// moves nothing, as the halves compare sizes.
TEST_F(FtpJob, ASynchWithExactTimesSettlesInOneRun) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "pyftpdlib is not installed for /usr/bin/python3";
    txtest::Pyftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    fs::create_directories(server.Root() + "/sync/rsub");
    txtest::WriteFile(server.Root() + "/sync/remote-only.txt", "from the server");
    txtest::WriteFile(server.Root() + "/sync/rsub/r.txt", "remote sub");
    // Made an hour ago: the copies this run makes are clearly newer.
    for (const char* made : {"/sync/remote-only.txt", "/sync/rsub/r.txt"})
        fs::last_write_time(server.Root() + made, fs::file_time_type::clock::now() - std::chrono::hours(1));
    work.Write("sync/local-only.txt", "from here");
    work.Write("sync/lsub/l.txt", "local sub");
    const std::string job = Section("Both ways", server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword,
                                    {"sync\\,/sync/,SYNCH|TREE|IFMOD"});
    Run(job);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(CountStarting(Log(), "Uploading "), 0u);
    EXPECT_EQ(Tree(work / "sync"), Tree(server.Root() + "/sync"));
    for (int again = 0; again < 2; ++again) {
        Run(job);
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(CountStarting(Log(), "Uploading "), 0u) << "run " << again + 2;
        EXPECT_EQ(CountStarting(Log(), "Downloading "), 0u) << "run " << again + 2;
    }
}

// One job with an [HTTP] and an [FTP] assignment: both run, HTTP first, and
// the summary counts each.
TEST_F(FtpJob, AJobWithHttpAndFtpAssignmentsRunsBoth) {
    std::string skip = VsftpdSkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    if (txtest::NginxBinary().empty()) GTEST_SKIP() << "nginx is not installed";
    TempDir site;
    site.Write("index.html", "<html><body><img src=\"logo.gif\"></body></html>");
    site.Write("logo.gif", "GIF89a");
    txtest::Nginx nginx(site.Path());
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    StartVsftpd();
    txtest::WriteFile(vsftpd->Root() + "/notes.txt", "ftp notes");
    work.Write("outbox/report.txt", "nightly report");
    fs::create_directories(work / "inbox");
    Run("[HTTP]\nNAME=Site\nURL=http://127.0.0.1/index.html\nLOCATION=mirror\nLEVEL=1\nPORT=" +
        std::to_string(nginx.Port()) + "\n[END]\n" +
        Section("Files", vsftpd->Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword,
                {"notes.txt,inbox\\,IFMOD", "outbox\\report.txt,/,IFMOD"}));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(work.Read("mirror/logo.gif"), "GIF89a");
    EXPECT_EQ(work.Read("inbox/notes.txt"), "ftp notes");
    EXPECT_EQ(txtest::ReadFile(vsftpd->Root() + "/report.txt"), "nightly report");
    auto log = Log();
    // HTTP assignments run before FTP ones.
    ExpectInOrder(log, {"Processing task Site", "Processing task Files", "Attempting to download notes.txt",
                        "Attempting to upload outbox\\report.txt", std::string(60, '-')});
    EXPECT_EQ(CountStarting(log, "FTP:  Uploaded   01 average cps "), 1u);
    EXPECT_EQ(CountStarting(log, "FTP:  Downloaded 01 average cps "), 1u);
    EXPECT_EQ(CountStarting(log, "HTTP: Downloaded 02 average cps "), 1u);
}

// vsftpd demanding TLS: without FTPS the login is refused and the job log
// says why and how to ask for TLS; with FTPS=YES the files move.
TEST_F(FtpJob, FtpsIsAskedForByTheJobAndARefusalSaysHow) {
    std::string skip = VsftpdSkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    txtest::TestCertificates certificates;
    ASSERT_TRUE(certificates.Ready()) << certificates.Log();
    using Cert = txtest::TestCertificates::Server;
    vsftpd = std::make_unique<txtest::Vsftpd>(
        txtest::VsftpdOptions{false, certificates.CertificateFile(Cert::Localhost), certificates.KeyFile(Cert::Localhost)});
    ASSERT_TRUE(vsftpd->Running()) << vsftpd->Log();
    txtest::WriteFile(vsftpd->Root() + "/pub/notes.txt", "secured notes");
    work.Write("out/up.txt", "secured upload");
    fs::create_directories(work / "in");
    txtest::TrustedCaScope trust(certificates.CaFile(), certificates.EmptyFolder());
    const std::vector<std::string> lines = {"/pub/notes.txt,in\\,OVERWRITE", "out\\up.txt,/pub/,OVERWRITE"};

    Run(Section("Plain", vsftpd->Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword, lines, "RETRY_DELAY=1\n"));
    EXPECT_EQ(result.exitCode, 1) << result.out;
    ExpectInOrder(Log(), {"Not logged in", "Server reported: 530 Non-anonymous sessions must use encryption.",
                          "The server asks for an encrypted connection: set FTPS=YES in this [FTP] section"});
    EXPECT_FALSE(work.Exists("in/notes.txt"));

    Run(Section("Secured", vsftpd->Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword, lines, "FTPS=YES\n"));
    EXPECT_EQ(result.exitCode, 0) << result.out << "\n" << Debug();
    EXPECT_EQ(work.Read("in/notes.txt"), "secured notes");
    EXPECT_EQ(txtest::ReadFile(vsftpd->Root() + "/pub/up.txt"), "secured upload");
    EXPECT_EQ(CountStarting(Log(), "The server asks for an encrypted connection"), 0u);
    ExpectPasswordHidden(txtest::Vsftpd::kPassword);
}

// URL=[::1] and URL=::1 reach vsftpd on the IPv6 loopback.
TEST_F(FtpJob, AnIpv6AddressInTheUrlKey) {
    std::string skip = VsftpdSkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    vsftpd = std::make_unique<txtest::Vsftpd>(txtest::VsftpdOptions{true, "", ""});
    ASSERT_TRUE(vsftpd->Running()) << vsftpd->Log();
    txtest::WriteFile(vsftpd->Root() + "/a.txt", "six");
    fs::create_directories(work / "in1");
    fs::create_directories(work / "in2");
    auto section = [&](const std::string& url, const std::string& folder) {
        std::string text = Section("v6 " + url, vsftpd->Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword,
                                   {"a.txt," + folder + "\\"});
        return std::regex_replace(text, std::regex("URL=127\\.0\\.0\\.1"), "URL=" + url);
    };
    Run(section("[::1]", "in1") + section("::1", "in2"));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(work.Read("in1/a.txt"), "six");
    EXPECT_EQ(work.Read("in2/a.txt"), "six");
    ExpectInOrder(Log(), {"Connection established with [::1]", "Connection established with ::1"});
}

// The exit status comes from what the transfers did: a download from a
// listing the robot cannot read fails; an upload that cannot see whether it
// would replace a file fails; a tree whose empty folder is answered "550
// No files found" comes down whole and the job ends with 0.
TEST_F(FtpJob, TheExitStatusFollowsWhatTheTransfersDid) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "pyftpdlib is not installed for /usr/bin/python3";
    fs::create_directories(work / "in");
    work.Write("out/a.txt", "local");
    {
        txtest::Pyftpd server(txtest::PyftpdKind::Unreadable);
        ASSERT_TRUE(server.Running()) << server.Log();
        txtest::WriteFile(server.Root() + "/pub/a.txt", "remote");
        Run(Section("Unreadable", server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword, {"/pub/*.txt,in\\"}));
        EXPECT_EQ(result.exitCode, 1) << result.out;
        auto log = Log();
        ExpectInOrder(log, {"Unable to read the remote directory: 1 lines in a form this robot does not know"});
        EXPECT_EQ(CountStarting(log, "Unable to find file"), 0u);
    }
    {
        txtest::Pyftpd server(txtest::PyftpdKind::NoListing);
        ASSERT_TRUE(server.Running()) << server.Log();
        txtest::WriteFile(server.Root() + "/a.txt", "remote");
        Run(Section("Unlistable", server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword, {"out\\a.txt,/"}));
        EXPECT_EQ(result.exitCode, 1) << result.out;
        ExpectInOrder(Log(), {"Upload failed, a.txt not transferred", "Unable to read the remote directory"});
        EXPECT_EQ(txtest::ReadFile(server.Root() + "/a.txt"), "remote");
    }
    {
        txtest::Pyftpd server(txtest::PyftpdKind::DosEmpty550);
        ASSERT_TRUE(server.Running()) << server.Log();
        txtest::WriteFile(server.Root() + "/site/index.html", "index");
        fs::create_directories(server.Root() + "/site/empty");
        Run(Section("Empty folder", server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword,
                    {"/site/*,in\\,TREE|OVERWRITE"}));
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(work.Read("in/index.html"), "index");
        EXPECT_TRUE(fs::is_directory(work / "in/empty"));
    }
}

// A control connection lost in the middle of a file: the file and the one
// after it fail, and "Connection interrupted" is said once.
TEST_F(FtpJob, ALostConnectionIsReportedOnce) {
    ftptest::DataListener data;
    auto line = [](const std::string& name) {
        return "-rw-r--r--    1 0  0  1000 Dec 13 21:22 " + name + "\r\n";
    };
    txtest::ScriptServer server([&](txtest::Peer& p) {
        ftptest::GreetAndLogin(p);
        ftptest::Command(p);  // PWD
        p.Send("257 \"/\" is the current directory\r\n");
        EXPECT_EQ(ftptest::Command(p), "PASV");
        p.Send(data.Reply227());
        txtest::Peer listing = data.Accept();
        EXPECT_EQ(ftptest::Command(p), "LIST");
        p.Send("150 Here comes the directory listing.\r\n");
        listing.Send(line("a.txt") + line("b.txt"));
        listing.Close();
        p.Send("226 Directory send OK.\r\n");
        EXPECT_EQ(ftptest::Command(p), "TYPE I");
        p.Send("200 Switching to Binary mode.\r\n");
        EXPECT_EQ(ftptest::Command(p), "PASV");
        p.Send(data.Reply227());
        txtest::Peer file = data.Accept();
        EXPECT_EQ(ftptest::Command(p), "RETR a.txt");
        p.Send("150 Opening BINARY mode data connection.\r\n");
        file.Send(std::string(100, 'a'));
        p.Close();
        file.Close();
    });
    fs::create_directories(work / "in");
    Run(Section("Lost", server.Port(), "robot", "pw", {"*.txt,in\\,OVERWRITE", "*.txt,in\\,OVERWRITE"}));
    server.Join();
    EXPECT_EQ(result.exitCode, 1) << result.out;
    auto log = Log();
    ExpectInOrder(log, {"Download failed, a.txt not transferred", "Connection interrupted"});
    EXPECT_EQ(CountStarting(log, "Connection interrupted"), 1u);
    EXPECT_FALSE(work.Exists("in/a.txt"));
}

// A TREE upload walks the local tree without following links out of it: a
// link to a file inside goes up as that file; links to folders (the tree
// itself, its parents, a folder elsewhere) are not entered, and a link to a
// file elsewhere is not read; with DELETE nothing outside is deleted.
// Everything the links reach lies in one throw-away folder, so even a
// robot that followed them could only touch that.
TEST_F(FtpJob, ATreeUploadStaysInsideItsFolder) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "pyftpdlib is not installed for /usr/bin/python3";
    txtest::Pyftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    TempDir world;  // world/outside, world/job/site: "up -> ../.." is world
    world.Write("outside/secret/id_key", "private");
    world.Write("outside/note.txt", "outside note");
    world.Write("job/beside.txt", "beside the tree");
    world.Write("job/site/index.html", "index");
    world.Write("job/site/sub/a.txt", "inside a");
    const std::string site = world / "job/site";
    fs::create_directory_symlink(".", site + "/loop");
    fs::create_directory_symlink("../..", site + "/up");
    fs::create_directory_symlink(world / "outside/secret", site + "/keys");
    fs::create_symlink("sub/a.txt", site + "/link.txt");
    fs::create_symlink(world / "outside/note.txt", site + "/note.txt");
    Run(Section("Links", server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword,
                {Backslashed(site) + "\\,/www/,TREE|OVERWRITE|DELETE"}));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    std::map<std::string, std::string> expected = {
        {"index.html", "index"}, {"link.txt", "inside a"}, {"sub/", ""}, {"sub/a.txt", "inside a"}};
    EXPECT_EQ(Tree(server.Root() + "/www"), expected);
    auto log = Log();
    for (const char* name : {"loop", "up", "keys", "note.txt"})
        EXPECT_EQ(CountStarting(log, "Not following the symbolic link " + Backslashed(site) + "\\" + name), 1u) << name;
    EXPECT_EQ(world.Read("outside/secret/id_key"), "private");
    EXPECT_EQ(world.Read("outside/note.txt"), "outside note");
    EXPECT_EQ(world.Read("job/beside.txt"), "beside the tree");
    EXPECT_FALSE(world.Exists("job/site/index.html"));  // uploaded, then deleted
    EXPECT_FALSE(world.Exists("job/site/sub/a.txt"));
}

// The password is masked where it stands as a word in what the server says,
// and in the PASS line; the user name, the task's name and paths that hold
// the same letters are written as they are.
TEST_F(FtpJob, ThePasswordIsMaskedAsAWordNotInNamesAndPaths) {
    std::vector<std::string> heard;
    txtest::ScriptServer server([&](txtest::Peer& p) {
        p.Send("220 scripted\r\n");
        heard.push_back(ftptest::Command(p));
        p.Send("331 Password required\r\n");
        heard.push_back(ftptest::Command(p));
        p.Send("230 Logged in with robot\r\n");
        ftptest::Command(p);  // FEAT
        p.Send(ftptest::kFeatures);
        ftptest::Command(p);  // PWD
        p.Send("257 \"/\" is the current directory\r\n");
        heard.push_back(ftptest::Command(p));
        p.Send("550 /robot/pub: No such file or directory.\r\n");
        ftptest::Command(p);  // PWD, after the refused CWD
        p.Send("257 \"/\" is the current directory\r\n");
        ftptest::Command(p);  // QUIT
    });
    fs::create_directories(work / "in");
    Run(Section("robot mirror of pub", server.Port(), "robot", "robot", {"/robot/pub/*.*,in\\"}));
    server.Join();
    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(heard, (std::vector<std::string>{"USER robot", "PASS robot", "CWD /robot/pub"}));
    ExpectInOrder(Log(), {"Processing task robot mirror of pub", "Attempting to download /robot/pub/*.*",
                          "Unable to change working directory",
                          "Server reported: 550 /robot/pub: No such file or directory."});
    std::string debug = Debug();
    for (const char* line : {"S USER robot\n", "S PASS ****\n", "R 230 Logged in with ****\n", "S CWD /robot/pub\n",
                                    "R 550 /robot/pub: No such file or directory.\n"})
        EXPECT_NE(debug.find(line), std::string::npos) << line << "\n" << debug;
    EXPECT_EQ(debug.find("PASS robot"), std::string::npos) << debug;
}

// A listing's size is a hint: a LIST that states 100 bytes more than each
// file has, and a file that shrinks between the LIST and the RETR, both give
// the files whole as the server sent and confirmed them, and exit 0.
TEST_F(FtpJob, AListedSizeDoesNotJudgeAFinishedDownload) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "pyftpdlib is not installed for /usr/bin/python3";
    std::string a(3111, 'a'), b(150, 'b');
    for (int i = 0; i < 3111; ++i) a[static_cast<std::size_t>(i)] = static_cast<char>('a' + i % 26);
    struct Case {
        txtest::PyftpdKind kind;
        const char* name;
        std::string expectA, expectB;
    } cases[] = {
        {txtest::PyftpdKind::ListSizesPlus100, "Lying list", a, b},
        {txtest::PyftpdKind::ShrinkOnRetr, "Shrinking files", a.substr(0, 3011), b.substr(0, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        txtest::Pyftpd server(c.kind);
        ASSERT_TRUE(server.Running()) << server.Log();
        txtest::WriteFile(server.Root() + "/pub/a.txt", a);
        txtest::WriteFile(server.Root() + "/pub/b.txt", b);
        fs::remove_all(work / "in");
        fs::create_directories(work / "in");
        Run(Section(c.name, server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword, {"/pub/*.txt,in\\"}));
        EXPECT_EQ(result.exitCode, 0) << result.out << "\n" << Debug();
        EXPECT_TRUE(work.Read("in/a.txt") == c.expectA) << work.Read("in/a.txt").size();
        EXPECT_TRUE(work.Read("in/b.txt") == c.expectB) << work.Read("in/b.txt").size();
        auto log = Log();
        EXPECT_EQ(CountStarting(log, "Download failed"), 0u);
        EXPECT_EQ(CountStarting(log, "Transfer time"), 2u);
    }
}

// A TREE download from a folder that holds links: a link to a folder is not
// followed (said once for each such link, not a failure), a link to a file
// comes down as that file. vsftpd lists links as "lrwxrwxrwx ... name ->
// target" and does not say where they lead.
TEST_F(FtpJob, ATreeDownloadDoesNotFollowLinksToFolders) {
    std::string skip = VsftpdSkipReason();
    if (!skip.empty()) GTEST_SKIP() << skip;
    StartVsftpd();
    const std::string tree = vsftpd->Root() + "/pub/tree";
    txtest::WriteFile(tree + "/index.txt", "index");
    txtest::WriteFile(tree + "/sub/a.txt", "inside a");
    fs::create_directory_symlink("sub", tree + "/docs");
    fs::create_directory_symlink("..", tree + "/up");
    fs::create_directory_symlink(".", tree + "/sub/loop");
    fs::create_symlink("index.txt", tree + "/same.txt");
    fs::create_directories(work / "in");
    Run(Section("Links", vsftpd->Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword,
                {"/pub/tree/*,in\\,TREE|OVERWRITE"}));
    EXPECT_EQ(result.exitCode, 0) << result.out << "\n" << Debug();
    std::map<std::string, std::string> expected = {
        {"index.txt", "index"}, {"same.txt", "index"}, {"sub/", ""}, {"sub/a.txt", "inside a"}};
    EXPECT_EQ(Tree(work / "in"), expected);
    auto log = Log();
    for (const char* link : {"/pub/tree/docs", "/pub/tree/up", "/pub/tree/sub/loop"})
        EXPECT_EQ(CountStarting(log, std::string("Not following the symbolic link ") + link), 1u) << link;
    EXPECT_EQ(CountStarting(log, "Download failed"), 0u);
    EXPECT_EQ(CountStarting(log, "Server reported: 550"), 0u);

    // A folder named relative to the login folder: the probe of a link comes
    // back to the folder itself, not to a folder of that name below the
    // link's target, and the rest of the folder is still downloaded.
    fs::create_directories(work / "flat");
    Run(Section("Relative", vsftpd->Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword,
                {"pub/tree/*,flat\\,OVERWRITE"}));
    EXPECT_EQ(result.exitCode, 0) << result.out << "\n" << Debug();
    expected = {{"index.txt", "index"}, {"same.txt", "index"}};
    EXPECT_EQ(Tree(work / "flat"), expected);
}

// A stop signal in the middle of an upload: the robot ends the data, waits
// for the server's verdict and deletes what it left under the temporary
// name before the run ends by the signal. A server that answers nothing
// more holds the end only for the grace of the tidying.
TEST_F(FtpJob, AStopSignalDuringAnUploadRemovesItsTemporaryFile) {
    for (bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "the server answers" : "the server answers nothing more");
        ftptest::DataListener data;
        std::promise<void> receiving;
        std::vector<std::string> after;  // the commands after the cut upload
        const std::string temporary = tx::TemporaryNameFor("big.bin");
        txtest::ScriptServer server([&](txtest::Peer& p) {
            ftptest::GreetAndLogin(p);
            EXPECT_EQ(ftptest::Command(p), "PWD");
            p.Send("257 \"/\" is the current directory\r\n");
            EXPECT_EQ(ftptest::Command(p), "CWD /");
            p.Send("250 ok\r\n");
            EXPECT_EQ(ftptest::Command(p), "TYPE I");
            p.Send("200 ok\r\n");
            EXPECT_EQ(ftptest::Command(p), "PASV");
            p.Send(data.Reply227());
            txtest::Peer channel = data.Accept();
            EXPECT_EQ(ftptest::Command(p), "STOR " + temporary);
            p.Send("150 Ok to send data.\r\n");
            char first[1024];
            EXPECT_GT(recv(channel.fd(), first, sizeof first, MSG_WAITALL), 0);
            receiving.set_value();  // then reads no more until the robot ends the data
            for (char bytes[65536];;) {  // then all it sent, up to its end (at most 10 s of silence)
                pollfd ready{channel.fd(), POLLIN, 0};
                if (poll(&ready, 1, 10000) <= 0 || recv(channel.fd(), bytes, sizeof bytes, 0) <= 0) break;
            }
            channel.Close();
            if (answers) p.Send("226 Transfer complete.\r\n");
            for (std::string c; !(c = ftptest::Command(p)).empty();) {
                if (c == "QUIT") continue;  // the job's end may come before the signal's
                after.push_back(c);
                if (answers) p.Send(c.rfind("DELE", 0) == 0 ? "250 Deleted.\r\n" : "221 Bye.\r\n");
            }
        });
        work.Write("big.bin", std::string(32 << 20, 'b'));
        work.Write("job.ini", "[MAIN]\nLOG=job.log\nDEBUG_LOG=debug.log\n[END]\n" +
                                  Section("Stop", server.Port(), "robot", "pw", {"big.bin,/,OVERWRITE"}));
        std::atomic<int> pid{0};
        txtest::ProgramResult r;
        std::thread run([&] { r = txtest::RunProgram(txtest::TovalexBinary(), {"job.ini"}, work.Path(), 60, nullptr, &pid); });
        const bool sending = receiving.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (sending && pid.load() > 0) kill(pid.load(), SIGTERM);  // the program is ours and still sends
        run.join();
        server.Join();
        ASSERT_TRUE(sending);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.signal, SIGTERM) << r.exitCode;
        if (answers) {
            EXPECT_EQ(after, std::vector<std::string>{"DELE " + temporary}) << work.Read("debug.log") << r.out;
        } else {
            // No verdict: nothing is deleted blind (an ABOR may still go out before the end).
            EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& c) { return c.rfind("DELE", 0) == 0; }), 0);
        }
        auto log = txtest::LogTexts(work.Read("job.log"));
        EXPECT_NE(std::find(log.begin(), log.end(), "Job interrupted by signal SIGTERM"), log.end());
        EXPECT_TRUE(work.Exists("big.bin"));
    }
}
