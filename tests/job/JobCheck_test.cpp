// The checks of a job file against its surroundings, with the surroundings
// answered by the test: what is warned of, at which line and key, and the
// one case that keeps the job from running.
#include "job/JobCheck.h"

#include <gtest/gtest.h>

#include "http/Url.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {

// Folders under /ro cannot be written; /exists/ (also written \exists\),
// /ro/, the root and the current folder exist; URLs parse as the robot
// reads them.
JobSurroundings Fake(uint32_t mode = 0600) {
    JobSurroundings around;
    around.writeProblem = [](std::string_view path, bool) -> std::string {
        return path.rfind("/ro", 0) == 0 || path.rfind("\\ro", 0) == 0 ? "Permission denied" : "";
    };
    around.httpUrlParses = [](std::string_view url) { return Url::ParseAsTyped(url).has_value(); };
    around.folderExists = [](std::string_view folder) {
        for (std::string_view there : {"/exists/", "\\exists\\", "/ro/", "\\ro\\"})
            if (folder.rfind(there, 0) == 0) return true;
        return folder.empty() || folder == "\\";
    };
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
         {{2, true, "[HTTP] URL", "the scheme \"gopher:\" is not fetched: an [HTTP] URL begins with http:// or https://"}}},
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

// A URL that can never be fetched keeps the job from running, whether it
// parses (a scheme written wrong reads as a host named "htp" or "http") or
// not; one the robot fetches as written is not told.
TEST(JobCheck, HttpUrlsThatCanNeverWorkAreFaults) {
    const struct {
        std::string url;
        std::string text;  // a part of the fault's; "" for none
    } cases[] = {
        {"htp:/host/x", "misspelt scheme \"htp:/\": write URL=http://host/x"},
        {"http//host/x", "malformed scheme \"http//\": write URL=http://host/x"},
        {"http:/host/x", "malformed scheme \"http:/\": write URL=http://host/x"},
        {"htps://host/", "write URL=https://host/"},
        {"ftp://host/x", "(an FTP server is the URL of an [FTP] section)"},
        {"http://host:70000/", "\"http://host:70000/\" is not a URL the robot can fetch"},
        {"http://host:0/", "is not a URL the robot can fetch"},
        {"http://robot:secret@host/", "\"http://robot:****@host/\" is not a URL the robot can fetch"},
        {"http://ho st/", "is not a URL the robot can fetch"},
        {"http://host/x", ""},
        {"HTTPS://host/x", ""},
        {"www.example.com/docs/", ""},
        {"127.0.0.1:8080/x", ""},
        {"[::1]:8080/", ""},
        {"htpc/x", ""},  // a host of that name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<Expected> expected;
        if (!c.text.empty()) expected.push_back({2, true, "[HTTP] URL", c.text});
        std::vector<JobFileProblem> got = Check("[HTTP]\nURL=" + c.url + "\nLOCATION=/srv/m\n[END]\n");
        ExpectProblems(got, expected);
        for (const JobFileProblem& p : got) EXPECT_EQ(p.text.find("secret"), std::string::npos) << p.text;
    }
}

