// The job file reviewed by the real program before anything runs: the
// mistakes people make end with a clear message and a status that says the
// job did not do what was meant; --check tells every problem and runs nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/ChildRun.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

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
              "bad.ini:5: warning: [HTTP] URL: \"gopher://h/\" is not an http:// or https:// URL: the assignment "
              "fetches nothing\n"
              "bad.ini:6: error: [HTTP] LOCATON: unknown key (did you mean LOCATION?)\n"
              "bad.ini:10: warning: [FTP] PASSWORD: other users may read this job file and its password (mode 0644): "
              "chmod 600 bad.ini\n"
              "bad.ini:11: error: [FTP] TRANSFER: unknown option \"TRE\" (did you mean TREE?)\n"
              "bad.ini: 2 errors, 3 warnings: the job does not run\n");
    EXPECT_FALSE(d.Exists("job.log"));  // nothing ran
    auto quiet = RunProgram(TovalexBinary(), {"-cq", "bad.ini"}, d.Path(), 30);
    EXPECT_EQ(quiet.exitCode, 2);
    EXPECT_EQ(quiet.out, "");
    auto absent = RunProgram(TovalexBinary(), {"--check", "absent.ini"}, d.Path(), 30);
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_EQ(absent.err, "tovalex: unable to open INI file absent.ini: file not found\n");
}

// Options are never taken for a job file's name.
TEST(JobFileReview, UnknownOptionsAreRefusedWithTheUsageLine) {
    TempDir d;
    for (const char* option : {"--chek", "-x", "-V2"}) {
        auto r = RunProgram(TovalexBinary(), {option, "job.ini"}, d.Path(), 30);
        EXPECT_EQ(r.exitCode, 2) << option;
        EXPECT_EQ(r.out, "") << option;
        EXPECT_NE(r.err.find("tovalex: unknown option "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("\nUsage: tovalex [-q | -v] [-w] [-c] [JOBFILE]\n"), std::string::npos) << r.err;
    }
    // An option alone leaves the default job file, which the message names.
    auto r = RunProgram(TovalexBinary(), {"-q"}, d.Path(), 30);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "Error: unable to open INI file TOVALEX.INI: file not found\n");
}
