// The job runner driven as the real program in a temporary directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/JobFileReview.h"
#include "app/JobRunner.h"
#include "platform/DestinationFolder.h"
#include "platform/FileLock.h"
#include "platform/FileSink.h"
#include "support/RecordingWindow.h"
#include "support/ScriptServer.h"
#include "report/Reporter.h"
#include "platform/Process.h"
#include "support/Nginx.h"
#include "support/RunProgram.h"
#include "support/ScriptServer.h"
#include "support/Text.h"
#include "support/TempDir.h"

using txtest::RunProgram;
using txtest::TempDir;
using txtest::LogTexts;
using txtest::TovalexBinary;

namespace {

const std::string kDashes(60, '-');

}  // namespace

TEST(JobRunner, DefaultFileNameAndNothingToDo) {
    TempDir d;
    d.Write("tovalex.ini", "[MAIN]\nLOG=job.log\n[END]\n");
    auto r = RunProgram(TovalexBinary(), {}, d.Path());
    EXPECT_EQ(r.exitCode, 0);
    auto log = LogTexts(d.Read("job.log"));
    ASSERT_EQ(log.size(), 6u);
    // The job may cross one clock second.
    if (log[5] == "Total time active 00:00:01") log[5] = "Total time active 00:00:00";
    EXPECT_EQ(log, (std::vector<std::string>{"TOVALEX 1.15.005", kDashes, "Using ini file TOVALEX.INI",
                                             "Nothing to do", kDashes, "Total time active 00:00:00"}));
}

TEST(JobRunner, BareNameGetsIniAndTheLogKeepsTheGivenName) {
    TempDir d;
    d.Write("nightly.ini", "[MAIN]\r\nLOG=logs\\job.log\r\n[END]\r\n");
    auto r = RunProgram(TovalexBinary(), {"nightly"}, d.Path());
    EXPECT_EQ(r.exitCode, 0);
    auto log = LogTexts(d.Read("logs/job.log"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], "Using ini file NIGHTLY");
}

TEST(JobRunner, ErrorBoxes) {
    TempDir d;
    d.Write("nightly.cfg.ini", "[MAIN]\n[END]\n");
    d.Write("bad.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nLEVEL=many\n[END]\n");
    // The same job saved as UTF-16, with its byte-order mark and without.
    std::string utf16;
    for (char c : std::string("[MAIN]\r\nLOG=job.log\r\n[END]\r\n")) utf16 += std::string{c, '\0'};
    d.Write("wide.ini", "\xFF\xFE" + utf16);
    d.Write("bare.ini", utf16);
    // What stands behind a NUL is never used.
    d.Write("nul.ini", std::string("[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nURL=http://127.0.0.1/x.html\0/../../etc/passwd\n[END]\n", 77));
    struct Case { const char* arg; const char* error; } cases[] = {
        // Messages name the file, and the key and why.
        {"nightly.cfg", "Error: unable to open INI file nightly.cfg: file not found\n"},  // a dot: no ".INI" is tried
        {"nightly", "Error: unable to open INI file nightly (nor nightly.INI): file not found\n"},
        {"bad", "Error: error encountered in INI file on line 5 of bad.ini: [HTTP] LEVEL: \"many\" is not a number: a "
                "whole number of 0 to 255 is expected\n"},
        {"wide", "Error: INI file wide.ini is UTF-16 text: it must be saved as UTF-8 or ASCII\n"},
        {"bare", "Error: INI file bare.ini is UTF-16 text: it must be saved as UTF-8 or ASCII\n"},
        {"nul", "Error: error encountered in INI file on line 5 of nul.ini: the line holds a NUL byte; nothing after it is read\n"},
    };
    for (const Case& c : cases) {
        auto r = RunProgram(TovalexBinary(), {c.arg}, d.Path());
        EXPECT_EQ(r.exitCode, 2) << c.arg;  // the scheduler learns that the job never ran
        EXPECT_EQ(r.err, c.error) << c.arg;
    }
    EXPECT_FALSE(d.Exists("job.log"));  // a faulty job file opens no log
}

