// How a crawl meets the servers it asks, run by the real program against
// nginx answering on several loopback addresses (127.0.0.1, .2, .3, each a
// "host" with a site of its own) and against scripted servers: the servers
// it follows, servers it cannot reach, conditional requests under IFMOD,
// robots.txt and the User-Agent, and the lines a failed download leaves.
// nginx logs every answer with its address, status and body bytes.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "common/Crc32.h"
#include "common/Strings.h"
#include "http/UserAgent.h"
#include "support/Nginx.h"
#include "support/NginxConfig.h"
#include "support/Ports.h"
#include "support/RunProgram.h"
#include "support/ScriptServer.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/Text.h"

namespace fs = std::filesystem;
using txtest::TempDir;

namespace {

// One answer as nginx logged it.
struct Answer {
    std::string address;  // the address asked: "127.0.0.2"
    int status = 0;
    long bodyBytes = 0;
    std::string request;  // "GET /a.html HTTP/1.1"
    std::string userAgent;
    std::string path() const { return request.substr(4, request.rfind(' ') - 4); }
};

// nginx answering at one port on 127.0.0.1, 127.0.0.2 and 127.0.0.3, each
// address serving a folder of its own (site[0], site[1], site[2]);
// `locations` adds lines to an address's server block (by index).
class ThreeHosts {
public:
    static constexpr int kHosts = 3;
    explicit ThreeHosts(std::map<int, std::string> locations = {}) : locations_(std::move(locations)) {}
    bool Start() {
        for (int attempt = 0; attempt < 5 && !process_.Running(); ++attempt) {
            port_ = txtest::FreePortRun(1);
            if (port_ <= 0) continue;
            std::string servers =
                "  log_format answers '$server_addr $status $body_bytes_sent \"$request\" \"$http_user_agent\"';\n";
            for (int i = 0; i < kHosts; ++i)
                servers += "  server {\n    listen " + Address(i) + ":" + std::to_string(port_) +
                           ";\n    access_log " + dir_.Path() + "/answers.log answers;\n    root " + site[i].Path() +
                           ";\n" + (locations_.count(i) ? locations_[i] : "") + "  }\n";
            const std::string conf = txtest::WriteNginxConfig(dir_.Path(), servers);
            (void)process_.Start({txtest::NginxBinary(), "-p", dir_.Path(), "-c", conf, "-e", dir_ / "error.log"},
                                 dir_ / "output.log", port_);
        }
        return process_.Running();
    }
    static std::string Address(int i) { return "127.0.0." + std::to_string(i + 1); }
    int Port() const { return port_; }
    std::string Url(int host, const std::string& path) const {
        return "http://" + Address(host) + ":" + std::to_string(port_) + path;
    }
    // Every answer logged so far, once the log has stood still.
    std::vector<Answer> Answers() const {
        (void)txtest::SettledAccessLog(dir_.Path());
        std::vector<Answer> answers;
        std::regex line(R"re(^(\S+) (\d+) (\d+) "([^"]*)" "([^"]*)"$)re");
        for (const std::string& text : txtest::Lines(dir_.Read("answers.log"))) {
            std::smatch m;
            if (!std::regex_match(text, m, line)) continue;
            answers.push_back({m[1], std::stoi(m[2]), std::stol(m[3]), m[4], m[5]});
        }
        return answers;
    }
    std::string ErrorLog() const { return dir_.Read("error.log"); }

