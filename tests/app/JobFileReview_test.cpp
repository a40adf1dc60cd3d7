// The job file reviewed by the real program before anything runs: the
// mistakes people make end with a clear message and a status that says the
// job did not do what was meant; --check tells every problem and runs nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/ChildRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/Text.h"

using txtest::RunProgram;
using txtest::TempDir;
using txtest::TovalexBinary;

namespace {

// A port nothing listens on, so a job that ran anyway would fail quickly.
const std::string kNowhere = "http://127.0.0.1:1/";

}  // namespace

// Each mistake of a new administrator: the message names file, line, key
// and the fix; nothing runs, no job log is written, the status is 2.
TEST(JobFileReview, MistakesStopTheJobWithAClearMessage) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;  // standard error, whole
    } cases[] = {
        {"a mistyped key", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nURL=" + kNowhere + "\nLOCATON=mirror\n[END]\n",
         "Error: error encountered in INI file on line 6 of job.ini: [HTTP] LOCATON: unknown key (did you mean "
         "LOCATION?)\n"},
        {"a mistyped section", "[MAIN]\nLOG=job.log\n[END]\n[HTPP]\nURL=" + kNowhere + "\nLOCATION=m\n[END]\n",
         "Error: error encountered in INI file on line 4 of job.ini: [HTPP]: unknown section (did you mean [HTTP]?)\n"},
        {"a missing [END]",
         "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nURL=" + kNowhere + "\nLOCATION=m\n[FTP]\nURL=127.0.0.1\nPORT=2121\n"
         "TRANSFER=a.txt,/in/\n[END]\n",
         "Error: error encountered in INI file on line 7 of job.ini: [FTP]: a section header inside the [HTTP] section "
         "of line 4: its [END] is missing before this line\n"},
        {"a download written as an upload",
         "[MAIN]\nLOG=job.log\n[END]\n[FTP]\nURL=127.0.0.1\nPORT=1\nTRANSFER=/pub/*.zip,/tmp/in/\n[END]\n",
         "Error: error encountered in INI file on line 7 of job.ini: [FTP] TRANSFER: reads as an upload (the "
         "destination holds \"/\"), but the local folder \"/pub/\" does not exist; a local folder is written with "
         "\"\\\": for a download, /pub/*.zip,\\tmp\\in\\\n"},
        {"an empty job file", "",
         "Error: error encountered in INI file job.ini: the file holds no [HTTP], [FTP] or [MAIN] section: nothing to "
         "do\n"},
        {"two faults", "[MAIN]\nLOG=job.log\nLGO=x\n[END]\n[HTTP]\nLEVEL=many\n[END]\n",
         "Error: error encountered in INI file on line 3 of job.ini: [MAIN] LGO: unknown key (did you mean LOG?) (2 "
         "faults: tovalex --check job.ini lists them)\n"},
    };
    for (const Case& c : cases) {
        TempDir d;
        d.Write("job.ini", c.text);
        auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path(), 30);
        EXPECT_EQ(r.exitCode, 2) << c.what;
        EXPECT_EQ(r.err, c.error) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_FALSE(d.Exists("job.log")) << c.what;
        EXPECT_FALSE(d.Exists("mirror")) << c.what;
    }
}

// A job log that cannot be written: told before the job runs, again as a
// failure line, and the job ends with status 1 though every transfer went well.
TEST(JobFileReview, AJobLogThatCannotBeWrittenIsAFailure) {
    TempDir d;
    d.Write("logs", "a file where the log's folder should be");
    d.Write("job.ini", "[MAIN]\nLOG=logs/nightly.log\n[END]\n");
    auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path(), 30);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "job.ini:2: warning: [MAIN] LOG: \"logs/nightly.log\" cannot be written: logs is not a folder\n"
                     "Error: Unable to open job log logs/nightly.log: not a directory\n");
    EXPECT_NE(r.out.find("Unable to open job log logs/nightly.log: not a directory\n"), std::string::npos) << r.out;
}