TEST(JobRunner, JobFileTextReachesTheLogVisiblyAndCut) {
    // A UTF-8 mark before the first section; control bytes in NAME and
    // LOCATION (in a URL they make it one that cannot be fetched: below);
    // a URL so long that its message is cut, keeping the start and the end.
    TempDir d;
    const std::string port = std::to_string(txtest::ClosedPort());
    const std::string path = std::string(900, 'p') + "/end.html";
    d.Write("job.ini", "\xEF\xBB\xBF[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=bell\x07" "and\x1b[2Jesc\nURL=http://127.0.0.2:" +
                           port + "/ab\nLOCATION=m\x02" "n\n[END]\n[HTTP]\nNAME=long\nURL=http://127.0.0.1:" + port +
                           "/" + path + "\nLOCATION=m\n[END]\n");
    auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path());
    EXPECT_EQ(r.exitCode, 1) << r.err;  // nothing could be fetched
    const std::string log = d.Read("job.log");
    for (char c : log) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << static_cast<int>(c);
    auto lines = LogTexts(log);
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("Processing task bell^Gand^[[2Jesc")) << log;
    EXPECT_TRUE(has("Store files in m^Bn/")) << log;
    // (Another server than the long URL's: a server refused once is not tried again.)
    EXPECT_TRUE(has("Unable to complete download of http://127.0.0.2:" + port + "/ab: no connection to 127.0.0.2:" + port +
                    ": connection refused"))
        << log;
    // The URL is cut in its middle, so the line keeps the URL's end and the reason.
    const std::string start = "Unable to complete download of http://127.0.0.1:" + port + "/ppp";
    auto cut = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    ASSERT_NE(cut, lines.end()) << log;
    EXPECT_LE(cut->size(), 255u);
    EXPECT_NE(cut->find("p...p"), std::string::npos) << *cut;
    EXPECT_TRUE(cut->ends_with("ppp/end.html: no connection to 127.0.0.1:" + port + ": connection refused")) << *cut;
    // A control byte in a URL: refused before the job runs, and shown visibly.
    d.Write("ctl.ini", "[MAIN]\nLOG=ctl.log\n[END]\n[HTTP]\nURL=http://127.0.0.1:" + port + "/a\x01" "b\nLOCATION=m\n[END]\n");
    r = RunProgram(TovalexBinary(), {"ctl.ini"}, d.Path());
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("[HTTP] URL: \"http://127.0.0.1:" + port + "/a^Ab\" is not a URL the robot can fetch"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find('\x01'), std::string::npos);
    EXPECT_FALSE(d.Exists("ctl.log"));
}

TEST(JobRunner, ConditionsWithFlagFiles) {
    TempDir d;
    d.Write("GO.FLG", "");
    d.Write(".hidden.flg", "");
    d.Write("dir.flg/x", "");
    // Nothing listens on 127.0.0.2: an assignment that runs fails its one login try at once.
    const std::string server = "URL=127.0.0.2\nRETRY_DELAY=1\n";
    d.Write("job.ini",
            "[MAIN]\nLOG=job.log\n[END]\n"
            "[FTP::go.flg]\nNAME=runs\n" + server + "[END]\n"
            "[FTP::!go.flg]\nNAME=held\n" + server + "[END]\n"
            "[FTP::!]\nNAME=bang\n" + server + "[END]\n"
            "[FTP::!stop.flg]\nNAME=nostop\n" + server + "[END]\n"
            "[FTP::.hidden.flg]\nNAME=hidden\n" + server + "[END]\n"
            "[FTP::dir.flg]\nNAME=dir\n" + server + "[END]\n"
            "[FTP::*.FLG]\nNAME=wild\n" + server + "[END]\n");
    auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path());
    EXPECT_EQ(r.exitCode, 1) << "the logins of the assignments that ran failed";
    std::string out = r.out;
    for (const char* ran : {"Processing task runs\n", "Processing task bang\n", "Processing task nostop\n",
                            "Processing task wild\n"})
        EXPECT_NE(out.find(ran), std::string::npos) << ran;
    for (const char* held : {"Processing task held\n", "Processing task hidden\n", "Processing task dir\n"})
        EXPECT_EQ(out.find(held), std::string::npos) << held;
    auto log = LogTexts(d.Read("job.log"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Nothing to do"), 0);
}

TEST(JobRunner, EveryConditionFailingIsNothingToDo) {
    TempDir d;
    d.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP::NOFILE.FLG]\nURL=x\n[END]\n");
    auto r = RunProgram(TovalexBinary(), {"JOB.INI"}, d.Path());
    EXPECT_EQ(r.exitCode, 0);
    auto log = LogTexts(d.Read("job.log"));
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[3], "Nothing to do");
}