    std::array<TempDir, kHosts> site;

private:
    std::map<int, std::string> locations_;
    TempDir dir_;
    txtest::ServerProcess process_;
    int port_ = 0;
};

// A scripted HTTP site: path -> whole answer (others get a 404), on one
// connection that answers request after request until the robot closes it
// or an answer says "Connection: close". Keeps the request heads.
class ScriptedSite {
public:
    explicit ScriptedSite(std::map<std::string, std::string> answers, int connections = 1)
        : answers_(std::move(answers)), server_([this](txtest::Peer& peer) { Serve(peer); }, connections) {}
    int Port() const { return server_.Port(); }
    std::vector<std::string> Heads() {
        server_.Join();
        std::lock_guard<std::mutex> lock(m_);
        return heads_;
    }

private:
    void Serve(txtest::Peer& peer) {
        for (;;) {
            std::string head = peer.ReadUntil("\r\n\r\n");
            if (head.empty()) return;
            std::string path = head.substr(4, head.find(' ', 4) - 4);
            {
                std::lock_guard<std::mutex> lock(m_);
                heads_.push_back(head);
            }
            auto found = answers_.find(path);
            std::string answer = found != answers_.end()
                                     ? found->second
                                     : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            peer.Send(answer);
            if (answer.find("Connection: close\r\n") != std::string::npos) return;
        }
    }
    std::map<std::string, std::string> answers_;
    std::mutex m_;
    std::vector<std::string> heads_;
    txtest::ScriptServer server_;
};

size_t CountStarting(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// True when the lines hold `expected` in this order (others between them).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
    auto at = lines.begin();
    for (const std::string& e : expected) {
        at = std::find(at, lines.end(), e);
        if (at == lines.end()) return false;
        ++at;
    }
    return true;
}

// The files below a folder with their bytes and times.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const std::string& root) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = {txtest::ReadFile(e.path().string()), e.last_write_time()};
    return files;
}

// A work folder where the robot runs job files.
class Robot : public ::testing::Test {
protected:
    // Runs a job of one [HTTP] assignment (keys: its extra lines; more:
    // further sections after it), with a job log and a debug log.
    void Run(const std::string& url, int port, const std::string& keys, const std::string& more = "") {
        work.Write("job.ini", "[MAIN]\nLOG=job.log\nDEBUG_LOG=debug.log\n[END]\n[HTTP]\nNAME=t\nURL=" + url +
                                  "\nLOCATION=mirror\nPORT=" + std::to_string(port) + "\n" + keys + "[END]\n" + more);
        logBefore = work.Read("job.log").size();
        debugBefore = work.Read("debug.log").size();
        result = txtest::RunProgram(txtest::TovalexBinary(), {"job.ini"}, work.Path(), 120);
        ASSERT_FALSE(result.timedOut);
    }
    std::vector<std::string> Log() { return txtest::LogTexts(work.Read("job.log").substr(logBefore)); }
    std::vector<std::string> Debug() { return txtest::LogTexts(work.Read("debug.log").substr(debugBefore)); }
    std::vector<std::string> Shown() { return txtest::Lines(result.out); }
    std::string LogText() {
        std::string all;
        for (const std::string& l : Log()) all += l + "\n";
        return all;
    }

    TempDir work;
    txtest::ProgramResult result;
    size_t logBefore = 0, debugBefore = 0;
};

class Hosts : public Robot {};

}  // namespace

// HOSTS keeps the crawl on the servers it names, and on the start URL's
// host and the host that URL redirects to: no request goes anywhere else,
// a redirect to another server is not followed, links to other servers are
// written back whole with their port, and the run ends with 0.
TEST_F(Hosts, OnlyTheNamedServersAreAsked) {
    ThreeHosts nginx({{0, "    location = /start { return 301 http://127.0.0.2:$server_port/index.html; }\n"
                          "    location = /away { return 302 http://127.0.0.3:$server_port/three.html; }\n"}});
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
    const std::string p = std::to_string(nginx.Port());
    nginx.site[0].Write("one.html", "one");
    nginx.site[1].Write("index.html", "<a href=\"a.html\">a</a> <a href=\"http://127.0.0.1:" + p + "/one.html\">1</a>\n"
                                      "<a href=\"http://127.0.0.3:" + p + "/three.html\">3</a> <a href=\"http://127.0.0.1:" +
                                      p + "/away\">away</a>\n<img src=\"//127.0.0.3:" + p + "/i.gif\">\n");
    nginx.site[1].Write("a.html", "<a href=\"index.html\">home</a>");
    nginx.site[2].Write("three.html", "three");
    nginx.site[2].Write("i.gif", "GIF");
    // HOSTS names a server that takes no part: the start URL's host and the
    // host it redirects to are followed all the same.
    Run(nginx.Url(0, "/start"), nginx.Port(), "LEVEL=3\nTRANSLATE=YES\nHOSTS=127.0.0.9\n");
    EXPECT_EQ(result.exitCode, 0) << LogText() << result.err;
    std::multiset<std::string> asked;
    for (const Answer& a : nginx.Answers()) asked.insert(a.address + " " + a.path());
    EXPECT_EQ(asked, (std::multiset<std::string>{"127.0.0.1 /start", "127.0.0.2 /index.html", "127.0.0.2 /a.html",
                                                 "127.0.0.1 /one.html", "127.0.0.1 /away"}));
    const std::string index = work.Read("mirror/index.html");
    EXPECT_NE(index.find("href=\"a.html\""), std::string::npos) << index;
    EXPECT_NE(index.find("href=\"http://127.0.0.3:" + p + "/three.html\""), std::string::npos) << index;
    EXPECT_NE(index.find("src=\"http://127.0.0.3:" + p + "/i.gif\""), std::string::npos) << index;
    EXPECT_NE(index.find("href=\"http://127.0.0.1:" + p + "/away\""), std::string::npos) << index;
    EXPECT_EQ(Count(Log(), "Not following the redirect of http://127.0.0.1:" + p + "/away to http://127.0.0.3:" + p +
                               "/three.html: a server HOSTS does not name"),
              1u)
        << LogText();
    EXPECT_EQ(CountStarting(Log(), "Unable"), 0u) << LogText();

    // Without HOSTS every server is followed.
    Run(nginx.Url(0, "/start"), nginx.Port(), "LEVEL=3\nTRANSLATE=YES\n");
    EXPECT_EQ(result.exitCode, 0) << LogText();
    std::set<std::string> third;
    for (const Answer& a : nginx.Answers())
        if (a.address == "127.0.0.3") third.insert(a.path());
    EXPECT_EQ(third, (std::set<std::string>{"/three.html", "/i.gif"}));
}

