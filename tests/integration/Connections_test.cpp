// Connections as the program makes them: HTTP over the IPv6 loopback, and
// connections that fail say why, for HTTP and FTP alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Nginx.h"
#include "support/RunProgram.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"
#include "support/Text.h"

using txtest::TempDir;

namespace {

struct JobRun {
    txtest::ProgramResult result;
    std::vector<std::string> log;  // job-log lines without their time stamps
};

JobRun RunJob(TempDir& work, const std::string& sections) {
    work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n" + sections);
    JobRun run;
    run.result = txtest::RunProgram(txtest::TovalexBinary(), {"job.ini"}, work.Path(), 120);
    run.log = txtest::LogTexts(work.Read("job.log"));
    return run;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

std::string All(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += "  " + l + "\n";
    return out;
}

}  // namespace

// nginx listening on [::1] only: the page and its image come over IPv6.
TEST(Connections, HttpFromNginxOnTheIpv6Loopback) {
    TempDir site, work;
    site.Write("index.html", "<html><body><img src=\"logo.gif\"></body></html>");
    site.Write("logo.gif", "GIF89a");
    txtest::Nginx nginx(site.Path(), true);
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    JobRun run = RunJob(work, "[HTTP]\nNAME=v6\nURL=http://[::1]/index.html\nLOCATION=mirror\nLEVEL=1\nPORT=" +
                                  std::to_string(nginx.Port()) + "\n[END]\n");
    EXPECT_EQ(run.result.exitCode, 0) << All(run.log);
    EXPECT_EQ(work.Read("mirror/logo.gif"), "GIF89a");
    EXPECT_NE(nginx.AccessLog().find("GET /logo.gif"), std::string::npos);
}

// A refused port and a host that cannot be: the job log names the kind of
// failure, for HTTP and for FTP.
TEST(Connections, AFailedConnectionSaysWhy) {
    TempDir work;
    int closed = txtest::ClosedPort();
    std::string port = std::to_string(closed);
    JobRun run = RunJob(work, "[HTTP]\nNAME=refused\nURL=http://127.0.0.1/\nLOCATION=a\nPORT=" + port +
                                  "\n[END]\n[HTTP]\nNAME=nohost\nURL=http://256.0.0.1/\nLOCATION=b\n[END]\n"
                                  "[FTP]\nNAME=ftp refused\nURL=127.0.0.1\nPORT=" + port +
                                  "\nUSER=u\nPASSWORD=p\nRETRY_DELAY=1\nTRANSFER=a,b\\\n[END]\n"
                                  "[FTP]\nNAME=ftp nohost\nURL=256.0.0.1\nUSER=u\nPASSWORD=p\nRETRY_DELAY=1\n"
                                  "TRANSFER=a,b\\\n[END]\n");
    EXPECT_EQ(run.result.exitCode, 1);
    auto has = [&](const std::string& part) {
        return std::any_of(run.log.begin(), run.log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(has("no connection to 127.0.0.1:" + port + ": connection refused")) << All(run.log);
    EXPECT_TRUE(has("no connection to 256.0.0.1: no such host")) << All(run.log);
    EXPECT_TRUE(HasLine(run.log, "No connection to 127.0.0.1: connection refused")) << All(run.log);
    EXPECT_TRUE(HasLine(run.log, "No connection to 256.0.0.1: no such host")) << All(run.log);
}