TEST(JobRunner, UsageAndVersion) {
    TempDir d;
    auto v = RunProgram(TovalexBinary(), {"--version"}, d.Path());
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_EQ(v.out, "TOVALEX 1.15.005\n");
    auto h = RunProgram(TovalexBinary(), {"-h"}, d.Path());
    EXPECT_EQ(h.exitCode, 0);
    EXPECT_NE(h.out.find("Usage: tovalex [-q | -v] [-w] [-c] [--report FILE] [JOBFILE]"), std::string::npos);
    EXPECT_NE(h.out.find("Exit status:"), std::string::npos);
}

TEST(JobRunner, StatusComesFromTheStatistics) {
    TempDir site, work;
    site.Write("a.txt", "abc");
    txtest::Nginx nginx(site.Path());
    ASSERT_TRUE(nginx.Running());
    work.Write("fetch.ini", "[HTTP]\nURL=http://127.0.0.1/a.txt\nLOCATION=m\nPORT=" + std::to_string(nginx.Port()) +
                                "\n[END]\n");
    work.Write("none.ini", "[HTTP::NOFLAG]\nURL=x\n[END]\n");
    txtest::CurrentDirScope cd(work.Path());
    struct Case { const char* job; int32_t status; } cases[] = {{"fetch.ini", 1}, {"none.ini", 0}, {"missing.ini", 0}};
    for (const Case& c : cases) EXPECT_EQ(tx::RunJob(nullptr, {c.job}).completionStatus, c.status) << c.job;
    EXPECT_EQ(work.Read("m/a.txt"), "abc");
}


// The exit status tells a scheduler whether the job did all it tried; the
// job log names every file that was not stored and why.
TEST(JobRunner, ExitStatusAndFailureLines) {
    TempDir site, work;
    site.Write("a.txt", "abc");
    txtest::Nginx nginx(site.Path());
    ASSERT_TRUE(nginx.Running());
    std::string port = std::to_string(nginx.Port());
    auto job = [&](const std::string& url) {
        return "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nURL=" + url + "\nLOCATION=m\nPORT=" + port + "\n[END]\n";
    };
    work.Write("good.ini", job("http://127.0.0.1/a.txt"));
    work.Write("missing.ini", job("http://127.0.0.1/gone.txt"));
    work.Write("faulty.ini", "[HTTP]\nLEVEL=many\n[END]\n");
    struct Case {
        const char* job;
        int exitCode;
        std::vector<std::string> logLines;  // must appear in the job log, in order
    } cases[] = {
        {"good.ini", 0, {"Downloading a.txt 3 bytes "}},
        {"missing.ini", 1,
         {"Unable to complete download of http://127.0.0.1:" + port + "/gone.txt: HTTP/1.1 404 Not Found",
          std::string(60, '-'), "Failed   01"}},
        {"faulty.ini", 2, {}},
        {"absent.ini", 2, {}},
    };
    for (const Case& c : cases) {
        std::remove((work / "job.log").c_str());
        auto r = RunProgram(TovalexBinary(), {c.job}, work.Path());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.job << "\n" << r.out << r.err;
        auto log = LogTexts(work.Read("job.log"));
        auto at = log.begin();
        for (const std::string& line : c.logLines) {
            at = std::find(at, log.end(), line);
            EXPECT_NE(at, log.end()) << c.job << ": " << line << "\n" << work.Read("job.log");
        }
    }
}