TEST(JobCheck, FtpUrlsThatAreMoreThanAHostAreFaults) {
    const struct {
        std::string url;
        std::string text;
    } cases[] = {
        {"ftp://ftp.example.com/pub", "write URL=ftp.example.com; the folder goes into the TRANSFER lines"},
        {"ftp.example.com:2121", "write URL=ftp.example.com and PORT=2121"},
        {"htp:/ftp.example.com", "write URL=ftp.example.com"},
        {"ftp.example.com", ""},
        {"127.0.0.1", ""},
        {"2001:db8::7", ""},
        {"[2001:db8::7]", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<Expected> expected;
        if (!c.text.empty()) expected.push_back({2, true, "[FTP] URL", c.text});
        ExpectProblems(Check("[FTP]\nURL=" + c.url + "\n[END]\n"), expected);
    }
}

// A download does not make its local folder (a tree makes the folders below
// it): while the folder is missing, every file of the line fails. Told as a
// warning, since the folder may be there by the time the line runs.
TEST(JobCheck, ADownloadIntoAFolderThatDoesNotExist) {
    const std::string head = "[FTP]\nURL=ftp.example.com\n";
    const std::string missing = "does not exist, and a download does not make it: every file of this line fails "
                                "until it is made";
    struct Case {
        std::string transfer;
        std::vector<Expected> problems;
    } cases[] = {
        {"/pub/*.zip,\\srv\\in\\",
         {{3, false, "[FTP] TRANSFER", "the local folder \"\\srv\\in\\\" " + missing + " (mkdir -p /srv/in)"}}},
        {"/pub/*.zip,\\srv\\in", {{3, false, "[FTP] TRANSFER", "the local folder \"\\srv\\in\\\" " + missing}}},
        {"/pub/docs/*.*,\\srv\\docs\\,TREE|IFMOD", {{3, false, "[FTP] TRANSFER", "\"\\srv\\docs\\\" " + missing}}},
        {"/pub/*.zip,C:\\My Files\\in\\", {{3, false, "[FTP] TRANSFER", "(mkdir -p '/My Files/in')"}}},
        {"a.zip,in\\", {{3, false, "[FTP] TRANSFER", "\"in\\\" " + missing + " (mkdir -p in)"}}},
        // The download half of a SYNCH writes into its local side.
        {"\\srv\\shared\\,/shared/,SYNCH", {{3, false, "[FTP] TRANSFER", "\"\\srv\\shared\\\" " + missing}}},
        {"\\srv\\a.txt,/pub/a.txt,SYNCH", {{3, false, "[FTP] TRANSFER", "\"\\srv\\\" " + missing}}},
        {"\\exists\\a.txt,/pub/a.txt,SYNCH", {}},
        {"\\exists\\shared,/shared/,SYNCH", {}},  // an existing folder, named without its "\"
        // A folder that is there but cannot be written.
        {"/pub/*.zip,\\ro\\in\\", {{3, false, "[FTP] TRANSFER", "\"\\ro\\in\\\" cannot be written: Permission denied"}}},
        {"/pub/*.zip,\\exists\\in\\", {}},
        {"a.zip,\\", {}},  // the root
        // An upload reads from its local side: the download check is not its.
        {"\\srv\\out\\*.txt,/in/", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transfer);
        ExpectProblems(Check(head + "TRANSFER=" + c.transfer + "\n[END]\n"), c.problems);
    }
}

TEST(JobCheck, FtpAssignments) {
    const std::string head = "[FTP]\nURL=ftp.example.com\n";
    struct Case {
        std::string text;
        std::vector<Expected> problems;
    } cases[] = {
        {head + "TRANSFER=\\srv\\out\\*.txt,/in/\nTRANSFER=/pub/*.zip,\\exists\\in\\\n[END]\n", {}},
        {"[FTP]\nURL=ftp://ftp.example.com/pub\n[END]\n",
         {{2, true, "[FTP] URL",
           "\"ftp://ftp.example.com/pub\": the server's host name or address alone is expected, without ftp://, a "
           "path or a port: write URL=ftp.example.com; the folder goes into the TRANSFER lines"}}},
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
        {head + "TRANSFER=\\pub\\a.zip,\\exists\\in\\\n[END]\n",
         {{3, false, "[FTP] TRANSFER",
           "reads as a download of the server's \"\\pub\\a.zip\" (the destination holds \"\\\"); an upload is "
           "written with \"/\" on the server's side: \\pub\\a.zip,/exists/in/"}}},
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
        {"[MAIN]\nREPORT=/ro/run.json\n[END]\n", {{2, false, "[MAIN] REPORT", "cannot be written"}}},
        // A proxy that can never be reached: every request of the job would fail.
        {"[MAIN]\nPROXY=proxy\n[END]\n",
         {{2, true, "[MAIN] PROXY", "\"proxy\": host:port with a port of 1 to 65535 is expected"}}},
        {"[MAIN]\nPROXY=:8080\n[END]\n", {{2, true, "[MAIN] PROXY", "host:port"}}},
        {"[MAIN]\nPROXY=proxy:99999\n[END]\n", {{2, true, "[MAIN] PROXY", "host:port"}}},
        {"[MAIN]\nPROXY=proxy:70000\n[END]\n", {{2, true, "[MAIN] PROXY", "host:port"}}},
        {"[MAIN]\nPROXY=proxy:0\n[END]\n", {{2, true, "[MAIN] PROXY", "host:port"}}},
        {"[MAIN]\nPROXY=proxy:80x\n[END]\n", {{2, true, "[MAIN] PROXY", "host:port"}}},
        {"[MAIN]\nPROXY=proxy:65535\n[END]\n", {}},
        // Only the last [MAIN] counts; the ones before it are told as replaced.
        {"[MAIN]\nLOG=/ro/x.log\n[END]\n[MAIN]\nLOG=/ok.log\n[END]\n",
         {{1, false, "[MAIN]", "replaced as a whole by the [MAIN] of line 4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectProblems(Check(c.text), c.problems);
    }
}
