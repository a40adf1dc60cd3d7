// The checks of a job file against its surroundings, with the surroundings
// answered by the test: what is warned of, at which line and key, and the
// one case that keeps the job from running.
#include "job/JobCheck.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {

// Folders under /ro cannot be written, /exists/ and the current folder exist,
// URLs parse when they begin with http.
JobSurroundings Fake(uint32_t mode = 0600) {
    JobSurroundings around;
    around.writeProblem = [](std::string_view path, bool) -> std::string {
        return path.rfind("/ro", 0) == 0 ? "Permission denied" : "";
    };
    around.httpUrlParses = [](std::string_view url) { return url.rfind("http", 0) == 0; };
    around.folderExists = [](std::string_view folder) { return folder.empty() || folder.rfind("/exists/", 0) == 0; };
    around.jobFileMode = mode;
    around.jobFileName = "job.ini";
    return around;
}

std::vector<JobFileProblem> Check(const std::string& text, const JobSurroundings& around = Fake()) {
    TempDir d;
    d.Write("job.ini", text);
    return CheckSurroundings(LoadJobFile(d / "job.ini"), around);
}

struct Expected {
    uint32_t line;
    bool fault;
    std::string where;
    std::string text;  // a part of it
};

void ExpectProblems(const std::vector<JobFileProblem>& got, const std::vector<Expected>& expected) {
    ASSERT_EQ(got.size(), expected.size()) << (got.empty() ? "" : got.front().text);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].line, expected[i].line) << i;
        EXPECT_EQ(got[i].fault, expected[i].fault) << i;
        EXPECT_EQ(got[i].where, expected[i].where) << i;
        EXPECT_NE(got[i].text.find(expected[i].text), std::string::npos) << i << ": " << got[i].text;
    }
}

}  // namespace

