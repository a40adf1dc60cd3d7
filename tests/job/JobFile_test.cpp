#include "job/JobFile.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {
int LoadText(TempDir& dir, const std::string& text, const std::string& name = "job.ini") {
    dir.Write(name, text);
    BuildJobSchema();
    int r = LoadJobFile(dir / name);
    FreeJobSchema();
    return r;
}
}  // namespace

TEST(JobFile, DefaultsAreApplied) {
    TempDir d;
    ASSERT_EQ(LoadText(d, "[http]\nURL=http://h/\nLOCATION=C:\\WEB\nLEVEL=0\nPORT=0\n[END]\n"
                          "[Http::!STOP.FLG]\nLocation=C:\\WEB\\\nlevel=3\ntranslate=YES\nifmod=yes\n"
                          "shortnames=no\nport=8080\nexclude=*.ZIP;*.EXE\n[END]\n"
                          "[HTTP]\n[END]\n[FTP]\nTRANSFER=a\n[END]\n"),
              0);
    ASSERT_EQ(HttpAssignments.size(), 3u);
    EXPECT_EQ(HttpAssignments[0].Location, "C:\\WEB\\");
    EXPECT_EQ(HttpAssignments[0].Level, 1);
    EXPECT_EQ(HttpAssignments[0].Port, 80);
    EXPECT_EQ(HttpAssignments[1].Location, "C:\\WEB\\");
    EXPECT_EQ(HttpAssignments[1].Level, 3);
    EXPECT_TRUE(HttpAssignments[1].Translate);
    EXPECT_TRUE(HttpAssignments[1].IfMod);
    EXPECT_FALSE(HttpAssignments[1].ShortNames);
    EXPECT_EQ(HttpAssignments[1].Port, 8080);
    EXPECT_EQ(HttpAssignments[1].Exclude, "*.ZIP;*.EXE");
    EXPECT_EQ(HttpAssignments[1].Condition, "!STOP.FLG");
    EXPECT_EQ(HttpAssignments[2].Location, "");
    ASSERT_EQ(FtpAssignments.size(), 1u);
    EXPECT_EQ(FtpAssignments[0].Port, 21);
    EXPECT_EQ(FtpAssignments[0].Transfer[0], "a");
}

TEST(JobFile, TransferSlotsKeep255InOrder) {
    TempDir d;
    std::string text = "[FTP]\n";
    for (int i = 1; i <= 300; ++i) text += "TRANSFER=t" + std::to_string(i) + "\n";
    ASSERT_EQ(LoadText(d, text + "[END]\n"), 0);
    ASSERT_EQ(FtpAssignments.size(), 1u);
    EXPECT_EQ(FtpAssignments[0].Transfer[0], "t1");
    EXPECT_EQ(FtpAssignments[0].Transfer[254], "t255");
}

TEST(JobFile, TheLastMainSectionWinsWhole) {
    TempDir d;
    ASSERT_EQ(LoadText(d, "[MAIN]\nLOG=a.log\nPROXY=p:1\n[END]\n[MAIN]\nDEBUG_LOG=d.log\n[END]\n"), 0);
    EXPECT_EQ(MainSettings.Log, "");
    EXPECT_EQ(MainSettings.DebugLog, "d.log");
    EXPECT_EQ(MainSettings.Proxy, "");
}

TEST(JobFile, FileNamesAndTheIniSuffix) {
    TempDir d;
    d.Write("nightly.ini", "[MAIN]\nLOG=x\n[END]\n");
    BuildJobSchema();
    EXPECT_EQ(LoadJobFile(d.Path() + "\\NIGHTLY"), 0);  // found as NIGHTLY.INI, any case
    EXPECT_EQ(MainSettings.Log, "x");
    EXPECT_EQ(LoadJobFile(d.Path() + "\\nightly.cfg"), -1);
    d.Write("plain", "[MAIN]\nLOG=y\n[END]\n");
    EXPECT_EQ(LoadJobFile(d.Path() + "\\PLAIN"), 0);  // exists as given: no ".INI"
    EXPECT_EQ(MainSettings.Log, "y");
    FreeJobSchema();
}

TEST(JobFile, FaultsStopTheLoadWithTheirLineNumber) {
    TempDir d;
    EXPECT_EQ(LoadText(d, "[HTTP]\nURL=a\n[END]\n[HTTP]\nLEVEL=high\n[END]\n"), 5);
    EXPECT_EQ(HttpAssignments.size(), 1u);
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
    BuildJobSchema();
    ASSERT_EQ(LoadJobFile(TOVALEX_SOURCE_DIR "/examples/TOVALEX.INI"), 0);
    FreeJobSchema();
    ASSERT_EQ(HttpAssignments.size(), 1u);
    ASSERT_EQ(FtpAssignments.size(), 1u);
    EXPECT_EQ(HttpAssignments[0].Level, 3);
    EXPECT_TRUE(HttpAssignments[0].Translate);
    EXPECT_EQ(HttpAssignments[0].Condition, "/ETC/TOVALEX/MIRROR.FLG");
    EXPECT_EQ(FtpAssignments[0].Transfer[0], "/srv/outgoing/*.*,/incoming/,IFMOD");
    EXPECT_EQ(MainSettings.Log, "/var/log/tovalex/nightly.log");
}
