// The run's JSON report: strings escaped so the document stays valid
// whatever bytes a name or a reason holds, local times with their offset,
// and a file that is replaced whole.
#include "report/RunReport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/TempDir.h"
#include "support/TimeZoneScope.h"

using namespace tx;
using txtest::TempDir;

TEST(RunReport, JsonStringEscaping) {
    struct Case {
        std::string text, json;
    } cases[] = {
        {"", "\"\""},
        {"plain /path/a.txt", "\"plain /path/a.txt\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\dir\\file", "\"C:\\\\dir\\\\file\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"\x1b[31mred", "\"\\u001b[31mred\""},
        // Valid UTF-8 stays as it is, in 2, 3 and 4 bytes.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8: each one becomes U+FFFD.
        {"latin1 caf\xe9!", "\"latin1 caf\\ufffd!\""},
        {"\xff\xfe", "\"\\ufffd\\ufffd\""},
        {"cut \xe2\x82", "\"cut \\ufffd\\ufffd\""},           // a sequence cut short at the end
        {"\xe2\x82x", "\"\\ufffd\\ufffdx\""},                 // cut short before an ASCII byte
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                   // overlong "/"
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},        // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},  // above U+10FFFF
        {"\x80", "\"\\ufffd\""},                              // a lone continuation byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(JsonQuoted(c.text), c.json);
    }
}

TEST(RunReport, LocalTimeWithItsOffset) {
    const std::time_t winter = 1765749450;  // 2025-12-14 21:57:30 UTC
    const std::time_t summer = 1752530400;  // 2025-07-14 22:00:00 UTC
    struct Case {
        const char* zone;
        std::time_t t;
        const char* text;
    } cases[] = {
        {txtest::kCentralEurope, winter, "2025-12-14T22:57:30+01:00"},
        {txtest::kCentralEurope, summer, "2025-07-15T00:00:00+02:00"},
        {txtest::kUsEastern, winter, "2025-12-14T16:57:30-05:00"},
        {"UTC0", winter, "2025-12-14T21:57:30+00:00"},
        {"IST-5:30", winter, "2025-12-15T03:27:30+05:30"},
    };
    for (const Case& c : cases) {
        txtest::TimeZoneScope zone(c.zone);
        EXPECT_EQ(IsoLocalTime(c.t), c.text) << c.zone;
    }
}

TEST(RunReport, DocumentShape) {
    RunReport r;
    r.jobFile = "nightly.ini";
    r.exitStatus = 1;
    AssignmentRecord a;
    a.name = "site";
    a.kind = "http";
    a.downloaded = 2;
    a.failed = 1;
    a.bytes = 1234;
    a.failures.push_back({"http://h/x", "Unable to complete download of http://h/x: HTTP/1.1 404 Not Found"});
    r.assignments.push_back(a);
    AssignmentRecord b;
    b.kind = "ftp";
    b.finished = false;
    r.assignments.push_back(b);
    const std::string json = RunReportJson(r);
    for (const char* part :
         {"\"jobFile\": \"nightly.ini\",", "\"exitStatus\": 1,", "\"stoppedBy\": null,", "\"name\": \"site\",",
          "\"kind\": \"http\",", "\"downloaded\": 2,", "\"failed\": 1,", "\"bytes\": 1234,",
          "{\"target\": \"http://h/x\", \"reason\": \"Unable to complete download of http://h/x: HTTP/1.1 404 Not Found\"}",
          "\"kind\": \"ftp\",", "\"finished\": false,", "\"failures\": []"})
        EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
    r.stoppedBy = "SIGTERM";
    r.assignments.clear();
    const std::string stopped = RunReportJson(r);
    EXPECT_NE(stopped.find("\"stoppedBy\": \"SIGTERM\","), std::string::npos) << stopped;
    EXPECT_NE(stopped.find("\"assignments\": []"), std::string::npos) << stopped;
}

// The report takes the place of an older one whole, and leaves no temporary beside it.
TEST(RunReport, WrittenWholeThroughATemporary) {
    TempDir d;
    d.Write("run.json", "old report");
    RunReport r;
    r.jobFile = "job.ini";
    EXPECT_EQ(WriteRunReport(d / "run.json", r), "");
    EXPECT_EQ(d.Read("run.json"), RunReportJson(r));
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(d.Path())) ++entries, (void)e;
    EXPECT_EQ(entries, 1u) << "a temporary was left beside the report";
    // Missing folders are made, as for the job log.
    EXPECT_EQ(WriteRunReport(d / "new/folder/run.json", r), "");
    EXPECT_EQ(d.Read("new/folder/run.json"), RunReportJson(r));
    // A folder that is a file, or a name that is a folder: the reason, nothing written.
    EXPECT_EQ(WriteRunReport(d / "run.json/x.json", r), "not a directory");
    EXPECT_EQ(WriteRunReport(d.Path() + "/", r), "it names a folder, not a file");
    EXPECT_EQ(d.Read("run.json"), RunReportJson(r));
    if (geteuid() != 0) {  // root writes into a read-only folder
        std::filesystem::create_directory(d / "ro");
        chmod((d / "ro").c_str(), 0555);
        EXPECT_EQ(WriteRunReport(d / "ro/run.json", r), "permission denied");
        EXPECT_TRUE(std::filesystem::is_empty(d / "ro"));
        chmod((d / "ro").c_str(), 0755);
    }
}