TEST(JobCheck, HttpAssignments) {
    struct Case {
        std::string text;
        std::vector<Expected> problems;
    } cases[] = {
        {"[HTTP]\nURL=http://h/\nLOCATION=/srv/m\n[END]\n", {}},
        {"[HTTP]\nURL=gopher://h/\nLOCATION=/srv/m\n[END]\n",
         {{2, false, "[HTTP] URL", "\"gopher://h/\" is not an http:// or https:// URL"}}},
        {"[HTTP]\nLOCATION=/srv/m\n[END]\n", {{1, false, "[HTTP] URL", "no URL"}}},
        {"[HTTP]\nURL=http://h/\nLOCATION=/ro/m\n[END]\n",
         {{3, false, "[HTTP] LOCATION", "\"/ro/m\" cannot be written: Permission denied"}}},
        {"[HTTP]\nURL=http://h/\n[END]\n",
         {{1, false, "[HTTP] LOCATION", "no LOCATION: the files land in the folder the robot is started in"}}},
        // An empty piece of EXCLUDE is ignored, and said, as in a TRANSFER line.
        {"[HTTP]\nURL=http://h/\nLOCATION=/srv/m\nEXCLUDE=*.ZIP;*.EXE\n[END]\n", {}},
        {"[HTTP]\nURL=http://h/\nLOCATION=/srv/m\nEXCLUDE=\n[END]\n", {}},
        {"[HTTP]\nURL=http://h/\nLOCATION=/srv/m\nEXCLUDE=*.ZIP;;*.EXE\n[END]\n",
         {{4, false, "[HTTP] EXCLUDE", "an empty pattern (\";\" at an end, or \";;\"): it is ignored"}}},
        {"[HTTP]\nURL=http://h/\nEXCLUDE=*.ZIP;\nLOCATION=/srv/m\n[END]\n",
         {{3, false, "[HTTP] EXCLUDE", "an empty pattern"}}},
        {"[HTTP]\nURL=http://h/\nLOCATION=/srv/m\nexclude=;*.ZIP\n[END]\n",
         {{4, false, "[HTTP] EXCLUDE", "an empty pattern"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectProblems(Check(c.text), c.problems);
    }
}

TEST(JobCheck, FtpAssignments) {
    const std::string head = "[FTP]\nURL=ftp.example.com\n";
    struct Case {
        std::string text;
        std::vector<Expected> problems;
    } cases[] = {
        {head + "TRANSFER=\\srv\\out\\*.txt,/in/\nTRANSFER=/pub/*.zip,\\srv\\in\\\n[END]\n", {}},
        {"[FTP]\nURL=ftp://ftp.example.com/pub\n[END]\n",
         {{2, false, "[FTP] URL", "the server's host name or address is expected"}}},
        {"[FTP]\nUSER=u\n[END]\n", {{1, false, "[FTP] URL", "no URL"}}},
        // The download written with "/" on the local side: its "local" source folder is missing.
        {head + "TRANSFER=/pub/*.zip,/tmp/in/\n[END]\n",
         {{3, true, "[FTP] TRANSFER",
           "the local folder \"/pub/\" does not exist; a local folder is written with \"\\\": for a download, "
           "/pub/*.zip,\\tmp\\in\\"}}},
        // An upload from a local folder that exists, written with "/": told, and run.
        {head + "TRANSFER=/exists/out/*.txt,/incoming/\n[END]\n",
         {{3, false, "[FTP] TRANSFER", "reads as an upload of the local \"/exists/out/*.txt\""}}},
        {head + "TRANSFER=/exists/site/,/www/,TREE\n[END]\n", {{3, false, "[FTP] TRANSFER", "reads as an upload"}}},
        {head + "TRANSFER=/missing/site/,/www/,TREE\n[END]\n",
         {{3, true, "[FTP] TRANSFER", "the local folder \"/missing/site/\" does not exist"}}},
        {head + "TRANSFER=\\pub\\a.zip,\\srv\\in\\\n[END]\n",
         {{3, false, "[FTP] TRANSFER",
           "reads as a download of the server's \"\\pub\\a.zip\" (the destination holds \"\\\"); an upload is "
           "written with \"/\" on the server's side: \\pub\\a.zip,/srv/in/"}}},
        {head + "TRANSFER=a,/b/,EXCLUDE=A.TXT;;B.TXT\n[END]\n",
         {{3, false, "[FTP] TRANSFER", "EXCLUDE= holds an empty pattern (\";\" at an end, or \";;\"): it is ignored"}}},
        // Lines after the empty one are never run, so never checked.
        {head + "TRANSFER=\nTRANSFER=/pub/*.zip,/tmp/in/\n[END]\n",
         {{4, false, "[FTP] TRANSFER", "not run"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir d;
        d.Write("job.ini", c.text);
        JobFileResult loaded = LoadJobFile(d / "job.ini");
        std::vector<JobFileProblem> got = CheckSurroundings(loaded, Fake());
        // The loader's own warnings stand beside them.
        for (const JobFileProblem& p : loaded.problems) got.push_back(p);
        ExpectProblems(got, c.problems);
    }
}

TEST(JobCheck, APasswordOthersMayRead) {
    const std::string text = "[FTP]\nURL=h\nPASSWORD=secret\n[END]\n[FTP]\nURL=h\nPASSWORD=other\n[END]\n";
    ExpectProblems(Check(text, Fake(0644)),
                   {{3, false, "[FTP] PASSWORD",
                     "other users may read this job file and its password (mode 0644): chmod 600 job.ini"}});
    ExpectProblems(Check(text, Fake(0640)), {{3, false, "[FTP] PASSWORD", "(mode 0640)"}});
    ExpectProblems(Check(text, Fake(0600)), {});
    ExpectProblems(Check("[FTP]\nURL=h\nPASSWORD=\n[END]\n", Fake(0644)), {});  // no password to read
}

TEST(JobCheck, MainSettings) {
    struct Case {
        std::string text;
        std::vector<Expected> problems;
    } cases[] = {
        {"[MAIN]\nLOG=/var/log/t.log\nDEBUG_LOG=/ro/d.log\nPROXY=proxy:3128\n[END]\n",
         {{3, false, "[MAIN] DEBUG_LOG", "\"/ro/d.log\" cannot be written: Permission denied"}}},
        {"[MAIN]\nLOG=/ro/t.log\n[END]\n", {{2, false, "[MAIN] LOG", "cannot be written"}}},
        {"[MAIN]\nPROXY=proxy\n[END]\n", {{2, false, "[MAIN] PROXY", "host:port is expected"}}},
        {"[MAIN]\nPROXY=:8080\n[END]\n", {{2, false, "[MAIN] PROXY", "host:port is expected"}}},
        {"[MAIN]\nPROXY=proxy:99999\n[END]\n", {{2, false, "[MAIN] PROXY", "host:port is expected"}}},
        {"[MAIN]\nPROXY=proxy:80x\n[END]\n", {{2, false, "[MAIN] PROXY", "host:port is expected"}}},
        // Only the last [MAIN] counts; the ones before it are told as replaced.
        {"[MAIN]\nLOG=/ro/x.log\n[END]\n[MAIN]\nLOG=/ok.log\n[END]\n",
         {{1, false, "[MAIN]", "replaced as a whole by the [MAIN] of line 4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectProblems(Check(c.text), c.problems);
    }
}