TEST(JobSummary, LinesLineUpAndLeaveOutEmptyKinds) {
    tx::TransferStats ftp, http;
    EXPECT_EQ(tx::SummaryLines(ftp, http, 3725), std::vector<std::string>{"Total time active 01:02:05"});
    ftp.AddUpload(2048, 1);
    ftp.AddUpload(2048, 1);
    ftp.AddUpload(2048, 1);
    for (int i = 0; i < 120; ++i) http.AddDownload(100, 0);
    ftp.AddDownload(10, 0);
    EXPECT_EQ(tx::SummaryLines(ftp, http, 59),
              (std::vector<std::string>{"FTP:  Uploaded   03 average cps 2048", "FTP:  Downloaded 01 average cps 10",
                                        "HTTP: Downloaded 120 average cps 12000", "Total time active 00:00:59"}));
}

// Reads a run's JSON report with Python's own JSON reader, checks it against
// the shape tovalex(1) gives (every field, its type, the times ISO 8601 with
// an offset) and tells it in lines a test can compare:
//   run EXIT STOPPEDBY
//   NAME KIND finished=B down=N up=N skipped=N failed=N bytes=N
//   failure TARGET | REASON
// or "invalid: why". bytes is given as ">0" or "0".
static std::string ReadReport(const std::string& path) {
    static const char kChecker[] = R"PY(
import json, re, sys
def fail(why):
    print("invalid: " + why); sys.exit(0)
try:
    with open(sys.argv[1], "rb") as f: raw = f.read()
    doc = json.loads(raw.decode("utf-8"))
except Exception as e:
    fail(type(e).__name__ + " " + str(e))
top = {"report": int, "jobFile": str, "started": str, "ended": str, "exitStatus": int,
       "stoppedBy": (str, type(None)), "assignments": list}
if set(doc) != set(top): fail("fields " + str(sorted(doc)))
for k, t in top.items():
    if not isinstance(doc[k], t): fail(k + " has the wrong type")
iso = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
for k in ("started", "ended"):
    if not iso.match(doc[k]): fail(k + " " + doc[k])
if doc["ended"][:19] < doc["started"][:19]: fail("ended before it started")
print("run %d %s" % (doc["exitStatus"], doc["stoppedBy"]))
fields = {"name": str, "kind": str, "finished": bool, "downloaded": int, "uploaded": int, "skipped": int,
          "failed": int, "bytes": int, "seconds": int, "failures": list}
for a in doc["assignments"]:
    if set(a) != set(fields): fail("assignment fields " + str(sorted(a)))
    for k, t in fields.items():
        if not isinstance(a[k], t): fail(k + " has the wrong type")
    if a["kind"] not in ("http", "ftp") or a["seconds"] < 0 or a["bytes"] < 0: fail("kind, seconds or bytes")
    print("%s %s finished=%s down=%d up=%d skipped=%d failed=%d bytes=%s" % (a["name"], a["kind"],
          a["finished"], a["downloaded"], a["uploaded"], a["skipped"], a["failed"], ">0" if a["bytes"] else "0"))
    for f in a["failures"]:
        if set(f) != {"target", "reason"} or not all(isinstance(v, str) for v in f.values()): fail("failure " + str(f))
        print("failure %s | %s" % (f["target"], f["reason"]))
)PY";
    TempDir d;
    d.Write("check.py", kChecker);
    auto r = RunProgram("/usr/bin/python3", {d / "check.py", path}, d.Path(), 30);
    return r.exitCode == 0 ? r.out : "python3 failed: " + r.err;
}

