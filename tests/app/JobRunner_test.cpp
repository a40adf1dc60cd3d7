// The job runner driven as the real program in a temporary directory.
#include <gtest/gtest.h>

#include "app/JobRunner.h"
#include "report/Reporter.h"
#include "platform/Process.h"
#include "support/Nginx.h"
#include "support/RunProgram.h"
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
    struct Case { const char* arg; const char* error; } cases[] = {
        // Messages name the file, and the key and why.
        {"nightly.cfg", "Error: unable to open INI file nightly.cfg: file not found\n"},  // a dot: no ".INI" is tried
        {"nightly", "Error: unable to open INI file nightly (nor nightly.INI): file not found\n"},
        {"bad", "Error: error encountered in INI file on line 5 of bad.ini: [HTTP] LEVEL: a whole number is expected\n"},
    };
    for (const Case& c : cases) {
        auto r = RunProgram(TovalexBinary(), {c.arg}, d.Path());
        EXPECT_EQ(r.exitCode, 2) << c.arg;  // the scheduler learns that the job never ran
        EXPECT_EQ(r.err, c.error) << c.arg;
    }
    EXPECT_FALSE(d.Exists("job.log"));  // a faulty job file opens no log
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
    EXPECT_NE(h.out.find("Usage: tovalex [-q | -v] [-w] [-c] [JOBFILE]"), std::string::npos);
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
         {"Unable to find gone.txt at http://127.0.0.1/gone.txt", "Server reported: HTTP/1.1 404 Not Found",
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