// A server that refuses connections, and a host name that cannot be
// found, are tried once in a run: the first link to each fails with one
// line; the others are left, counted in one line per server and
// assignment; the run ends with 1, the summary counting two failures.
TEST_F(Hosts, AServerThatCannotBeReachedIsTriedOnce) {
    ThreeHosts nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
    const std::string closed = std::to_string(txtest::ClosedPort());
    const std::string dead = "http://127.0.0.1:" + closed;
    std::string links;
    for (int i = 1; i <= 4; ++i) links += "<a href=\"" + dead + "/x" + std::to_string(i) + ".html\">x</a>\n";
    links += "<img src=\"" + dead + "/i.gif\">\n";
    // 256.0.0.1 is no address: no name service is asked.
    for (int i = 1; i <= 3; ++i) links += "<a href=\"http://256.0.0.1/y" + std::to_string(i) + ".html\">y</a>\n";
    nginx.site[0].Write("index.html", links);
    nginx.site[0].Write("second.html", "<a href=\"" + dead + "/x9.html\">again</a>");
    const std::string p = std::to_string(nginx.Port());
    Run(nginx.Url(0, "/index.html"), nginx.Port(), "LEVEL=2\n",
        "[HTTP]\nNAME=second\nURL=" + nginx.Url(0, "/second.html") + "\nLOCATION=mirror2\nLEVEL=2\n[END]\n");
    EXPECT_EQ(result.exitCode, 1);
    auto debug = Debug();
    EXPECT_EQ(CountStarting(debug, "E Unable to connect to host"), 1u) << work.Read("debug.log");
    EXPECT_EQ(CountStarting(debug, "E Unable to locate host 256.0.0.1"), 1u);
    auto log = Log();
    EXPECT_EQ(CountStarting(log, "Unable"), 2u) << LogText();
    EXPECT_TRUE(InOrder(log, {"Unable to complete download of " + dead + "/x1.html: no connection to 127.0.0.1:" + closed +
                                  ": connection refused",
                              "Unable to complete download of http://256.0.0.1/y1.html: no connection to 256.0.0.1: "
                              "no such host",
                              "Not tried again: 127.0.0.1:" + closed + " (connection refused), 4 links to it left",
                              "Not tried again: 256.0.0.1 (no such host), 2 links to it left",
                              "Processing task second",
                              "Not tried again: 127.0.0.1:" + closed + " (connection refused), 1 link to it left",
                              "Failed   02"}))
        << LogText();
    // Once for each server on standard error, too.
    EXPECT_EQ(CountStarting(txtest::Lines(result.err), "Error: Unable to complete download of"), 2u) << result.err;
}

class Conditional : public Robot {};

