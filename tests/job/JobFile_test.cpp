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
                          "[HTTP]\n[END]\n[FTP]\nTRANSFER=a\n[END]\n"),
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
    EXPECT_EQ(job.ftp[0].Transfer[0], "a");
}

TEST(JobFile, TransferSlotsKeep255InOrder) {
    TempDir d;
    std::string text = "[FTP]\n";
    for (int i = 1; i <= 300; ++i) text += "TRANSFER=t" + std::to_string(i) + "\n";
    ASSERT_EQ(LoadText(d, text + "[END]\n"), 0);
    ASSERT_EQ(job.ftp.size(), 1u);
    EXPECT_EQ(job.ftp[0].Transfer[0], "t1");
    EXPECT_EQ(job.ftp[0].Transfer[254], "t255");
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
    EXPECT_EQ(Outcome(LoadJobFile(d.Path() + "\\nightly.cfg")), -1);
    d.Write("plain", "[MAIN]\nLOG=y\n[END]\n");
    r = LoadJobFile(d.Path() + "\\PLAIN");  // exists as given: no ".INI"
    EXPECT_EQ(Outcome(r), 0);
    EXPECT_EQ(r.job.settings.Log, "y");
}

TEST(JobFile, FaultsStopTheLoadWithTheirLineNumber) {
    TempDir d;
    EXPECT_EQ(LoadText(d, "[HTTP]\nURL=a\n[END]\n[HTTP]\nLEVEL=high\n[END]\n"), 5);
    EXPECT_TRUE(job.http.empty());  // a faulty file runs nothing
    EXPECT_EQ(LoadText(d, "[HTTP]\nURL=a\n"), 2);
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
    EXPECT_EQ(job.ftp[0].Transfer[0], "/srv/outgoing/*.*,/incoming/,IFMOD");
    EXPECT_EQ(job.settings.Log, "/var/log/tovalex/nightly.log");
}