// A LOG or a LOCATION in a folder the user may not write: the failure line
// gives the reason the warning before it gave, not "folder not found" or
// "file not found". Run as an ordinary user (root may write anywhere).
TEST(JobFileReview, AFolderTheUserMayNotWriteIsToldAsSuch) {
    TempDir d;
    d.Write("ro/kept", "");
    d.Write("rw/kept", "");
    chmod(d.Path().c_str(), 0755);
    chmod((d / "ro").c_str(), 0555);
    chmod((d / "rw").c_str(), 0777);
    struct Case {
        const char* what;
        std::string job;
        std::string failure;  // the line on standard error after the warning
    } cases[] = {
        {"log", "[MAIN]\nLOG=ro/logs/nightly.log\n[END]\n",
         "Error: Unable to open job log ro/logs/nightly.log: permission denied\n"},
        {"location", "[MAIN]\nLOG=rw/job.log\n[END]\n[HTTP]\nURL=" + kNowhere + "\nLOCATION=ro/mirror\n[END]\n",
         "Unable to create location directory ro/mirror/ (permission denied)"},
    };
    for (const Case& c : cases) {
        d.Write("job.ini", c.job);
        chmod((d / "job.ini").c_str(), 0644);
        auto outcome = txtest::RunInChild(
            [&] {
                auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path(), 30);
                return std::to_string(r.exitCode) + "\n" + r.err;
            },
            txtest::ChildUser::Unprivileged, 40);
        EXPECT_EQ(outcome.result.substr(0, 2), "1\n") << c.what << ": " << outcome.result;
        EXPECT_NE(outcome.result.find("cannot be written: Permission denied"), std::string::npos)
            << c.what << ": " << outcome.result;
        EXPECT_NE(outcome.result.find(c.failure), std::string::npos) << c.what << ": " << outcome.result;
        EXPECT_EQ(outcome.result.find("not found"), std::string::npos) << c.what << ": " << outcome.result;
    }
    EXPECT_FALSE(d.Exists("ro/logs"));
    EXPECT_FALSE(d.Exists("ro/mirror"));
}

// Warnings are told before the job, which runs as written.
TEST(JobFileReview, WarningsGoToStandardErrorAndTheJobRuns) {
    TempDir d;
    d.Write("job.ini", "[MAIN]\nLOG=job.log\nLOG=other.log\n[END]\nnotes for the next admin\n");
    auto r = RunProgram(TovalexBinary(), {"job.ini"}, d.Path(), 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err,
              "job.ini:3: warning: [MAIN] LOG: given again: the first value of the section counts\n"
              "job.ini:5: warning: text outside any section is passed over: \"notes for the next admin\"\n");
    EXPECT_TRUE(d.Exists("job.log"));
    EXPECT_FALSE(d.Exists("other.log"));
}

TEST(JobFileReview, CheckTellsEveryProblemAndRunsNothing) {
    TempDir d;
    d.Write("clean.ini", "[MAIN]\nLOG=job.log\n[END]\n");
    d.Write("bad.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nURL=gopher://h/\nLOCATON=m\n[END]\n"
                       "[FTP]\nURL=127.0.0.1\nPASSWORD=pw\nTRANSFER=\\\\srv\\\\out\\\\*.txt,/in/,TRE\n[END]\n");
    chmod((d / "bad.ini").c_str(), 0644);
    auto clean = RunProgram(TovalexBinary(), {"--check", "clean.ini"}, d.Path(), 30);
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.out, "clean.ini: no problems found\n");
    EXPECT_EQ(clean.err, "");
    auto bad = RunProgram(TovalexBinary(), {"bad.ini", "-c"}, d.Path(), 30);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out,
              "bad.ini:4: warning: [HTTP] LOCATION: no LOCATION: the files land in the folder the robot is started in\n"
              "bad.ini:5: error: [HTTP] URL: the scheme \"gopher:\" is not fetched: an [HTTP] URL begins with "
              "http:// or https://\n"
              "bad.ini:6: error: [HTTP] LOCATON: unknown key (did you mean LOCATION?)\n"
              "bad.ini:10: warning: [FTP] PASSWORD: other users may read this job file and its password (mode 0644): "
              "chmod 600 bad.ini\n"
              "bad.ini:11: error: [FTP] TRANSFER: unknown option \"TRE\" (did you mean TREE?)\n"
              "bad.ini: 3 errors, 2 warnings: the job does not run\n");
    EXPECT_FALSE(d.Exists("job.log"));  // nothing ran
    auto quiet = RunProgram(TovalexBinary(), {"-cq", "bad.ini"}, d.Path(), 30);
    EXPECT_EQ(quiet.exitCode, 2);
    EXPECT_EQ(quiet.out, "");
    auto absent = RunProgram(TovalexBinary(), {"--check", "absent.ini"}, d.Path(), 30);
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_EQ(absent.err, "tovalex: unable to open INI file absent.ini: file not found\n");
}