// A scheduler that keeps only standard error hears of every failure, once;
// -q leaves standard output empty, -v adds the job log's own lines.
TEST(JobRunner, FailureLinesQuietAndVerbose) {
    TempDir site, work;
    site.Write("a.txt", "abc");
    txtest::Nginx nginx(site.Path());
    ASSERT_TRUE(nginx.Running());
    std::string port = std::to_string(nginx.Port());
    std::string job = "[MAIN]\nLOG=job.log\n[END]\n";
    for (const char* file : {"a.txt", "gone1.txt", "gone2.txt"})
        job += "[HTTP]\nURL=http://127.0.0.1/" + std::string(file) + "\nLOCATION=m\nIFMOD=YES\nPORT=" + port + "\n[END]\n";
    work.Write("job.ini", job);
    const std::string failures =
        "Error: Unable to complete download of http://127.0.0.1:" + port + "/gone1.txt: HTTP/1.1 404 Not Found\n"
        "Error: Unable to complete download of http://127.0.0.1:" + port + "/gone2.txt: HTTP/1.1 404 Not Found\n";
    auto plain = RunProgram(TovalexBinary(), {"job.ini"}, work.Path());
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(plain.err, failures);
    // The window's lines: the client's, then the URL's.
    EXPECT_NE(plain.out.find("Unable to find gone1.txt at http://127.0.0.1:" + port + "/gone1.txt\nUnable to complete download of "
                             "http://127.0.0.1:" + port + "/gone1.txt\n"),
              std::string::npos)
        << plain.out;
    EXPECT_EQ(plain.out.find("Using ini file"), std::string::npos);  // a job-log line only
    auto quiet = RunProgram(TovalexBinary(), {"-q", "job.ini"}, work.Path());
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, failures);
    auto verbose = RunProgram(TovalexBinary(), {"job.ini", "--verbose"}, work.Path());
    EXPECT_EQ(verbose.exitCode, 1);
    EXPECT_EQ(verbose.err, failures);
    for (const std::string& line :
         {std::string("Using ini file JOB.INI\n"),
          "Unable to complete download of http://127.0.0.1:" + port + "/gone1.txt: HTTP/1.1 404 Not Found\n",
          std::string("Skipping unmodified file a.txt\n"), std::string("Failed   02\n"), std::string("Skipped  01\n")})
        EXPECT_NE(verbose.out.find(line), std::string::npos) << line << verbose.out;
    // A line the window and the log share is shown once.
    EXPECT_EQ(verbose.out.find("Unable to find gone1.txt"), verbose.out.rfind("Unable to find gone1.txt"));
    auto log = LogTexts(work.Read("job.log"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Failed   02"), 3);
}

// A stop signal while the job waits on a server: the run ends by that
// signal, after "Job interrupted by signal NAME" and the summary.
TEST(JobRunner, AStopSignalFinishesTheRecordBeforeTheRunEnds) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const std::string name = signal == SIGTERM ? "SIGTERM" : signal == SIGINT ? "SIGINT" : "SIGHUP";
        SCOPED_TRACE(name);
        std::promise<void> asked;
        txtest::ScriptServer server([&](txtest::Peer& p) {
            p.ReadUntil("\r\n\r\n");
            asked.set_value();
            p.ReadAll();  // no answer: the robot waits until the signal ends it
        });
        TempDir work;
        work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nURL=http://127.0.0.1/slow.html\nLOCATION=m\nPORT=" +
                                  std::to_string(server.Port()) + "\n[END]\n");
        std::atomic<int> pid{0};
        txtest::ProgramResult r;
        std::thread run([&] { r = RunProgram(TovalexBinary(), {"job.ini"}, work.Path(), 60, nullptr, &pid); });
        const bool waiting = asked.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (waiting && pid.load() > 0) kill(pid.load(), signal);  // the program is ours and still waits
        run.join();
        server.Join();
        ASSERT_TRUE(waiting);
        EXPECT_EQ(r.signal, signal) << r.exitCode;
        EXPECT_NE(r.out.find("Job interrupted by signal " + name + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "Error: Job interrupted by signal " + name + "\n");
        auto log = LogTexts(work.Read("job.log"));
        ASSERT_GE(log.size(), 4u);
        EXPECT_EQ(log[log.size() - 3], "Job interrupted by signal " + name);
        EXPECT_EQ(log[log.size() - 2], kDashes);
        EXPECT_EQ(log.back().rfind("Total time active 00:00:", 0), 0u) << log.back();
        EXPECT_FALSE(work.Exists("m/slow.html"));
    }
}

