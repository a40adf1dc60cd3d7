#include "job/JobFile.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {
// 0 when loaded, -1 when the file cannot be opened, else the faulty line.
int Outcome(const JobFileResult& r) {
    switch (r.status) {
        case JobFileStatus::Loaded: return 0;
        case JobFileStatus::CannotOpen: return -1;
        case JobFileStatus::FaultyLine: return r.faultyLine;
        case JobFileStatus::Utf16: return -3;
    }
    return -2;
}

Job job;  // what the last LoadText read

int LoadText(TempDir& dir, const std::string& text, const std::string& name = "job.ini") {
    dir.Write(name, text);
    JobFileResult r = LoadJobFile(dir / name);
    job = r.job;
    return Outcome(r);
}
}  // namespace

TEST(JobFile, DefaultsAreApplied) {
    TempDir d;
    ASSERT_EQ(LoadText(d, "[http]\nURL=http://h/\nLOCATION=C:\\WEB\nLEVEL=0\nPORT=0\n[END]\n"
                          "[Http::!STOP.FLG]\nLocation=C:\\WEB\\\nlevel=3\ntranslate=YES\nifmod=yes\n"
                          "shortnames=no\nport=8080\nexclude=*.ZIP;*.EXE\n[END]\n"
                          "[HTTP]\n[END]\n[FTP]\nTRANSFER=a,/b/\n[END]\n"),
              0);
    ASSERT_EQ(job.http.size(), 3u);
    EXPECT_EQ(job.http[0].Location, "C:\\WEB\\");
    EXPECT_EQ(job.http[0].Level, 1);
    EXPECT_EQ(job.http[0].Port, 80);
    EXPECT_EQ(job.http[1].Location, "C:\\WEB\\");
    EXPECT_EQ(job.http[1].Level, 3);
    EXPECT_TRUE(job.http[1].Translate);
    EXPECT_TRUE(job.http[1].IfMod);
    EXPECT_FALSE(job.http[1].ShortNames);
    EXPECT_EQ(job.http[1].Port, 8080);
    EXPECT_EQ(job.http[1].Exclude, "*.ZIP;*.EXE");
    EXPECT_EQ(job.http[1].Condition, "!STOP.FLG");
    EXPECT_EQ(job.http[2].Location, "");
    ASSERT_EQ(job.ftp.size(), 1u);
    EXPECT_EQ(job.ftp[0].Port, 21);
    EXPECT_EQ(job.ftp[0].Transfer[0], "a,/b/");
}

TEST(JobFile, TransferSlotsKeep255InOrder) {
    TempDir d;
    std::string text = "[FTP]\n";
    for (int i = 1; i <= 300; ++i) text += "TRANSFER=t" + std::to_string(i) + ",/in/\n";
    ASSERT_EQ(LoadText(d, text + "[END]\n"), 0);
    ASSERT_EQ(job.ftp.size(), 1u);
    EXPECT_EQ(job.ftp[0].Transfer[0], "t1,/in/");
    EXPECT_EQ(job.ftp[0].Transfer[254], "t255,/in/");
}

TEST(JobFile, TheLastMainSectionWinsWhole) {
    TempDir d;
    ASSERT_EQ(LoadText(d, "[MAIN]\nLOG=a.log\nPROXY=p:1\n[END]\n[MAIN]\nDEBUG_LOG=d.log\n[END]\n"), 0);
    EXPECT_EQ(job.settings.Log, "");
    EXPECT_EQ(job.settings.DebugLog, "d.log");
    EXPECT_EQ(job.settings.Proxy, "");
}

TEST(JobFile, FileNamesAndTheIniSuffix) {
    TempDir d;
    d.Write("nightly.ini", "[MAIN]\nLOG=x\n[END]\n");
    JobFileResult r = LoadJobFile(d.Path() + "\\NIGHTLY");  // found as NIGHTLY.INI, any case
    EXPECT_EQ(Outcome(r), 0);
    EXPECT_EQ(r.job.settings.Log, "x");
    EXPECT_EQ(r.openedName, d.Path() + "\\NIGHTLY.INI");
    EXPECT_EQ(Outcome(LoadJobFile(d.Path() + "\\nightly.cfg")), -1);
    d.Write("plain", "[MAIN]\nLOG=y\n[END]\n");
    r = LoadJobFile(d.Path() + "\\PLAIN");  // exists as given: no ".INI"
    EXPECT_EQ(Outcome(r), 0);
    EXPECT_EQ(r.job.settings.Log, "y");
    EXPECT_EQ(r.openedName, d.Path() + "\\PLAIN");
}