// Under IFMOD the second run over an unchanged site asks for each file only
// if it changed: every answer is a 304 without a body, and no file of the
// mirror changes (bytes and dates). A file changed on the server comes
// again, alone.
TEST_F(Conditional, ASecondRunTransfersNoBody) {
    ThreeHosts nginx;
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
    TempDir& site = nginx.site[0];
    site.Write("index.html", "<link rel=\"stylesheet\" href=\"s.css\"><a href=\"docs/\">d</a> <a href=\"a.html#x\">a</a>\n"
                             "<img src=\"img/i.gif\"> <a href=\"gone.html\">g</a> <a href=\"a-long-page-name.html\">l</a>\n");
    site.Write("s.css", "body { background: url(img/bg.gif) }");
    site.Write("img/bg.gif", std::string(3000, 'b'));
    site.Write("img/i.gif", std::string(5000, 'i'));
    site.Write("docs/index.html", "<a href=\"../a.html\">a</a>");
    site.Write("a.html", "<a href=\"index.html\">home</a> " + std::string(2000, 'a'));
    site.Write("a-long-page-name.html", "long");
    for (const char* keys : {"LEVEL=3\nIFMOD=YES\nSHORTNAMES=YES\n", "LEVEL=3\nTRANSLATE=YES\nIFMOD=YES\n"}) {
        SCOPED_TRACE(keys);
        fs::remove_all(work / "mirror");
        size_t before = nginx.Answers().size();
        Run(nginx.Url(0, "/index.html"), nginx.Port(), keys);
        EXPECT_EQ(result.exitCode, 1);  // gone.html
        std::vector<Answer> first = nginx.Answers();
        first.erase(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(first.size(), 8u);
        auto mirror = Snapshot(work / "mirror");
        sleep(1);  // a rewrite or a new copy would show in the dates
        Run(nginx.Url(0, "/index.html"), nginx.Port(), keys);
        std::vector<Answer> second = nginx.Answers();
        second.erase(second.begin(), second.begin() + static_cast<std::ptrdiff_t>(before + first.size()));
        ASSERT_EQ(second.size(), first.size());
        for (const Answer& a : second) {
            EXPECT_EQ(a.status, a.path() == "/gone.html" ? 404 : 304) << a.request;
            if (a.path() != "/gone.html") {
                EXPECT_EQ(a.bodyBytes, 0) << a.request;
            }
        }
        auto log = Log();
        EXPECT_EQ(CountStarting(log, "Skipping unmodified file "), 7u) << LogText();
        EXPECT_EQ(CountStarting(log, "Downloading"), 0u) << LogText();
        EXPECT_EQ(CountStarting(log, "Parsing "), 5u) << LogText();  // the pages and the stylesheet, from their copies
        auto now = Snapshot(work / "mirror");
        ASSERT_EQ(now.size(), mirror.size());
        for (const auto& [name, file] : mirror) {
            EXPECT_EQ(now[name].first, file.first) << name;
            EXPECT_TRUE(now[name].second == file.second) << name;
        }
    }
    // One file changed on the server: it alone comes again (the mirror is the TRANSLATE one).
    sleep(1);
    site.Write("a.html", "<a href=\"index.html\">home, again</a>");
    size_t before = nginx.Answers().size();
    Run(nginx.Url(0, "/index.html"), nginx.Port(), "LEVEL=3\nTRANSLATE=YES\nIFMOD=YES\n");
    std::vector<Answer> third = nginx.Answers();
    third.erase(third.begin(), third.begin() + static_cast<std::ptrdiff_t>(before));
    for (const Answer& a : third)
        EXPECT_EQ(a.status, a.path() == "/a.html" ? 200 : a.path() == "/gone.html" ? 404 : 304) << a.request;
    EXPECT_EQ(work.Read("mirror/.tovalex/originals/a.html"), "<a href=\"index.html\">home, again</a>");
    EXPECT_EQ(CountStarting(Log(), "Downloading a.html"), 1u);
}

// A server that does not answer conditional requests with 304 is met as
// before: its Last-Modified tells that the copy is current, and nothing
// changes. The requests carry the validators the server gave.
TEST_F(Conditional, AServerThatIgnoresThemWorksAsBefore) {
    const std::string lm = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
    auto page = [&](const std::string& body, const std::string& tag) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
               lm + "ETag: \"" + tag + "\"\r\n\r\n" + body;
    };
    const std::map<std::string, std::string> answers{{"/index.html", page("<a href=\"b.html\">b</a>", "i1")},
                                                     {"/b.html", page("bee", "b1")}};
    // One connection for each run, at one port.
    ScriptedSite site(answers, 2);
    Run("http://127.0.0.1/index.html", site.Port(), "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\nCONNECTIONS=1\n");
    EXPECT_EQ(result.exitCode, 0) << LogText();
    auto mirror = Snapshot(work / "mirror");
    Run("http://127.0.0.1/index.html", site.Port(), "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\nCONNECTIONS=1\n");
    EXPECT_EQ(result.exitCode, 0) << LogText();
    auto heads = site.Heads();
    ASSERT_EQ(heads.size(), 4u);
    EXPECT_EQ(heads[0].find("\r\nIf-"), std::string::npos) << heads[0];
    EXPECT_NE(heads[2].find("\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos) << heads[2];
    EXPECT_NE(heads[2].find("\r\nIf-None-Match: \"i1\"\r\n"), std::string::npos) << heads[2];
    EXPECT_NE(heads[3].find("\r\nIf-None-Match: \"b1\"\r\n"), std::string::npos) << heads[3];
    EXPECT_EQ(Count(Log(), "Skipping unmodified file b.html"), 1u) << LogText();
    auto now = Snapshot(work / "mirror");
    for (const auto& [name, file] : mirror) EXPECT_EQ(now[name].first, file.first) << name;
}

class Robots : public Robot {};

// ROBOTS=YES: each server's robots.txt is asked for once, its group for
// the robot's name (else "*") obeyed; a URL it disallows is named once,
// counted as skipped, not as a failure, and its links are written back
// whole. robots.txt itself is not stored. Without the key it is never asked for.
TEST_F(Robots, TheRulesAreHonouredWhenAsked) {
    ThreeHosts nginx({{1, "    location = /robots.txt { return 500; }\n"}});
    ASSERT_TRUE(nginx.Start()) << nginx.ErrorLog();
    const std::string p = std::to_string(nginx.Port());
    TempDir& site = nginx.site[0];
    site.Write("robots.txt", "User-agent: *\nDisallow: /private/\n\nUser-agent: Archiver\nDisallow: /\n\n"
                             "User-agent: Tovalex\nDisallow: /secret/\n");
    site.Write("index.html", "<a href=\"private/p.html\">p</a> <a href=\"secret/s.html\">s</a> <a href=\"a.html\">a</a>");
    site.Write("a.html", "<a href=\"secret/t.html\">t</a> <a href=\"http://127.0.0.2:" + p + "/b.html\">b</a>");
    site.Write("private/p.html", "p");
    site.Write("secret/s.html", "s");
    site.Write("secret/t.html", "t");
    nginx.site[1].Write("b.html", "b");
    struct Case {
        const char* keys;
        int exitCode;
        std::multiset<std::string> asked;  // address and path
        std::vector<std::string> refused;  // the URLs named as disallowed, each once
        const char* agent;
    } cases[] = {
        {"", 0,
         {"127.0.0.1 /index.html", "127.0.0.1 /private/p.html", "127.0.0.1 /secret/s.html", "127.0.0.1 /a.html",
          "127.0.0.1 /secret/t.html", "127.0.0.2 /b.html"},
         {}, nullptr},
        // Its own group: /private/ is open to it, /secret/ is not. The
        // robots.txt of 127.0.0.2 cannot be read (500): none of its URLs is fetched.
        {"ROBOTS=YES\n", 1,
         {"127.0.0.1 /robots.txt", "127.0.0.1 /index.html", "127.0.0.1 /private/p.html", "127.0.0.1 /a.html",
          "127.0.0.2 /robots.txt"},
         {"http://127.0.0.1:" + p + "/secret/s.html", "http://127.0.0.1:" + p + "/secret/t.html",
          "http://127.0.0.2:" + p + "/b.html"},
         nullptr},
        // Another name, another group: nothing at all, the start URL neither.
        {"ROBOTS=YES\nUSER_AGENT=Archiver/2.1 (+http://a.example/bot)\n", 0, {"127.0.0.1 /robots.txt"},
         {"http://127.0.0.1:" + p + "/index.html"}, "Archiver/2.1 (+http://a.example/bot)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove_all(work / "mirror");
        size_t before = nginx.Answers().size();
        Run(nginx.Url(0, "/index.html"), nginx.Port(), std::string("LEVEL=3\nTRANSLATE=YES\n") + c.keys);
        EXPECT_EQ(result.exitCode, c.exitCode) << LogText();
        std::vector<Answer> answers = nginx.Answers();
        std::multiset<std::string> asked;
        for (size_t i = before; i < answers.size(); ++i) {
            asked.insert(answers[i].address + " " + answers[i].path());
            EXPECT_EQ(answers[i].userAgent, c.agent ? c.agent : tx::DefaultUserAgent());
        }
        EXPECT_EQ(asked, c.asked);
        auto log = Log();
        EXPECT_EQ(CountStarting(log, "Not fetched, robots.txt disallows it: "), c.refused.size()) << LogText();
        for (const std::string& url : c.refused)
            EXPECT_EQ(Count(log, "Not fetched, robots.txt disallows it: " + url), 1u) << url;
        EXPECT_FALSE(work.Exists("mirror/robots.txt"));
        EXPECT_EQ(CountStarting(log, "Skipped  0" + std::to_string(c.refused.size())), c.refused.empty() ? 0u : 1u)
            << LogText();
        if (std::string(c.keys) == "ROBOTS=YES\n") {
            EXPECT_EQ(Count(log, "Unable to read http://127.0.0.2:" + p +
                                     "/robots.txt (HTTP/1.1 500 Internal Server Error): none of its server's URLs is "
                                     "fetched"),
                      1u)
                << LogText();
            EXPECT_EQ(CountStarting(log, "Unable"), 1u) << LogText();
            EXPECT_NE(work.Read("mirror/index.html").find("href=\"http://127.0.0.1:" + p + "/secret/s.html\""),
                      std::string::npos);
        }
    }
    EXPECT_TRUE(std::regex_match(tx::DefaultUserAgent(), std::regex(R"(Tovalex/\d+\.\d+\.\d+)"))) << tx::DefaultUserAgent();
}

// An endless robots.txt: only its first 512 KiB count, so only they are
// read (the rules in them obeyed) and kept; its connection is closed
// there, and the crawl goes on and ends.
TEST_F(Robots, AnEndlessRobotsTxtIsReadToItsLimitOnly) {
    const std::string index = "<a href=\"private/p.html\">p</a> <a href=\"a.html\">a</a>";
    auto page = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    constexpr int64_t kMost = 64 << 20;  // the server gives up after this many bytes
    std::atomic<int64_t> robotsBytes{0};
    std::mutex m;
    std::vector<std::string> asked;
    // robots.txt on a connection of its own, the pages on another (kept open).
    txtest::ScriptServer server(
        [&](txtest::Peer& peer) {
            for (;;) {
                std::string head = peer.ReadUntil("\r\n\r\n");
                if (head.empty()) return;
                const std::string path = head.substr(4, head.find(' ', 4) - 4);
                {
                    std::lock_guard<std::mutex> lock(m);
                    asked.push_back(path);
                }
                if (path != "/robots.txt") {
                    peer.Send(path == "/index.html" ? page(index) : page("a"));
                    continue;
                }
                std::string stream = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
                                     "User-agent: *\nDisallow: /private/\n";
                int64_t sent = 0;
                while (sent < kMost) {
                    const ssize_t n = ::send(peer.fd(), stream.data(), stream.size(), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += n;
                    stream = std::string(64 * 1024 - 1, '#') + "\n";
                }
                robotsBytes = sent;
                return;
            }
        },
        2);
    Run("http://127.0.0.1/index.html", server.Port(), "LEVEL=2\nROBOTS=YES\nCONNECTIONS=1\n");
    server.Join();
    EXPECT_EQ(result.exitCode, 0) << LogText();
    EXPECT_LT(robotsBytes.load(), 16 << 20);  // what the connection's buffers took, at most
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_EQ(std::multiset<std::string>(asked.begin(), asked.end()),
                  (std::multiset<std::string>{"/robots.txt", "/index.html", "/a.html"}));
    }
    EXPECT_EQ(Count(Log(), "Not fetched, robots.txt disallows it: http://127.0.0.1:" + std::to_string(server.Port()) +
                               "/private/p.html"),
              1u)
        << LogText();
    EXPECT_EQ(work.Read("mirror/a.html"), "a");
    for (const auto& e : fs::recursive_directory_iterator(work / "mirror")) {
        if (e.is_regular_file()) {
            EXPECT_LE(e.file_size(), 512u * 1024u) << e.path();
        }
    }
}

// A robots.txt that moves to a server that cannot be reached fails as
// robots.txt: its line says where it moved and why, none of its server's
// URLs is fetched, and no page is blamed for it.
TEST_F(Robots, ARobotsTxtMovedOutOfReachIsItsOwnFailure) {
    const std::string closed = std::to_string(txtest::ClosedPort());
    ScriptedSite site({{"/robots.txt", "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:" + closed +
                                           "/robots.txt\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"}});
    const std::string u = "http://127.0.0.1:" + std::to_string(site.Port());
    Run("http://127.0.0.1/index.html", site.Port(), "LEVEL=2\nROBOTS=YES\n");
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> log = Log();
    EXPECT_EQ(CountStarting(log, "Unable to complete download of"), 0u) << LogText();
    EXPECT_EQ(CountStarting(log, "Unable to read " + u + "/robots.txt (it moved to http://127.0.0.1:" + closed +
                                     "/robots.txt, no connection to 127.0.0.1:" + closed + ": "),
              1u)
        << LogText();
    EXPECT_EQ(Count(log, "Not fetched, robots.txt disallows it: " + u + "/index.html"), 1u) << LogText();
    EXPECT_EQ(result.err.find("index.html"), std::string::npos) << result.err;
    EXPECT_EQ(site.Heads().size(), 1u);
}

class Failures : public Robot {};

// A download that fails: the window shows the client's own lines, then
// "Unable to complete download of URL", then "Connection interrupted" when
// the connection broke; the job log has one line for the URL that says
// why, in the same order. The start URL's 404 too.
TEST_F(Failures, OneLinePerUrlInTheWindowsOrder) {
    const std::string cut = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" +
                            std::string(10, 'c');
    const std::string index = "<a href=\"gone.html\">g</a><a href=\"cut.html\">c</a>";
    // One connection serves the page and the 404 (which closes it), a second one the cut file.
    ScriptedSite site({{"/index.html", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                           std::to_string(index.size()) + "\r\n\r\n" + index},
                       {"/cut.html", cut}},
                      2);
    const std::string u = "http://127.0.0.1:" + std::to_string(site.Port());
    // The window's order is that of one file after the other.
    Run("http://127.0.0.1/index.html", site.Port(), "LEVEL=2\nCONNECTIONS=1\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(InOrder(Shown(), {"Retrieving file header information", "Unable to find gone.html at " + u + "/gone.html",
                                  "Unable to complete download of " + u + "/gone.html", "Connecting ... ",
                                  "Connection established", "Retrieving file header information",
                                  "Downloading cut.html 100 bytes ",
                                  "Incomplete download of cut.html: the connection ended after 10 of 100 bytes",
                                  "Unable to complete download of " + u + "/cut.html", "Connection interrupted"}))
        << result.out;
    auto log = Log();
    // The server is named with the port PORT gives, as the URLs of its files are.
    EXPECT_TRUE(InOrder(log, {"Connection established with " + u,
                              "Unable to complete download of " + u + "/gone.html: HTTP/1.1 404 Not Found",
                              "Downloading cut.html 100 bytes ",
                              "Unable to complete download of " + u +
                                  "/cut.html: incomplete: the connection ended after 10 of 100 bytes",
                              "Connection interrupted", "Failed   02"}))
        << LogText();
    EXPECT_EQ(CountStarting(log, "Unable"), 2u) << LogText();
    EXPECT_EQ(result.err, "Error: Unable to complete download of " + u + "/gone.html: HTTP/1.1 404 Not Found\n"
                          "Error: Unable to complete download of " + u +
                              "/cut.html: incomplete: the connection ended after 10 of 100 bytes\n");

    ScriptedSite none({});
    const std::string v = "http://127.0.0.1:" + std::to_string(none.Port());
    Run("http://127.0.0.1/index.html", none.Port(), "LEVEL=2\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(InOrder(Shown(), {"Unable to find index.html at " + v + "/index.html",
                                  "Unable to complete download of " + v + "/index.html"}))
        << result.out;
    EXPECT_TRUE(InOrder(Log(), {"Unable to complete download of " + v + "/index.html: HTTP/1.1 404 Not Found",
                                "Failed   01"}))
        << LogText();
}