// --check ends with 2 only for a fault: warnings alone leave a job that runs
// as written, so `tovalex --check job.ini && deploy` goes on (as `nginx -t`).
TEST(JobFileReview, CheckFailsOnlyForFaults) {
    struct Case {
        const char* what;
        std::string text;
        int exitCode;
        std::string lastLine;
    } cases[] = {
        {"no problem", "[MAIN]\nLOG=job.log\n[END]\n", 0, "job.ini: no problems found"},
        {"a warning", "[MAIN]\nLOG=job.log\nLOG=other.log\n[END]\n", 0,
         "job.ini: 0 errors, 1 warning: the job runs as written"},
        {"two warnings", "[MAIN]\nLOG=job.log\nLOG=other.log\n[END]\nnotes\n", 0,
         "job.ini: 0 errors, 2 warnings: the job runs as written"},
        {"a fault", "[MAIN]\nLGO=job.log\n[END]\n", 2, "job.ini: 1 error, 0 warnings: the job does not run"},
        {"a fault and a warning", "[MAIN]\nLGO=job.log\n[END]\nnotes\n", 2,
         "job.ini: 1 error, 1 warning: the job does not run"},
    };
    for (const Case& c : cases) {
        TempDir d;
        d.Write("job.ini", c.text);
        chmod((d / "job.ini").c_str(), 0600);
        auto r = RunProgram(TovalexBinary(), {"--check", "job.ini"}, d.Path(), 30);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << "\n" << r.out;
        auto lines = txtest::Lines(r.out);
        ASSERT_FALSE(lines.empty()) << c.what;
        EXPECT_EQ(lines.back(), c.lastLine) << c.what;
        EXPECT_EQ(r.err, "") << c.what;
        auto quiet = RunProgram(TovalexBinary(), {"-cq", "job.ini"}, d.Path(), 30);
        EXPECT_EQ(quiet.exitCode, c.exitCode) << c.what;
        EXPECT_FALSE(d.Exists("job.log")) << c.what;  // nothing ran
    }
}