TEST(JobFile, FaultsStopTheLoadWithTheirLineNumber) {
    TempDir d;
    EXPECT_EQ(LoadText(d, "[HTTP]\nURL=a\n[END]\n[HTTP]\nLEVEL=high\n[END]\n"), 5);
    EXPECT_TRUE(job.http.empty());  // a faulty file runs nothing
    EXPECT_EQ(LoadText(d, "[HTTP]\nURL=a\n"), 2);
}

TEST(JobFile, UrlAndLocationAreTakenWholeUpTo1024Characters) {
    struct Case {
        const char* key;
        size_t length;
        int result;  // 0 or the faulty line
    } cases[] = {
        {"URL", 79, 0},       {"URL", 80, 0},       {"URL", 81, 0},       {"URL", 300, 0},
        {"URL", 1024, 0},     {"URL", 1025, 3},     {"LOCATION", 79, 0},  {"LOCATION", 80, 0},
        {"LOCATION", 81, 0},  {"LOCATION", 300, 0}, {"LOCATION", 1024, 0}, {"LOCATION", 1025, 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TempDir d;
        std::string value = "o/" + std::string(c.length - 3, 'x') + "y";
        ASSERT_EQ(value.size(), c.length);
        EXPECT_EQ(LoadText(d, std::string("[HTTP]\nNAME=n\n") + c.key + " = " + value + " \nPORT=81\n[END]\n"), c.result)
            << "row " << i;
        if (c.result != 0) {
            EXPECT_TRUE(job.http.empty()) << "row " << i;
            continue;
        }
        ASSERT_EQ(job.http.size(), 1u) << "row " << i;
        const HttpAssignment& a = job.http[0];
        if (std::string(c.key) == "URL") {
            EXPECT_EQ(a.Url, value) << "row " << i;
        } else {
            EXPECT_EQ(a.Location, value + "\\") << "row " << i;  // a separator always ends it
        }
        EXPECT_EQ(a.Port, 81) << "row " << i;  // the lines behind are read as before
    }
    TempDir d;
    EXPECT_EQ(LoadText(d, "[MAIN]\n[END]\n[FTP]\nURL=" + std::string(1025, 'f') + "\n[END]\n"), 4);
    EXPECT_EQ(LoadText(d, "[FTP]\nURL=" + std::string(1024, 'f') + "\n[END]\n"), 0);
    ASSERT_EQ(job.ftp.size(), 1u);
    EXPECT_EQ(job.ftp[0].Url, std::string(1024, 'f'));
    // A folder already ending with a separator keeps it; an empty one stays empty.
    EXPECT_EQ(LoadText(d, "[HTTP]\nLOCATION=" + std::string(79, 'l') + "\\\n[END]\n[HTTP]\nLOCATION=\n[END]\n"), 0);
    ASSERT_EQ(job.http.size(), 2u);
    EXPECT_EQ(job.http[0].Location, std::string(79, 'l') + "\\");
    EXPECT_EQ(job.http[1].Location, "");
}

// The keys that tell a crawl which servers to follow and how to meet them.
TEST(JobFile, HostsRobotsAndUserAgent) {
    struct Case {
        std::string lines;
        int result;  // 0 or the faulty line
        std::string hosts = {};
        bool robots = false;
        std::string userAgent = {};
    } cases[] = {
        {"", 0},
        {"HOSTS=www.example.com;*.example.org\nROBOTS=yes\nUSER_AGENT=Archive/2.0 (+https://a.example/bot)\n", 0,
         "www.example.com;*.example.org", true, "Archive/2.0 (+https://a.example/bot)"},
        {"ROBOTS=NO\n", 0},
        // HOSTS is taken whole: a list cut short would follow fewer servers than it names.
        {"HOSTS=" + std::string(1024, 'h') + "\n", 0, std::string(1024, 'h')},
        {"HOSTS=" + std::string(1025, 'h') + "\n", 3},
        {"USER_AGENT=" + std::string(255, 'u') + "\n", 0, "", false, std::string(255, 'u')},
        {"USER_AGENT=" + std::string(256, 'u') + "\n", 3},
        // A control character in a header's value could begin a header of its own.
        {"USER_AGENT=a\tb\n", 3},
        {"USER_AGENT=a\x1b[2J\n", 3},
        {"ROBOTS=1\n", 3},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        TempDir d;
        EXPECT_EQ(LoadText(d, "[HTTP]\nNAME=n\n" + c.lines + "[END]\n"), c.result) << "row " << i;
        if (c.result != 0) continue;
        ASSERT_EQ(job.http.size(), 1u) << "row " << i;
        EXPECT_EQ(job.http[0].Hosts, c.hosts) << "row " << i;
        EXPECT_EQ(job.http[0].Robots, c.robots) << "row " << i;
        EXPECT_EQ(job.http[0].UserAgent, c.userAgent) << "row " << i;
    }
}

// How many connections a crawl uses: 6 unless said, 0 standing for that too.
TEST(JobFile, Connections) {
    const std::pair<std::string, int> cases[] = {{"", 6}, {"CONNECTIONS=1\n", 1}, {"CONNECTIONS=0\n", 6},
                                                 {"CONNECTIONS=10\n", 10}};
    for (const auto& [lines, connections] : cases) {
        TempDir d;
        ASSERT_EQ(LoadText(d, "[HTTP]\nNAME=n\n" + lines + "[END]\n"), 0) << lines;
        ASSERT_EQ(job.http.size(), 1u);
        EXPECT_EQ(job.http[0].Connections, connections) << lines;
    }
    // Refused, not wrapped: 300 would otherwise be 44 connections, 256 none at all.
    for (const char* value : {"many", "65", "256", "300", "-1"}) {
        TempDir d;
        EXPECT_EQ(LoadText(d, std::string("[HTTP]\nNAME=n\nCONNECTIONS=") + value + "\n[END]\n"), 3) << value;
    }
    TempDir d;
    ASSERT_EQ(LoadText(d, "[HTTP]\nNAME=n\nCONNECTIONS=64\n[END]\n"), 0);
    EXPECT_EQ(job.http[0].Connections, 64);
}

TEST(JobFile, OtherValuesKeepTheirWidths) {
    TempDir d;
    std::string longText(300, 'w');
    ASSERT_EQ(LoadText(d, "[HTTP]\nNAME=" + longText + "\nEXCLUDE=" + longText + "\nLEVEL=255\n[END]\n[FTP]\nNAME=" +
                              longText + "\nUSER=" + longText + "\nPASSWORD=" + longText + "\nTRANSFER=a,/" + longText +
                              "\nRETRY=65535\n[END]\n[MAIN]\nLOG=" + longText + "\nDEBUG_LOG=" + longText +
                              "\nPROXY=" + longText + "\n[END]\n"),
              0);
    std::string w80(80, 'w');
    EXPECT_EQ(job.http[0].Name, w80);
    EXPECT_EQ(job.http[0].Exclude, w80);
    EXPECT_EQ(job.http[0].Level, 255);  // the largest a field holds (one more is refused: see below)
    EXPECT_EQ(job.ftp[0].Name, w80);
    EXPECT_EQ(job.ftp[0].User, w80);
    EXPECT_EQ(job.ftp[0].Password, w80);
    EXPECT_EQ(job.ftp[0].Transfer[0], "a,/" + std::string(255 - 9 - 3, 'w'));  // what a 255-character line leaves
    EXPECT_EQ(job.ftp[0].Retry, 65535);
    EXPECT_EQ(job.settings.Log, w80);
    EXPECT_EQ(job.settings.DebugLog, w80);
    EXPECT_EQ(job.settings.Proxy, w80);
}

// Every number of the job file has its range, from 0 (its key's default)
// to its largest, and a value outside it is a faulty line naming the key,
// the value and the range: never wrapped, where LEVEL=300 would crawl 44
// levels, LEVEL=256 one, PORT=70000 reach port 4464.
TEST(JobFile, NumbersAreRefusedOutsideTheirRange) {
    using Get = uint32_t (*)(const Job&);
    const struct Case {
        const char* section;
        const char* key;
        uint32_t largest;
        std::string largestInHex;
        Get get;
    } cases[] = {
        {"HTTP", "LEVEL", 255, "0xFF", [](const Job& j) -> uint32_t { return j.http[0].Level; }},
        {"HTTP", "PORT", 65535, "0xffff", [](const Job& j) -> uint32_t { return j.http[0].Port; }},
        {"HTTP", "CONNECTIONS", 64, "$40", [](const Job& j) -> uint32_t { return j.http[0].Connections; }},
        {"FTP", "RETRY", 65535, "0xffff", [](const Job& j) -> uint32_t { return j.ftp[0].Retry; }},
        {"FTP", "RETRY_DELAY", 65535, "0xffff", [](const Job& j) -> uint32_t { return j.ftp[0].RetryDelay; }},
        {"FTP", "LIST_DELAY", 65535, "0xffff", [](const Job& j) -> uint32_t { return j.ftp[0].ListDelay; }},
        {"FTP", "TIMEOUT_DELAY", 65535, "0xffff", [](const Job& j) -> uint32_t { return j.ftp[0].TimeoutDelay; }},
        {"FTP", "PORT", 65535, "0xffff", [](const Job& j) -> uint32_t { return j.ftp[0].Port; }},
    };
    for (const Case& c : cases) {
        const std::string where = std::string("[") + c.section + "] " + c.key;
        const std::string range = "a whole number of 0 to " + std::to_string(c.largest) + " is expected";
        auto load = [&](const std::string& value) {
            TempDir d;
            d.Write("job.ini", std::string("[") + c.section + "]\nNAME=n\n" + c.key + "=" + value + "\n[END]\n");
            JobFileResult r = LoadJobFile(d / "job.ini");
            job = r.job;
            return r;
        };
        // The largest is taken as written, also in hexadecimal.
        for (const std::string& value : {std::to_string(c.largest), c.largestInHex}) {
            JobFileResult r = load(value);
            ASSERT_EQ(Outcome(r), 0) << where << "=" << value;
            EXPECT_EQ(c.get(job), c.largest) << where << "=" << value;
        }
        std::vector<std::string> beyond = {std::to_string(c.largest + 1), "-1", "4294967296", "0xFFFFFFFF", "$123456789"};
        if (c.largest == 255) beyond.insert(beyond.end(), {"256", "300"});
        if (c.largest == 65535) beyond.push_back("70000");
        for (const std::string& value : beyond) {
            JobFileResult r = load(value);
            ASSERT_EQ(Outcome(r), 3) << where << "=" << value;
            ASSERT_EQ(r.problems.size(), 1u) << where << "=" << value;
            EXPECT_EQ(r.problems[0].where, where);
            EXPECT_EQ(r.problems[0].text, value + " is out of range: " + range);
        }
        JobFileResult r = load("many");
        ASSERT_EQ(Outcome(r), 3) << where;
        EXPECT_EQ(r.problems.at(0).text, "\"many\" is not a number: " + range);
    }
}

TEST(JobFile, EveryTypedKeyRefusesABadValueByItsLine) {
    const char* http[] = {"LEVEL", "TRANSLATE", "IFMOD", "SHORTNAMES", "PORT", "ROBOTS", "CONNECTIONS"};
    const char* ftp[] = {"RETRY", "RETRY_DELAY", "LIST_DELAY", "TIMEOUT_DELAY", "PORT"};
    for (const char* key : http) {
        TempDir d;
        EXPECT_EQ(LoadText(d, std::string("[HTTP]\nNAME=a\n") + key + "=bad\n[END]\n"), 3) << key;
    }
    for (const char* key : ftp) {
        TempDir d;
        EXPECT_EQ(LoadText(d, std::string("[FTP]\nNAME=a\n") + key + "=bad\n[END]\n"), 3) << key;
    }
    TempDir d;
    EXPECT_EQ(LoadText(d, "[FTP]\nTRANSFER=a,/b/\nRETRY=2\nRETRY=bad\n[END]\n"), 0);  // the second RETRY is ignored
    EXPECT_EQ(job.ftp[0].Retry, 2);
}

TEST(JobFile, TooManySectionsAndLines) {
    TempDir d;
    std::string text;
    for (int i = 0; i < 1025; ++i) text += "[HTTP]\n[END]\n";
    EXPECT_EQ(LoadText(d, text), 2049);  // the header of section 1025
    std::string lines(70000, '\n');
    EXPECT_EQ(LoadText(d, "[MAIN]\n[END]\n" + lines), 65535);
}

TEST(JobFile, TheSampleJobFileLoads) {
    JobFileResult r = LoadJobFile(TOVALEX_SOURCE_DIR "/examples/TOVALEX.INI");
    ASSERT_EQ(Outcome(r), 0);
    const Job& job = r.job;
    ASSERT_EQ(job.http.size(), 1u);
    ASSERT_EQ(job.ftp.size(), 1u);
    EXPECT_EQ(job.http[0].Level, 3);
    EXPECT_TRUE(job.http[0].Translate);
    EXPECT_EQ(job.http[0].Condition, "/ETC/TOVALEX/MIRROR.FLG");
    EXPECT_EQ(job.http[0].Hosts, "static.example.com;*.example-cdn.net");
    EXPECT_TRUE(job.http[0].Robots);
    EXPECT_EQ(job.ftp[0].Transfer[0], "\\srv\\outgoing\\*.*,/incoming/,IFMOD");
    EXPECT_TRUE(r.problems.empty()) << r.problems.front().text;
    EXPECT_EQ(job.settings.Log, "/var/log/tovalex/nightly.log");
}

// Every problem a job file's text shows, where it stands and whether it
// keeps the job from running; the first fault is the faulty line.
TEST(JobFile, ProblemsNameTheirLineSectionAndKey) {
    struct Expected {
        uint32_t line;
        bool fault;
        std::string where;
        std::string text;  // a part of it
    };
    struct Case {
        std::string text;
        int outcome;  // as Outcome gives it
        std::vector<Expected> problems;
    } cases[] = {
        // A mistyped key: the mirror would land elsewhere.
        {"[HTTP]\nURL=http://h/\nLOCATON=/srv/m\n[END]\n", 3,
         {{3, true, "[HTTP] LOCATON", "unknown key (did you mean LOCATION?)"}}},
        {"[MAIN]\nCOLOUR=blue\n[END]\n", 2, {{2, true, "[MAIN] COLOUR", "unknown key"}}},
        // A mistyped section: its assignment would be lost. Its body is told with it.
        {"[HTPP]\nURL=http://h/\n[END]\n[MAIN]\n[END]\n", 1,
         {{1, true, "[HTPP]", "unknown section (did you mean [HTTP]?)"}}},
        {"[NOTES::X]\nfree text\n[END]\n", 1, {{1, true, "[NOTES::X]", "the sections are [HTTP], [FTP] and [MAIN]"}}},
        // A missing [END] swallows the next section.
        {"[HTTP]\nURL=http://h/\n[FTP]\nPORT=2121\n[END]\n", 3,
         {{3, true, "[FTP]", "inside the [HTTP] section of line 1: its [END] is missing"}}},
        // The swallowed section's lines are told by its header alone.
        {"[HTTP]\nURL=http://h/\n[FTP]\nUSER=u\nTRANSFER=a,/b/\n[MAIN]\nLOG=x\n[END]\n", 3,
         {{3, true, "[FTP]", "inside the [HTTP] section of line 1"}, {6, true, "[MAIN]", "inside the [HTTP] section"}}},
        {"[HTTP]\nURL=http://h/\n", 2, {{2, true, "[HTTP]", "the section of line 1 has no [END]"}}},
        // TRANSFER lines that cannot be carried out as written.
        {"[FTP]\nURL=h\nTRANSFER=/pub/*.zip,in,IFMOD\nTRANSFER=a,/b/,TRE\n[END]\n", 3,
         {{3, true, "[FTP] TRANSFER", "no direction"}, {4, true, "[FTP] TRANSFER", "(did you mean TREE?)"}}},
        // Nothing at all to do.
        {"", 0, {{0, true, "", "holds no [HTTP], [FTP] or [MAIN] section"}}},
        {"; only a comment\n\n", 0, {{0, true, "", "holds no [HTTP], [FTP] or [MAIN] section"}}},
        // Warnings: the job runs as written.
        {"[HTTP]\nURL=http://a/\nURL=http://b/\n[END]\n", 0,
         {{3, false, "[HTTP] URL", "given again: the first value of the section counts"}}},
        {"[FTP]\nTRANSFER=a,/b/\nTRANSFER=\nTRANSFER=c,/d/\n[END]\n", 0,
         {{4, false, "[FTP] TRANSFER", "not run: the empty TRANSFER= of line 3 ends the list"}}},
        {"[MAIN]\n[END]\nLOG=x.log\n[END]\n; fine\n", 0,
         {{3, false, "", "text outside any section is passed over: \"LOG=x.log\""}}},
        // Faults first, in line order; warnings between them.
        {"[HTTP]\nURL=a\nURL=b\nLEVEL=high\n[END]\n[MAIN]\nLGO=x\n[END]\n", 4,
         {{3, false, "[HTTP] URL", "given again"},
          {4, true, "[HTTP] LEVEL", "\"high\" is not a number: a whole number of 0 to 255 is expected"},
          {7, true, "[MAIN] LGO", "(did you mean LOG?)"}}},
        {"[HTTP]\nTRANSLATE=maybe\n[END]\n", 2, {{2, true, "[HTTP] TRANSLATE", "YES or NO is expected"}}},
        {"[HTTP]\nROBOTS=maybe\n[END]\n", 2, {{2, true, "[HTTP] ROBOTS", "YES or NO is expected"}}},
        {"[FTP]\nFTPS=maybe\n[END]\n", 2, {{2, true, "[FTP] FTPS", "YES or NO is expected"}}},
        {"[HTTP]\nHOST=a.example\n[END]\n", 2, {{2, true, "[HTTP] HOST", "(did you mean HOSTS?)"}}},
        {"[HTTP]\nUSER_AGENT=a\x01\n[END]\n", 2,
         {{2, true, "[HTTP] USER_AGENT", "longer than 255 characters, or holding a control character"}}},
        {"[MAIN]\n[END]\n", 0, {}},
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE("row " + std::to_string(row) + ":\n" + c.text);
        TempDir d;
        d.Write("job.ini", c.text);
        JobFileResult r = LoadJobFile(d / "job.ini");
        EXPECT_EQ(Outcome(r), c.outcome);
        ASSERT_EQ(r.problems.size(), c.problems.size());
        for (size_t i = 0; i < c.problems.size(); ++i) {
            const JobFileProblem& p = r.problems[i];
            EXPECT_EQ(p.line, c.problems[i].line) << i;
            EXPECT_EQ(p.fault, c.problems[i].fault) << i;
            EXPECT_EQ(p.where, c.problems[i].where) << i;
            EXPECT_NE(p.text.find(c.problems[i].text), std::string::npos) << i << ": " << p.text;
        }
    }
}

TEST(JobFile, AFileThatCannotBeOpenedSaysWhy) {
    TempDir d;
    JobFileResult r = LoadJobFile(d / "absent.ini");
    EXPECT_EQ(r.status, JobFileStatus::CannotOpen);
    EXPECT_EQ(r.openProblem, "file not found");
    r = LoadJobFile(d / "nofolder/absent.ini");
    EXPECT_EQ(r.openProblem, "folder not found");
    d.Write("folder.ini/x", "");
    r = LoadJobFile(d / "folder.ini");
    EXPECT_EQ(r.status, JobFileStatus::CannotOpen);
    EXPECT_EQ(r.openProblem, "is a directory");
}

TEST(JobFile, KnownKeysFollowTheRules) {
    EXPECT_EQ(KnownKeys("MAIN"), (std::vector<std::string_view>{"LOG", "DEBUG_LOG", "PROXY", "REPORT"}));
    EXPECT_EQ(KnownKeys("HTTP").front(), "NAME");
    EXPECT_EQ(KnownKeys("FTP").back(), "TRANSFER");
    EXPECT_TRUE(KnownKeys("HTPP").empty());
}