// One run of a job file at a time: a second one ends at once with status 3,
// or with --wait waits for the first to end and then runs.
TEST(JobRunner, OneRunOfAJobFileAtATime) {
    TempDir work;
    work.Write("nightly.ini", "[MAIN]\nLOG=job.log\n[END]\n");
    platform::FileLock first;
    ASSERT_EQ(first.Take(work / "nightly.ini", false), platform::LockResult::Taken);
    auto second = RunProgram(TovalexBinary(), {"NIGHTLY"}, work.Path());
    EXPECT_EQ(second.exitCode, 3);
    EXPECT_EQ(second.err, "tovalex: nightly.ini is being run by another tovalex; this run does not start (--wait "
                          "waits for it)\n");
    EXPECT_FALSE(work.Exists("job.log"));

    txtest::ProgramResult waited;
    std::thread run([&] { waited = RunProgram(TovalexBinary(), {"--wait", "nightly.ini"}, work.Path()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const bool ranMeanwhile = work.Exists("job.log");
    first = platform::FileLock{};
    run.join();
    EXPECT_FALSE(ranMeanwhile) << "the second run did not wait";
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_EQ(waited.err, "tovalex: nightly.ini is being run by another tovalex; waiting for that run to end\n");
    EXPECT_TRUE(work.Exists("job.log"));
}

// In the process: a stop signal's ending while the job waits on a server.
// The live temporary files go, the record is finished once, and the job's
// own end writes nothing after it.
TEST(JobRunner, AnInterruptionEndsTheRecordOnceAndRemovesTheTemporaryFiles) {
    std::promise<void> asked, released;
    std::shared_future<void> release = released.get_future().share();
    txtest::ScriptServer server([&](txtest::Peer& p) {
        p.ReadUntil("\r\n\r\n");
        asked.set_value();
        release.wait_for(std::chrono::seconds(20));
        p.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    TempDir work;
    work.Write("job.ini", "[MAIN]\nLOG=" + work.Path() + "/job.log\n[END]\n[HTTP]\nURL=http://127.0.0.1/slow.html\n"
                          "LOCATION=" + work.Path() + "/m\nPORT=" + std::to_string(server.Port()) + "\n[END]\n");
    txtest::RecordingWindow window;
    tx::JobRun run(&window, "JOB.INI", "job.ini", tx::ReviewJobFile(work / "job.ini"));
    tx::JobOutcome outcome;
    std::thread worker([&] { outcome = run.Run(); });
    const bool waiting = asked.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // A file on its way in, as a transfer under way has one.
    platform::DestinationFolder folder(work.Path());
    platform::FileSink sink;
    const bool begun = folder.Ready() && sink.Begin(folder, "partial.bin") && sink.Write("half");
    auto temporaries = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(work.Path()))
            n += platform::IsTemporaryFileName(e.path().filename().string()) ? 1 : 0;
        return n;
    };
    const size_t before = temporaries();
    run.Interrupt(SIGTERM);
    const size_t after = temporaries();
    run.Interrupt(SIGTERM);  // a second signal adds nothing
    released.set_value();
    worker.join();
    server.Join();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(begun) << sink.Problem();
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 0u);
    EXPECT_TRUE(sink.Commit().Failed()) << "a removed file never takes its target's place";
    EXPECT_FALSE(work.Exists("partial.bin"));
    auto log = LogTexts(work.Read("job.log"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Job interrupted by signal SIGTERM"), 1);
    EXPECT_EQ(log[log.size() - 2], kDashes);
    EXPECT_EQ(log.back().rfind("Total time active", 0), 0u);  // the job's own end wrote nothing after it
    auto calls = window.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "failure Job interrupted by signal SIGTERM"), 1);
}

// In the process: the window closed by hand while the job waits on a
// server ends the record as a stop signal does, with its own line.
TEST(JobRunner, ClosingTheWindowByHandEndsTheRecordAndRemovesTheTemporaryFiles) {
    std::promise<void> asked, released;
    std::shared_future<void> release = released.get_future().share();
    txtest::ScriptServer server([&](txtest::Peer& p) {
        p.ReadUntil("\r\n\r\n");
        asked.set_value();
        release.wait_for(std::chrono::seconds(20));
        p.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    TempDir work;
    work.Write("job.ini", "[MAIN]\nLOG=" + work.Path() + "/job.log\n[END]\n[HTTP]\nURL=http://127.0.0.1/slow.html\n"
                          "LOCATION=" + work.Path() + "/m\nPORT=" + std::to_string(server.Port()) + "\n[END]\n");
    txtest::RecordingWindow window;
    tx::JobRun run(&window, "JOB.INI", "job.ini", tx::ReviewJobFile(work / "job.ini"));
    std::thread worker([&] { (void)run.Run(); });
    const bool waiting = asked.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    platform::DestinationFolder folder(work.Path());
    platform::FileSink sink;
    const bool begun = folder.Ready() && sink.Begin(folder, "partial.bin") && sink.Write("half");
    run.CloseByHand();
    run.CloseByHand();  // a second close adds nothing
    run.Interrupt(SIGTERM);  // nor does a signal after it
    size_t temporaries = 0;
    for (const auto& e : std::filesystem::directory_iterator(work.Path()))
        temporaries += platform::IsTemporaryFileName(e.path().filename().string()) ? 1 : 0;
    released.set_value();
    worker.join();
    server.Join();
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(begun) << sink.Problem();
    EXPECT_EQ(temporaries, 0u);
    EXPECT_TRUE(sink.Commit().Failed()) << "a removed file never takes its target's place";
    auto log = LogTexts(work.Read("job.log"));
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "Job interrupted: the window was closed by hand");
    EXPECT_EQ(log[log.size() - 2], kDashes);
    EXPECT_EQ(log.back().rfind("Total time active", 0), 0u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Job interrupted by signal SIGTERM"), 0);
    auto calls = window.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "failure Job interrupted: the window was closed by hand"), 1);
}

// The JSON report of a run with a failure ([MAIN] REPORT): each assignment
// with its counts and its failures, with the reason standard error gives;
// no password; a report of an earlier run replaced whole.
TEST(JobRunner, TheReportOfARunWithAFailure) {
    TempDir site, work;
    site.Write("a.txt", "abc");
    txtest::Nginx nginx(site.Path());
    ASSERT_TRUE(nginx.Running());
    const std::string port = std::to_string(nginx.Port());
    const std::string job = "[MAIN]\nLOG=job.log\nREPORT=out/run.json\n[END]\n"
                            "[HTTP]\nNAME=good\nURL=http://127.0.0.1/a.txt\nLOCATION=m\nPORT=" + port + "\n[END]\n"
                            "[HTTP]\nNAME=gone \"one\"\nURL=http://127.0.0.1/gone1.txt\nLOCATION=m\nPORT=" + port + "\n[END]\n"
                            "[FTP]\nNAME=nobody\nURL=127.0.0.1\nUSER=u\nPASSWORD=Pw4report\nPORT=" +
                            std::to_string(txtest::ClosedPort()) + "\nTRANSFER=/a.txt,m\\\n[END]\n";
    work.Write("job.ini", job);
    chmod((work / "job.ini").c_str(), 0600);
    std::filesystem::create_directory(work / "out");
    work.Write("out/run.json", "an earlier report");
    auto r = RunProgram(TovalexBinary(), {"job.ini"}, work.Path());
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string gone = "Unable to complete download of http://127.0.0.1:" + port + "/gone1.txt: HTTP/1.1 404 Not Found";
    EXPECT_NE(r.err.find("Error: " + gone + "\n"), std::string::npos) << r.err;
    const std::string report = ReadReport(work / "out/run.json");
    EXPECT_EQ(report.rfind("run 1 None\n"
                           "good http finished=True down=1 up=0 skipped=0 failed=0 bytes=>0\n"
                           "gone \"one\" http finished=True down=0 up=0 skipped=0 failed=1 bytes=0\n"
                           "failure http://127.0.0.1:" + port + "/gone1.txt | " + gone + "\n"
                           "nobody ftp finished=True down=0 up=0 skipped=0 failed=",
                           0),
              0u)
        << report;
    EXPECT_EQ(report.find("invalid"), std::string::npos) << report;
    EXPECT_EQ(work.Read("out/run.json").find("Pw4report"), std::string::npos);
    EXPECT_NE(work.Read("out/run.json").find("\"jobFile\": \"job.ini\""), std::string::npos) << work.Read("out/run.json");
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(work / "out")) ++entries, (void)e;
    EXPECT_EQ(entries, 1u) << "a temporary was left beside the report";
}

// SIGTERM while the job waits on a server: the report (--report) is still
// written whole, says what stopped the run, and shows the assignment as
// not finished.
TEST(JobRunner, TheReportOfAStoppedRun) {
    std::promise<void> asked;
    txtest::ScriptServer server([&](txtest::Peer& p) {
        p.ReadUntil("\r\n\r\n");
        asked.set_value();
        p.ReadAll();  // no answer: the robot waits until the signal ends it
    });
    TempDir work;
    work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=slow\nURL=http://127.0.0.1/slow.html\nLOCATION=m\nPORT=" +
                              std::to_string(server.Port()) + "\n[END]\n");
    std::atomic<int> pid{0};
    txtest::ProgramResult r;
    std::thread run([&] { r = RunProgram(TovalexBinary(), {"--report", "run.json", "job.ini"}, work.Path(), 60, nullptr, &pid); });
    const bool waiting = asked.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (waiting && pid.load() > 0) kill(pid.load(), SIGTERM);  // the program is ours and still waits
    run.join();
    server.Join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(r.signal, SIGTERM) << r.exitCode;
    EXPECT_EQ(ReadReport(work / "run.json"), "run 143 SIGTERM\n"
                                             "slow http finished=False down=0 up=0 skipped=0 failed=0 bytes=0\n");
}