// What used to pass the check and then fail every night: a scheme written
// wrong (read as a host named "htp" or "http"), numbers that wrapped
// (LEVEL=300 crawled 44 levels, PORT=70000 reached port 4464), a download
// into a folder that is not there. The check names each with its fix; the
// run refuses the faults before anything moves.
TEST(JobFileReview, CheckCatchesWhatWouldFailEveryNight) {
    TempDir d;
    d.Write("nightly.ini",
            "[MAIN]\nLOG=job.log\n[END]\n"
            "[HTTP]\nURL=htp:/127.0.0.1:1/docs/\nLOCATION=m1\nLEVEL=300\n[END]\n"
            "[HTTP]\nURL=http//127.0.0.1:1/docs/\nLOCATION=m2\nPORT=70000\n[END]\n"
            "[FTP]\nURL=127.0.0.1\nPORT=1\nRETRY_DELAY=99999\nTRANSFER=/pub/*.zip,in\\,MAXSIZE=99999999999\n"
            "TRANSFER=/pub/*.txt,missing\\\n[END]\n");
    chmod((d / "nightly.ini").c_str(), 0600);
    auto check = RunProgram(TovalexBinary(), {"--check", "nightly.ini"}, d.Path(), 30);
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out,
              "nightly.ini:5: error: [HTTP] URL: misspelt scheme \"htp:/\": write URL=http://127.0.0.1:1/docs/\n"
              "nightly.ini:7: error: [HTTP] LEVEL: 300 is out of range: a whole number of 0 to 255 is expected\n"
              "nightly.ini:10: error: [HTTP] URL: malformed scheme \"http//\": write URL=http://127.0.0.1:1/docs/\n"
              "nightly.ini:12: error: [HTTP] PORT: 70000 is out of range: a whole number of 0 to 65535 is expected\n"
              "nightly.ini:17: error: [FTP] RETRY_DELAY: 99999 is out of range: a whole number of 0 to 65535 is "
              "expected\n"
              "nightly.ini:18: error: [FTP] TRANSFER: \"MAXSIZE=99999999999\" is out of range: a size in KB of "
              "-2147483647 to 2147483647 is expected\n"
              "nightly.ini:19: warning: [FTP] TRANSFER: the local folder \"missing\\\" does not exist, and a download "
              "does not make it: every file of this line fails until it is made (mkdir -p missing)\n"
              "nightly.ini: 6 errors, 1 warning: the job does not run\n");
    // The run refuses the first fault by its key, value and range.
    auto run = RunProgram(TovalexBinary(), {"nightly.ini"}, d.Path(), 30);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "Error: error encountered in INI file on line 5 of nightly.ini: [HTTP] URL: misspelt scheme \"htp:/\": "
              "write URL=http://127.0.0.1:1/docs/ (6 faults: tovalex --check nightly.ini lists them)\n");
    EXPECT_FALSE(d.Exists("job.log"));
    EXPECT_FALSE(d.Exists("m1"));
    // Mended, the job file passes; the download folder is still only told.
    d.Write("fixed.ini",
            "[HTTP]\nURL=http://127.0.0.1:1/docs/\nLOCATION=m1\nLEVEL=255\nPORT=65535\n[END]\n"
            "[FTP]\nURL=127.0.0.1\nPORT=1\nTRANSFER=/pub/*.txt,missing\\,MAXSIZE=2147483647\n[END]\n");
    auto fixed = RunProgram(TovalexBinary(), {"-c", "fixed.ini"}, d.Path(), 30);
    // (The status of warnings alone is tested with --check's other cases.)
    EXPECT_EQ(fixed.out,
              "fixed.ini:10: warning: [FTP] TRANSFER: the local folder \"missing\\\" does not exist, and a download "
              "does not make it: every file of this line fails until it is made (mkdir -p missing)\n"
              "fixed.ini: 0 errors, 1 warning: the job runs as written\n");
    d.Write("missing/keep", "");
    fixed = RunProgram(TovalexBinary(), {"-c", "fixed.ini"}, d.Path(), 30);
    EXPECT_EQ(fixed.exitCode, 0);
    EXPECT_EQ(fixed.out, "fixed.ini: no problems found\n");
}

// Options are never taken for a job file's name.
TEST(JobFileReview, UnknownOptionsAreRefusedWithTheUsageLine) {
    TempDir d;
    for (const char* option : {"--chek", "-x", "-V2"}) {
        auto r = RunProgram(TovalexBinary(), {option, "job.ini"}, d.Path(), 30);
        EXPECT_EQ(r.exitCode, 2) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_NE(r.err.find("tovalex: unknown option "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nUsage: tovalex [-q | -v] [-w] [-c] [--report FILE] [JOBFILE]\n"), std::string::npos) << r.err;
    }
    // An option alone leaves the default job file, which the message names.
    auto r = RunProgram(TovalexBinary(), {"-q"}, d.Path(), 30);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Error: unable to open INI file TOVALEX.INI: file not found\n");
}