// The window closed by hand while the job runs: the report says so, with
// the status the process ends with.
TEST(JobRunner, TheReportOfARunWhoseWindowWasClosed) {
    std::promise<void> asked, released;
    std::shared_future<void> release = released.get_future().share();
    txtest::ScriptServer server([&](txtest::Peer& p) {
        p.ReadUntil("\r\n\r\n");
        asked.set_value();
        release.wait_for(std::chrono::seconds(20));
        p.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    });
    TempDir work;
    work.Write("job.ini", "[MAIN]\nREPORT=" + work.Path() + "/run.json\n[END]\n[HTTP]\nURL=http://127.0.0.1/slow.html\n"
                          "LOCATION=" + work.Path() + "/m\nPORT=" + std::to_string(server.Port()) + "\n[END]\n");
    txtest::RecordingWindow window;
    tx::JobRun run(&window, "JOB.INI", "job.ini", tx::ReviewJobFile(work / "job.ini"));
    std::thread worker([&] { (void)run.Run(); });
    const bool waiting = asked.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    run.CloseByHand();
    const std::string report = ReadReport(work / "run.json");
    released.set_value();
    worker.join();
    server.Join();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(report, "run 130 window closed by hand\n"
                      " http finished=False down=0 up=0 skipped=0 failed=0 bytes=0\n");
    // The job's own end, after the close, leaves that report as it was.
    EXPECT_EQ(ReadReport(work / "run.json"), report);
}

// A report that cannot be written: said on standard error, and the run fails.
TEST(JobRunner, AReportThatCannotBeWrittenFailsTheRun) {
    TempDir work;
    work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n");
    auto r = RunProgram(TovalexBinary(), {"job.ini", "--report", "job.ini/run.json"}, work.Path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error: Unable to write report job.ini/run.json: "), std::string::npos) << r.err;
    auto log = LogTexts(work.Read("job.log"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "Failed   01"), 1);
    auto none = RunProgram(TovalexBinary(), {"job.ini", "--report"}, work.Path());
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("tovalex: --report needs a file name"), std::string::npos) << none.err;
}
