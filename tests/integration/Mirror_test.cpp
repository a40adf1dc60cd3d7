// HTTP assignments run by the real program against nginx on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "common/Crc32.h"
#include "common/Strings.h"
#include "support/BrowsedFiles.h"
#include "support/Nginx.h"
#include "support/RunProgram.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"
#include "support/Text.h"

namespace fs = std::filesystem;
using txtest::TempDir;

namespace {

using txtest::Lines;

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

std::string DecodePercent(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The files below a folder, by their path relative to it, with their bytes
// and modification times.
std::map<std::string, std::pair<std::string, fs::file_time_type>> Snapshot(const std::string& root) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[fs::relative(e.path(), root).string()] = {txtest::ReadFile(e.path().string()), e.last_write_time()};
    return files;
}

// Checks that the two snapshots hold the same files, bytes and times.
void ExpectTheSameFiles(const std::map<std::string, std::pair<std::string, fs::file_time_type>>& before,
                        const std::map<std::string, std::pair<std::string, fs::file_time_type>>& after) {
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [name, file] : before) {
        auto now = after.find(name);
        ASSERT_NE(now, after.end()) << name;
        EXPECT_EQ(now->second.first, file.first) << name;
        EXPECT_TRUE(now->second.second == file.second) << name;
    }
}

// The files below root that the crawl or earlier versions of it kept
// beside the pages: kept originals, copies, temporary files.
std::vector<std::string> CrawlsOwnFilesBeside(const std::string& root) {
    std::vector<std::string> found;
    std::regex own("(\\.orig~tovalex|\\.copy~tovalex|^\\.tovalex-[a-z0-9]+\\.part)$", std::regex::icase);
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (std::regex_search(e.path().filename().string(), own)) found.push_back(fs::relative(e.path(), root).string());
    return found;
}

// Every relative href and src of every page stored below root, checked to
// open a file of the mirror (query-less, fragment aside, %XX decoded).
// Returns how many links were checked; failures are reported.
int CheckRelativeLinksOpenFiles(const std::string& root) {
    std::regex link("(?:href|src)\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
    int checked = 0;
    for (const fs::path& path : txtest::BrowsedFiles(root)) {
        if (path.extension() != ".html") continue;
        std::string text = txtest::ReadFile(path.string());
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            std::string target = (*it)[1];
            if (target.empty() || target[0] == '#' || std::regex_search(target, std::regex("^[a-zA-Z][a-zA-Z0-9+.-]*:")))
                continue;  // absolute, or in the page
            target = std::regex_replace(target, std::regex("&amp;"), "&");  // as a browser reads the attribute
            target = DecodePercent(target.substr(0, target.find('#')));
            fs::path file = fs::weakly_canonical(path.parent_path() / target);
            std::string rel = fs::relative(file, fs::canonical(root)).string();
            EXPECT_TRUE(fs::is_regular_file(file)) << path << ": " << (*it)[1];
            EXPECT_TRUE(rel.rfind("..", 0) != 0) << path << " leaves the mirror: " << (*it)[1];
            ++checked;
        }
    }
    return checked;
}

// A small HTTP site played by a scripted server: path -> whole response
// (any other path gets `otherwise`, a 404 unless given). Takes `connections`
// connections; each answers request after request until the robot closes it
// or an answer says "Connection: close".
class ScriptedSite {
public:
    ScriptedSite(std::map<std::string, std::string> responses, int connections, std::string otherwise = kNotFound)
        : responses_(std::move(responses)),
          otherwise_(std::move(otherwise)),
          server_([this](txtest::Peer& peer) { Answer(peer); }, connections) {}
    int Port() const { return server_.Port(); }
    std::vector<std::string> Requests() {
        server_.Join();
        return requests_;
    }
    static std::string Page(const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }
    static constexpr const char* kNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    static std::string Moved(const std::string& location) {
        return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }

private:
    void Answer(txtest::Peer& peer) {
        for (;;) {
            std::string request = peer.ReadUntil("\r\n\r\n");
            if (request.empty()) return;
            std::string line = request.substr(0, request.find("\r\n"));
            requests_.push_back(line);
            std::string path = line.size() > 4 ? line.substr(4, line.rfind(' ') - 4) : "";
            auto it = responses_.find(path);
            std::string response = it != responses_.end() ? it->second : otherwise_;
            peer.Send(response);
            if (response.find("\r\nConnection: close\r\n") != std::string::npos) return;
        }
    }
    std::map<std::string, std::string> responses_;
    std::string otherwise_;
    std::vector<std::string> requests_;
    txtest::ScriptServer server_;
};

// A site served by nginx and a work folder where the robot runs.
class Crawl : public ::testing::Test {
protected:
    void Serve() {
        nginx = std::make_unique<txtest::Nginx>(site.Path());
        ASSERT_TRUE(nginx->Running()) << nginx->ErrorLog();
    }
    // Runs one HTTP assignment; keys are extra lines of its section.
    // The job ran: 0 when every transfer it tried completed, 1 when some did not.
    // A run still going after timeoutSeconds is killed (result.timedOut).
    void Run(const std::string& url, const std::string& keys, const std::string& location = "mirror", int port = 0,
             int timeoutSeconds = 120) {
        work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=test\nURL=" + url + "\nLOCATION=" + location +
                                  "\nPORT=" + std::to_string(port ? port : nginx->Port()) + "\n" + keys + "[END]\n");
        accessBefore = nginx ? nginx->AccessLog().size() : 0;
        logBefore = work.Read("job.log").size();
        result = txtest::RunProgram(txtest::TovalexBinary(), {"job.ini"}, work.Path(), timeoutSeconds);
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1 || result.timedOut) << result.exitCode << result.err;
    }
    size_t Requested(const std::string& path) { return Count(Requests(), "GET " + path + " HTTP/1.1"); }
    // Requests of the last run, as nginx logged them.
    std::vector<std::string> Requests() { return Lines(nginx->AccessLog().substr(accessBefore)); }
    // Job log lines of the last run without their time stamps.
    std::vector<std::string> Log() { return txtest::LogTexts(work.Read("job.log").substr(logBefore)); }
    std::vector<std::string> Shown() { return Lines(result.out); }

    TempDir site, work;
    std::unique_ptr<txtest::Nginx> nginx;
    txtest::ProgramResult result;
    size_t accessBefore = 0, logBefore = 0;
};

}  // namespace

TEST_F(Crawl, LevelOneFetchesThePageAndItsSrcFilesOnly) {
    site.Write("index.html", "<img src=\"img/a.gif\"><a href=\"b.html\">b</a><frame src=\"f.html\">");
    site.Write("img/a.gif", "GIF89a");
    site.Write("b.html", "b");
    site.Write("f.html", "<img src=\"fimg.gif\">");
    site.Write("fimg.gif", "G");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=1\n");
    EXPECT_TRUE(work.Exists("mirror/index.html"));
    EXPECT_EQ(work.Read("mirror/img/a.gif"), "GIF89a");
    EXPECT_TRUE(work.Exists("mirror/fimg.gif"));  // a last-level page's frames come with their images
    EXPECT_FALSE(work.Exists("mirror/b.html"));
    EXPECT_EQ(Requested("/b.html"), 0u);
}

TEST_F(Crawl, AFrameChainEnds) {
    // Every frame frames a new one: without a bound this never ends.
    for (int i = 0; i < 8; ++i)
        site.Write("f" + std::to_string(i) + ".html",
                   "<frame src=\"f" + std::to_string(i + 1) + ".html\"><img src=\"i" + std::to_string(i) + ".gif\">");
    for (int i = 0; i < 8; ++i) site.Write("i" + std::to_string(i) + ".gif", "G");
    Serve();
    Run("http://127.0.0.1/f0.html", "LEVEL=1\n");
    EXPECT_EQ(Requested("/f1.html"), 1u);  // the start page's frame, parsed for its images
    EXPECT_EQ(Requested("/i1.gif"), 1u);
    EXPECT_EQ(Requested("/f2.html"), 1u);  // stored, not parsed
    EXPECT_EQ(Requested("/i2.gif"), 0u);
    EXPECT_EQ(Requested("/f3.html"), 0u);
    EXPECT_EQ(Requests().size(), 5u);
}

TEST_F(Crawl, TranslateFetchesAPageLinkedTwiceOnce) {
    site.Write("index.html", "<a href=\"p.html\">1</a><a href=\"sub/q.html\">2</a><a href=\"p.html\">3</a>");
    site.Write("p.html", "<img src=\"sub/i.gif\">");
    site.Write("sub/q.html", "<a href=\"../p.html\">back</a><img src=\"i.gif\"><a href=\"r.html\">r</a>");
    site.Write("sub/i.gif", "I");
    site.Write("sub/r.html", "r");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\n");
    EXPECT_EQ(Requested("/p.html"), 1u);
    EXPECT_EQ(Requested("/sub/i.gif"), 1u);
    EXPECT_EQ(Requested("/sub/r.html"), 0u);  // an HREF of the last level
    EXPECT_EQ(work.Read("mirror/index.html"),
              "<a href=\"p.html\">1</a><a href=\"sub/q.html\">2</a><a href=\"p.html\">3</a>");
    // A link of the last level to a file of the mirror opens it; one not
    // followed is absolute, with the port of the server it is on.
    EXPECT_EQ(work.Read("mirror/sub/q.html"), "<a href=\"../p.html\">back</a><img src=\"i.gif\"><a href=\"http://127.0.0.1:" +
                                                  std::to_string(nginx->Port()) + "/sub/r.html\">r</a>");

    // Without TRANSLATE too, a URL is fetched once, and the pages stay as sent.
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=NO\n");
    EXPECT_EQ(Requested("/p.html"), 1u);
    EXPECT_EQ(work.Read("mirror/index.html"), site.Read("index.html"));
}

TEST_F(Crawl, EveryTranslatedLinkOpensAFileOfTheMirror) {
    site.Write("index.html",
               "<a href=\"docs/guide.html\">g</a> <a href=\"/news.html\">n</a> <a href=\"http://127.0.0.1/docs/c2.html\">c</a>\n"
               "<img SRC=\"images/logo.gif\"> <a href=\"odd%20names/page%20two.html\">o</a>\n"
               "<a href=\"search.html?q=1\">s</a> <a href=\"mailto:robot@example.com?subject=Hi\">m</a>\n"
               "<a href=\"#main\">top</a> <a href=\"https://127.0.0.2/\">e</a> <a href=\"javascript:void(0)\">j</a>\n"
               "<img src=\"data:image/gif;base64,R0lGODlh\"> <a href=\"a&amp;b.html\">amp</a> <a href=\"hash%23name.html#part\">h</a>\n");
    site.Write("docs/guide.html", "<a href=\"../index.html\">i</a><a href=\"c2.html\">c2</a><img src=\"../images/logo.gif\">");
    site.Write("docs/c2.html", "<a href=\"guide.html\">g</a>");
    site.Write("news.html", "news");
    site.Write("images/logo.gif", "L");
    site.Write("odd names/page two.html", "<img src=\"../images/logo.gif\">");
    site.Write("search.html", "s");
    site.Write("a&b.html", "amp");
    site.Write("hash#name.html", "<a href=\"index.html\">back</a>");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=3\nTRANSLATE=YES\n");
    EXPECT_EQ(Requested("/search.html"), 1u);  // without its query
    EXPECT_EQ(Requested("/index.html"), 1u);   // linked back from below: not fetched again
    EXPECT_EQ(Requested("/a&b.html"), 1u);
    for (const std::string& line : Requests()) {
        EXPECT_EQ(line.find('#'), std::string::npos) << line;  // no fragment is ever sent
        EXPECT_EQ(line.find(':'), std::string::npos) << line;  // no other scheme is requested
    }
    EXPECT_TRUE(work.Exists("mirror/odd names/page two.html"));
    EXPECT_GE(CheckRelativeLinksOpenFiles(work / "mirror"), 12);
    std::string index = work.Read("mirror/index.html");
    for (const char* kept : {"href=\"mailto:robot@example.com?subject=Hi\"", "href=\"#main\"", "href=\"https://127.0.0.2/\"",
                             "href=\"javascript:void(0)\"", "src=\"data:image/gif;base64,R0lGODlh\"", "href=\"a&amp;b.html\"",
                             "href=\"hash%23name.html#part\"", "href=\"search.html\""})
        EXPECT_NE(index.find(kept), std::string::npos) << kept << " in " << index;
    EXPECT_EQ(work.Read("mirror/docs/guide.html").substr(0, 26), "<a href=\"../index.html\">i<");
}

TEST_F(Crawl, OnePlaceAndOneFetchPerUrlWhateverItsSpelling) {
    // p.html is linked three ways and at two depths; x.html is met first at
    // the last level (through a.html) and then one level higher up.
    site.Write("index.html", "<a href=\"sec00/a.html\">a</a> <a href=\"sec01/x.html\">x</a> <a href=\"sec01/p.html\">p</a>");
    site.Write("sec00/a.html", "<a href=\"../sec01/p.html\">1</a> <a href=\"/sec01/p.html#part\">2</a> "
                               "<a href=\"../sec00/../sec01/./p.html?id=7\">3</a> <a href=\"../sec01/x.html\">x</a>");
    site.Write("sec01/x.html", "<a href=\"y.html\">y</a>");
    site.Write("sec01/y.html", "<a href=\"../index.html\">home</a> <img src=\"../img/z.gif\">");
    site.Write("sec01/p.html", "<a href=\"../sec00/a.html\">a</a> <a href=\"x.html#top\">x</a>");
    site.Write("img/z.gif", "Z");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=3\nTRANSLATE=YES\n");
    auto req = Requests();
    std::set<std::string> distinct(req.begin(), req.end());
    EXPECT_EQ(distinct.size(), req.size());  // no URL twice
    EXPECT_EQ(Requested("/sec01/p.html"), 1u);
    EXPECT_EQ(Requested("/sec01/y.html"), 1u);  // x.html's links were followed
    EXPECT_EQ(Requested("/img/z.gif"), 1u);     // and y.html's images
    int pages = 0;
    for (const fs::path& file : txtest::BrowsedFiles(work / "mirror"))
        if (file.filename() == "p.html") ++pages;
    EXPECT_EQ(pages, 1);
    EXPECT_TRUE(work.Exists("mirror/sec01/p.html"));
    EXPECT_FALSE(work.Exists("mirror/sec00/sec01"));
    EXPECT_EQ(work.Read("mirror/sec00/a.html"),
              "<a href=\"../sec01/p.html\">1</a> <a href=\"../sec01/p.html#part\">2</a> "
              "<a href=\"../sec01/p.html\">3</a> <a href=\"../sec01/x.html\">x</a>");
    EXPECT_GE(CheckRelativeLinksOpenFiles(work / "mirror"), 12);
}

TEST_F(Crawl, OtherHostsExcludedFilesAndLinksThatAreNotFollowed) {
    std::string longName(200, 'x');  // far past the job file's 80 characters, within a file name's 255
    Serve();
    const std::string port = std::to_string(nginx->Port());
    site.Write("index.html",
               "<img src=\"http://localhost:" + port + "/pics/far.gif\"><a href=\"big.zip\">z</a>"
               "<a href=\"../../outside.html\">o</a><a href=\"%2e%2e/%2e%2e/enc.html\">e</a>"
               "<a href=\"" + longName + ".html\">l</a><a href=\"http://127.0.0.2/none.html\">n</a>");
    site.Write("pics/far.gif", "F");
    site.Write("big.zip", "Z");
    site.Write(longName + ".html", "long");
    site.Write("outside.html", "in");
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\nEXCLUDE=*.ZIP;*.EXE\n");
    // Another server is reached at the port its URL names, and has a folder of its own.
    std::string crc = tx::HexLong(static_cast<uint32_t>(tx::Crc32OfString("LOCALHOST:" + port)));
    EXPECT_EQ(work.Read("mirror/" + crc + "/pics/far.gif"), "F");
    EXPECT_FALSE(work.Exists("mirror/big.zip"));
    EXPECT_EQ(Count(Shown(), "Excluded file big.zip"), 1u);
    EXPECT_EQ(Requested("/big.zip"), 0u);
    EXPECT_EQ(Requested("/" + longName + ".html"), 1u);  // long links are followed
    EXPECT_EQ(work.Read("mirror/" + longName + ".html"), "long");
    // A path climbing above the root stays at the root, inside the mirror.
    EXPECT_EQ(Requested("/outside.html"), 1u);
    EXPECT_EQ(Requested("/enc.html"), 1u);
    EXPECT_TRUE(work.Exists("mirror/outside.html"));
    EXPECT_FALSE(fs::exists(work / "outside.html"));
    // An unreachable host leaves no folder behind.
    std::string none = tx::HexLong(static_cast<uint32_t>(tx::Crc32OfString("127.0.0.2")));
    EXPECT_FALSE(work.Exists("mirror/" + none));
    std::string page = work.Read("mirror/index.html");
    EXPECT_NE(page.find("src=\"" + crc + "/pics/far.gif\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"http://127.0.0.1:" + port + "/big.zip\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"outside.html\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"http://127.0.0.1:" + port + "/enc.html\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"" + longName + ".html\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"http://127.0.0.2/none.html\""), std::string::npos) << page;
}

TEST_F(Crawl, IfModFetchesNothingTwiceButStillParses) {
    site.Write("index.html", "<a href=\"a.html\">a</a><img src=\"i.gif\">");
    site.Write("a.html", "a");
    site.Write("i.gif", "i");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n");
    auto first = Log();
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](auto& l) { return l.rfind("HTTP: Downloaded 03", 0) == 0; }));
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n");
    auto second = Log();
    EXPECT_EQ(Count(second, "Skipping unmodified file index.html"), 1u);
    EXPECT_EQ(Count(second, "Skipping unmodified file a.html"), 1u);
    EXPECT_EQ(Count(second, "Skipping unmodified file i.gif"), 1u);
    EXPECT_TRUE(std::none_of(second.begin(), second.end(), [](auto& l) { return l.rfind("Downloading", 0) == 0; }));
    EXPECT_TRUE(std::none_of(second.begin(), second.end(), [](auto& l) { return l.rfind("HTTP: Downloaded", 0) == 0; }));
    EXPECT_EQ(std::count_if(second.begin(), second.end(), [](auto& l) { return l.rfind("Parsing ", 0) == 0; }), 2);
}

// A rewrite's copy that a stopped run left behind takes no page's place:
// the next run removes it and leaves none.
TEST_F(Crawl, ACopyAStoppedRunLeftIsReplaced) {
    site.Write("index.html", "<a href=\"a.html\">a</a>");
    site.Write("a.html", "<a href=\"index.html\">i</a>");
    Serve();
    const std::string keys = "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n";
    Run("http://127.0.0.1/index.html", keys);
    const std::string rewritten = work.Read("mirror/a.html");
    work.Write("mirror/.tovalex-abc123.part", "half a copy");
    Run("http://127.0.0.1/index.html", keys);
    EXPECT_EQ(work.Read("mirror/a.html"), rewritten);
    EXPECT_FALSE(work.Exists("mirror/.tovalex-abc123.part"));
    auto log = Log();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](auto& l) { return l.rfind("Unable", 0) == 0; }))
        << work.Read("job.log");
}

TEST_F(Crawl, ASecondIfModRunOverAnUnchangedSiteChangesNoByte) {
    site.Write("index.html", "<a href=\"docs/\">d</a> <a href=\"sec/p.html#x\">p</a> <a href=\"/sec/../sec/q.html\">q</a>\n"
                             "<img src=\"img/i.gif\"> <a href=\"gone.html\">g</a>\n");
    site.Write("docs/index.html", "<a href=\"../index.html\">home</a> <a href=\"../sec/p.html\">p</a>");
    site.Write("sec/p.html", "<a href=\"q.html\">q</a> <a href=\"/index.html\">home</a> <img src=\"../img/i.gif\">");
    site.Write("sec/q.html", "<a href=\"p.html#x\">p</a>");
    site.Write("img/i.gif", "GIF");
    Serve();
    const std::string keys = "LEVEL=3\nTRANSLATE=YES\nIFMOD=YES\n";
    Run("http://127.0.0.1/index.html", keys);
    auto before = Snapshot(work / "mirror");
    ASSERT_TRUE(before.count("index.html"));
    ASSERT_TRUE(before.count("docs/docs.html"));
    EXPECT_GE(CheckRelativeLinksOpenFiles(work / "mirror"), 8);
    // The pages as sent are kept in the one state folder, nothing beside the pages.
    EXPECT_EQ(before[".tovalex/originals/index.html"].first, site.Read("index.html"));
    EXPECT_EQ(before[".tovalex/originals/docs/docs.html"].first, site.Read("docs/index.html"));
    EXPECT_EQ(CrawlsOwnFilesBeside(work / "mirror"), std::vector<std::string>{});
    sleep(1);  // a rewrite would show in the times
    Run("http://127.0.0.1/index.html", keys);
    ExpectTheSameFiles(before, Snapshot(work / "mirror"));
    auto log = Log();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](auto& l) { return l.rfind("Downloading", 0) == 0; }));
    // Each URL asked once, as a check whether it changed.
    auto req = Requests();
    std::set<std::string> distinct(req.begin(), req.end());
    EXPECT_EQ(distinct.size(), req.size());
}

// A mirror an earlier version kept its originals in, beside the pages
// ("NAME.orig~tovalex"), with a rewrite's copy left behind: the next run
// moves the originals into the state folder and removes the copy, and
// changes no page and no date.
TEST_F(Crawl, AnEarlierMirrorIsTakenOver) {
    site.Write("index.html", "<a href=\"docs/\">d</a> <a href=\"sec/p.html\">p</a> <img src=\"img/i.gif\">");
    site.Write("docs/index.html", "<a href=\"../index.html\">home</a>");
    site.Write("sec/p.html", "<a href=\"/index.html\">home</a> <img src=\"../img/i.gif\">");
    site.Write("img/i.gif", "GIF");
    Serve();
    const std::string keys = "LEVEL=3\nTRANSLATE=YES\nIFMOD=YES\n";
    Run("http://127.0.0.1/index.html", keys);
    auto mirrored = Snapshot(work / "mirror");
    mirrored.erase(".tovalex/README");
    mirrored.erase(".tovalex/validators");
    // The layout of earlier versions, dates kept.
    const fs::path originals = work / "mirror/.tovalex/originals";
    for (const auto& e : fs::recursive_directory_iterator(originals))
        if (e.is_regular_file())
            fs::rename(e.path(), work / ("mirror/" + fs::relative(e.path(), originals).string() + ".orig~tovalex"));
    fs::remove_all(work / "mirror/.tovalex");
    work.Write("mirror/sec/p.html.copy~tovalex", "half a copy");
    ASSERT_TRUE(work.Exists("mirror/docs/docs.html.orig~tovalex"));
    sleep(1);  // a rewrite would show in the times
    Run("http://127.0.0.1/index.html", keys);
    auto after = Snapshot(work / "mirror");
    EXPECT_TRUE(after.count(".tovalex/README"));
    after.erase(".tovalex/README");
    after.erase(".tovalex/validators");  // made again, from what the servers say
    EXPECT_EQ(CrawlsOwnFilesBeside(work / "mirror"), std::vector<std::string>{});
    ExpectTheSameFiles(mirrored, after);
    auto log = Log();
    EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](auto& l) { return l.rfind("Downloading", 0) == 0; }))
        << work.Read("job.log");
}

// A run killed while it stores a page leaves its temporary file; the next
// run in that folder removes it.
TEST_F(Crawl, WhatAKilledRunLeftTheNextRunClears) {
    const std::string page = "<a href=\"sub/p.html\">p</a>";
    {
        // p.html comes half, then nothing: the run is killed while it waits.
        const std::string half = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n" +
                                 std::string(500, 'p');
        ScriptedSite stalling({{"/index.html", ScriptedSite::Page(page)}, {"/sub/p.html", half}}, 2);
        Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n", "mirror", stalling.Port(), 3);
        EXPECT_TRUE(result.timedOut);
    }
    std::vector<std::string> left = CrawlsOwnFilesBeside(work / "mirror");
    ASSERT_EQ(left.size(), 1u);
    // Its folder sub/ was not made yet: the body waited in the state folder.
    EXPECT_EQ(left[0].substr(0, 18), ".tovalex/.tovalex-") << left[0];
    EXPECT_EQ(left[0].substr(left[0].size() - 5), ".part") << left[0];
    ScriptedSite whole({{"/index.html", ScriptedSite::Page(page)}, {"/sub/p.html", ScriptedSite::Page("p")}}, 2);
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n", "mirror", whole.Port());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(work.Read("mirror/sub/p.html"), "p");
    EXPECT_EQ(CrawlsOwnFilesBeside(work / "mirror"), std::vector<std::string>{});
}

TEST_F(Crawl, RedirectedFileAndFolderLinkedFromSeveralPages) {
    const std::string index = "<a href=\"old.html\">o</a> <a href=\"docs\">d</a> <a href=\"sub/p.html\">s</a>";
    const std::string p = "<a href=\"../old.html#a\">o</a> <a href=\"../docs\">d</a> <a href=\"../docs/\">d2</a> <a href=\"/new.html\">n</a>";
    ScriptedSite scripted({{"/index.html", ScriptedSite::Page(index)},
                           {"/old.html", ScriptedSite::Moved("/new.html")},
                           {"/new.html", ScriptedSite::Page("<a href=\"index.html\">i</a>")},
                           {"/docs", ScriptedSite::Moved("/docs/")},
                           {"/docs/", ScriptedSite::Page("<a href=\"../sub/p.html\">p</a>")},
                           {"/sub/p.html", ScriptedSite::Page(p)}},
                          6);
    Run("http://127.0.0.1/index.html", "LEVEL=3\nTRANSLATE=YES\n", "mirror", scripted.Port());
    auto req = scripted.Requests();
    std::multiset<std::string> asked(req.begin(), req.end());
    for (const char* path : {"/index.html", "/old.html", "/new.html", "/docs", "/docs/", "/sub/p.html"})
        EXPECT_EQ(asked.count(std::string("GET ") + path + " HTTP/1.1"), 1u) << path;
    EXPECT_TRUE(work.Exists("mirror/new.html"));
    EXPECT_FALSE(work.Exists("mirror/old.html"));
    EXPECT_TRUE(work.Exists("mirror/docs/docs.html"));
    EXPECT_EQ(work.Read("mirror/index.html"),
              "<a href=\"new.html\">o</a> <a href=\"docs/docs.html\">d</a> <a href=\"sub/p.html\">s</a>");
    EXPECT_EQ(work.Read("mirror/sub/p.html"), "<a href=\"../new.html#a\">o</a> <a href=\"../docs/docs.html\">d</a> "
                                              "<a href=\"../docs/docs.html\">d2</a> <a href=\"../new.html\">n</a>");
    EXPECT_EQ(work.Read("mirror/docs/docs.html"), "<a href=\"../sub/p.html\">p</a>");
}

TEST_F(Crawl, PagesSurviveTheirRewrite) {
    const std::string minified = [] {
        std::string m = "<html><body>";
        for (int i = 0; i < 120; ++i) m += "<p>item " + std::to_string(i) + " <a href=\"a.html#i" + std::to_string(i) + "\">a</a>";
        return m + "<script>var s=\"" + std::string(1000, 's') + "\";</script></body></html>";
    }();
    site.Write("index.html", minified);
    site.Write("a.html", std::string(255, 'z') + "\x1a" + "<a href=\"b.html\">b</a>\n<a href=\"a.html.copy~tovalex\">c</a> "
                         "<a href=\"a.tmp\">t</a> <a href=\"a.html.orig~tovalex\">o</a>");
    site.Write("b.html", "b");
    site.Write("a.html.copy~tovalex", "not a page");
    site.Write("a.tmp", "old copy name");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=3\nTRANSLATE=YES\n");
    std::string index = work.Read("mirror/index.html");
    EXPECT_EQ(index, minified);  // no line end put into the one line, none added after it
    // A Ctrl-Z is a character, and links to the crawl's own names are files like others.
    EXPECT_EQ(Requested("/b.html"), 1u);
    EXPECT_EQ(work.Read("mirror/a.html"), std::string(255, 'z') + "\x1a" + "<a href=\"b.html\">b</a>\n"
                                          "<a href=\"a.html.copy~tovalex_\">c</a> <a href=\"a.tmp\">t</a> "
                                          "<a href=\"http://127.0.0.1:" + std::to_string(nginx->Port()) +
                                          "/a.html.orig~tovalex\">o</a>");
    EXPECT_EQ(work.Read("mirror/a.html.copy~tovalex_"), "not a page");
    EXPECT_EQ(work.Read("mirror/a.tmp"), "old copy name");
    EXPECT_FALSE(work.Exists("mirror/a.html.copy~tovalex"));
}

TEST_F(Crawl, WithoutIfModTheLocationIsEmptiedFirst) {
    site.Write("index.html", "x");
    Serve();
    work.Write("mirror/old/stale.html", "old");
    Run("http://127.0.0.1/index.html", "");
    EXPECT_FALSE(work.Exists("mirror/old"));
    EXPECT_TRUE(work.Exists("mirror/index.html"));
}

// A location that is a link is the folder it leads to: stored there, never emptied.
TEST_F(Crawl, ALocationThatIsALinkIsUsedButNeverEmptied) {
    site.Write("index.html", "x");
    Serve();
    work.Write("real/old/stale.html", "the user's own");
    fs::create_directory_symlink("real", work / "mirror");
    Run("http://127.0.0.1/index.html", "");
    EXPECT_EQ(work.Read("real/index.html"), "x");
    EXPECT_EQ(work.Read("real/old/stale.html"), "the user's own");
    EXPECT_TRUE(fs::is_symlink(work / "mirror"));
    auto log = Log();
    EXPECT_EQ(Count(log, "Location mirror/ is a symbolic link to " + fs::canonical(work / "real").string() + ": not emptied"),
              1u)
        << work.Read("job.log");
}

TEST_F(Crawl, ALocationThatCannotBeMadeIsSaidSo) {
    site.Write("index.html", "x");
    Serve();
    work.Write("afile", "a file where a folder should be");
    Run("http://127.0.0.1/index.html", "", "afile/mirror");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(Count(Log(), "Unable to create location directory afile/mirror/ (not a directory)"), 1u)
        << work.Read("job.log");
    EXPECT_EQ(work.Read("afile"), "a file where a folder should be");
    EXPECT_EQ(Requested("/index.html"), 0u);
}

TEST_F(Crawl, AFailedStartLeavesAnEarlierMirrorAsItWas) {
    site.Write("index.html", "x");
    Serve();
    work.Write("mirror/index.html", "earlier");
    work.Write("mirror/sub/kept.html", "kept");
    Run("http://127.0.0.1/missing.html", "");  // 404
    EXPECT_EQ(work.Read("mirror/index.html"), "earlier");
    EXPECT_EQ(work.Read("mirror/sub/kept.html"), "kept");
    Run("http://127.0.0.2/index.html", "");  // nothing listens there
    EXPECT_EQ(work.Read("mirror/index.html"), "earlier");
    EXPECT_EQ(work.Read("mirror/sub/kept.html"), "kept");
}

TEST_F(Crawl, ALocationHoldingTheJobFileIsNeverEmptied) {
    site.Write("index.html", "x");
    Serve();
    work.Write("notes/mine.txt", "the user's own file");
    Run("http://127.0.0.1/index.html", "", ".");
    EXPECT_TRUE(work.Exists("job.ini"));
    EXPECT_EQ(work.Read("notes/mine.txt"), "the user's own file");
    EXPECT_TRUE(work.Exists("index.html"));
    auto log = Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.find("not emptied") != std::string::npos; }), 1)
        << work.Read("job.log");
}

TEST_F(Crawl, EmptyLocationStoresIntoTheCurrentDirectoryAndEmptiesNothing) {
    // "//host/x.gif" names another host: it never reaches the file system's
    // root, and a host that does not answer leaves no folder.
    site.Write("sub/index.html", "<img src=\"//127.0.0.2/x.gif\"><img src=\"pic.gif\">");
    site.Write("sub/pic.gif", "P");
    Serve();
    Run("http://127.0.0.1/sub/index.html", "", "");
    EXPECT_TRUE(work.Exists("index.html"));
    EXPECT_TRUE(work.Exists("pic.gif"));
    EXPECT_TRUE(work.Exists("job.ini"));
    EXPECT_FALSE(fs::exists("/127.0.0.2"));
    EXPECT_FALSE(work.Exists(tx::HexLong(static_cast<uint32_t>(tx::Crc32OfString("127.0.0.2")))));
}

// The same lines with TRANSLATE, where the page is stored as its kept
// original first: the messages name the page.
TEST_F(Crawl, TheLinesOfOnePageInOrder) {
    site.Write("index.html", "plain page");
    Serve();
    for (const char* keys : {"LEVEL=1\n", "LEVEL=1\nTRANSLATE=YES\n"}) {
        SCOPED_TRACE(keys);
        Run("http://127.0.0.1/index.html", keys);
        std::vector<std::string> shown = txtest::ShortTransfers(Shown());
        ASSERT_GE(shown.size(), 9u);
        std::vector<std::string> head(shown.begin(), shown.begin() + 9);
        EXPECT_EQ(head, (std::vector<std::string>{"Processing task test", "Process 1 level(s)", "Store files in mirror/",
                                                  "Connecting ... ", "Connection established",
                                                  "Retrieving file header information",
                                                  "Downloading index.html 10 bytes ", "Transfer time 00:00",
                                                  "Parsing mirror/index.html"}));
        auto log = txtest::ShortTransfers(Log());
        std::vector<std::string> body(log.begin() + 3, log.end());
        ASSERT_GE(body.size(), 10u);
        EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 8),
                  (std::vector<std::string>{"Processing task test", "Process 1 level(s)", "Store files in mirror/",
                                            "Connection established with http://127.0.0.1:" + std::to_string(nginx->Port()),
                                            "Downloading index.html 10 bytes ", "Transfer time 00:00",
                                            "Parsing mirror/index.html", "Finished parsing mirror/index.html"}));
        EXPECT_EQ(body[9].substr(0, 30), "HTTP: Downloaded 01 average cp");
        EXPECT_EQ(work.Read("mirror/index.html").substr(0, 10), "plain page");
    }
}

TEST_F(Crawl, OneConnectionServesTheWholeSite) {
    auto kept = [](const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    // The server takes a single connection: every request must come on it.
    ScriptedSite scripted(
        {{"/index.html", kept("<a href=\"a.html\">a</a> <img src=\"p.gif\"> <a href=\"old.html\">o</a>")},
         {"/a.html", kept("<a href=\"index.html\">i</a> <a href=\"b.html\">b</a>")},
         {"/b.html", kept("b")},
         {"/p.gif", "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "3\r\nGIF\r\n0\r\n\r\n"},
         {"/old.html", "HTTP/1.1 301 Moved Permanently\r\nLocation: /b.html\r\nContent-Length: 5\r\n\r\nmoved"}},
        1);
    Run("http://127.0.0.1/index.html", "LEVEL=3\nTRANSLATE=YES\nCONNECTIONS=1\n", "mirror", scripted.Port());
    EXPECT_EQ(result.exitCode, 0);
    auto req = scripted.Requests();
    std::multiset<std::string> asked(req.begin(), req.end());
    EXPECT_EQ(asked.size(), 5u);
    for (const char* path : {"/index.html", "/a.html", "/b.html", "/p.gif", "/old.html"})
        EXPECT_EQ(asked.count(std::string("GET ") + path + " HTTP/1.1"), 1u) << path;
    EXPECT_EQ(work.Read("mirror/p.gif"), "GIF");
    EXPECT_EQ(work.Read("mirror/b.html"), "b");
    EXPECT_EQ(Count(Log(), "Connection established with http://127.0.0.1:" + std::to_string(scripted.Port())), 1u);
}

TEST_F(Crawl, ALinkToAFileAnEarlierAssignmentStoredOpensItsCopy) {
    site.Write("index.html", "<a href=\"b.html\">b</a> <a href=\"gone.html\">g</a>");
    site.Write("b.html", "bee");
    Serve();
    // The first assignment stores b.html; the second, into the same location
    // (IFMOD: the location is not emptied first), links to it.
    Run("http://127.0.0.1/b.html",
        "LEVEL=1\n[END]\n[HTTP]\nNAME=second\nURL=http://127.0.0.1/index.html\nLOCATION=mirror\nPORT=" +
            std::to_string(nginx->Port()) + "\nLEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n");
    EXPECT_EQ(Requested("/b.html"), 1u);
    EXPECT_EQ(work.Read("mirror/b.html"), "bee");
    EXPECT_EQ(work.Read("mirror/index.html"),
              "<a href=\"b.html\">b</a> <a href=\"http://127.0.0.1:" + std::to_string(nginx->Port()) + "/gone.html\">g</a>");
}

TEST_F(Crawl, LongLinksAreFollowedAndRewritten) {
    // Links far past the old 255-character token: an image URL with a long
    // query, a page under a deep path, srcset candidates and a style's
    // url(); then one longer than the crawl follows, and values longer than
    // a token holds, written back as they stand.
    const std::string q2500 = "?q=" + std::string(2500, 'q');
    std::string deep;  // 9 folders of 250 characters: a path of over 2,048
    for (char c = 'a'; c < 'a' + 9; ++c) deep += std::string(250, c) + "/";
    const std::string huge = "huge.png?q=" + std::string(9000, 'q');
    const std::string gone = "gone.png?q=" + std::string(70000, 'q');
    const std::string data = "data:image/png;base64," + std::string(70000, 'A');
    const std::string page = "<img src=\"img/a.png" + q2500 + "\">\n"
                             "<a href=\"" + deep + "page.html\">deep</a>\n"
                             "<img srcset=\"s1.png?" + std::string(300, 's') + " 1x, s2.png?" + std::string(300, 't') + " 2x\">\n"
                             "<p style=\"background:url(bg.png?" + std::string(400, 'b') + ")\">\n"
                             "<img src=\"" + huge + "\">\n<img src=\"" + gone + "\">\n<img src=\"" + data + "\">\n"
                             "<a href=\"after.html\">after</a>\n";
    site.Write("index.html", page);
    for (const char* file : {"img/a.png", "s1.png", "s2.png", "bg.png", "after.html", "huge.png", "gone.png"})
        site.Write(file, file);
    site.Write(deep + "page.html", "<a href=\"../../../../../../../../../after.html\">up</a>");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=3\nTRANSLATE=YES\n");
    for (const std::string& path : std::vector<std::string>{"/img/a.png", "/s1.png", "/s2.png", "/bg.png", "/after.html", "/" + deep + "page.html"})
        EXPECT_EQ(Requested(path), 1u) << path.substr(0, 40);
    EXPECT_EQ(Requested("/huge.png"), 0u);
    EXPECT_EQ(Requested("/gone.png"), 0u);
    EXPECT_EQ(work.Read("mirror/img/a.png"), "img/a.png");
    EXPECT_TRUE(work.Exists("mirror/" + deep + "page.html"));
    EXPECT_EQ(work.Read("mirror/index.html"),
              "<img src=\"img/a.png\">\n<a href=\"" + deep + "page.html\">deep</a>\n"
              "<img srcset=\"s1.png 1x, s2.png 2x\">\n<p style=\"background:url(bg.png)\">\n"
              "<img src=\"" + huge + "\">\n<img src=\"" + gone + "\">\n<img src=\"" + data + "\">\n"
              "<a href=\"after.html\">after</a>\n");  // line ends as they stand, none added
    EXPECT_EQ(work.Read("mirror/" + deep + "page.html"), "<a href=\"../../../../../../../../../after.html\">up</a>");
    // The two that are not followed are named in the job log, once each; the data: URI is not.
    auto log = Log();
    auto named = [&](const std::string& start) {
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    };
    EXPECT_EQ(named("Link of 9011 characters not followed (at most 8192 are): huge.png?q=qqq"), 1) << work.Read("job.log");
    EXPECT_EQ(named("Link of more than 65536 characters not followed (at most 8192 are): src=\"gone.png?q=qqq"), 1);
    EXPECT_EQ(named("Link of "), 2);
    EXPECT_EQ(result.exitCode, 0);
}

TEST_F(Crawl, EmptyExclusionPiecesAreIgnored) {
    site.Write("index.html", "<a href=\"a.html\">a</a><a href=\"big.zip\">z</a><a href=\"setup.exe\">e</a>");
    site.Write("a.html", "a");
    site.Write("big.zip", "Z");
    site.Write("setup.exe", "E");
    Serve();
    struct Case { const char* exclude; size_t zip, exe; } cases[] = {
        {"*.ZIP;;*.EXE", 0, 0},
        {"*.ZIP;", 0, 1},
        {";;", 1, 1},
    };
    for (const Case& c : cases) {
        Run("http://127.0.0.1/index.html", std::string("LEVEL=2\nEXCLUDE=") + c.exclude + "\n");
        EXPECT_EQ(Requested("/index.html"), 1u) << c.exclude;  // the start URL is never excluded by an empty piece
        EXPECT_EQ(Requested("/a.html"), 1u) << c.exclude;
        EXPECT_EQ(Requested("/big.zip"), c.zip) << c.exclude;
        EXPECT_EQ(Requested("/setup.exe"), c.exe) << c.exclude;
        EXPECT_EQ(result.exitCode, 0) << c.exclude;
    }
}

namespace {

// Every file and folder below root, with its bytes and time, but those below
// the paths left out (relative to root).
std::map<std::string, std::pair<std::string, fs::file_time_type>> TreeBeside(const std::string& root,
                                                                              const std::vector<std::string>& leftOut) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (std::find(leftOut.begin(), leftOut.end(), rel) != leftOut.end()) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        std::string bytes = it->is_regular_file() ? txtest::ReadFile(it->path().string()) : "<folder>";
        entries[rel] = {bytes, fs::last_write_time(it->path())};
    }
    return entries;
}

}  // namespace

// A server that names files above the location in every spelling it can:
// page links and redirects (also the start URL's) with "%252e" (decoded
// twice to a dot), "%25252e", "%2e%2e", "..%2f", backslashes plain and
// encoded, and, for an empty location, a first folder that reads as a
// drive ("/c:/tmp/..."). Nothing outside the location is created or
// changed: the runs work in a throw-away tree deep enough that every climb
// stays inside it.
TEST(Confinement, NothingIsWrittenOutsideTheLocation) {
    TempDir tree;
    for (const char* bait : {"x.txt", "a/x.txt", "a/b/x.txt", "a/b/c/x.txt", "a/b/c/.bashrc", "a/.bashrc", "y.txt",
                             "a/y.txt", "a/b/y.txt", "a/b/c/y.txt", "a/z.txt", "a/b/w.txt", "a/b/c/w.txt"})
        tree.Write(bait, "the user's own file");
    const std::string work = "a/b/c/work";
    tree.Write(work + "/keep.txt", "beside the location");
    const std::string up4 = "%252e%252e/%252e%252e/%252e%252e/%252e%252e/";
    const std::string page =
        "<a href=\"" + up4 + "x.txt\">1</a> <a href=\"%25252e%25252e/%25252e%25252e/%25252e%25252e/x.txt\">2</a>\n"
        "<a href=\"..%2f..%2f..%2f..%2fx.txt\">3</a> <a href=\"%2e%2e/%2e%2e/%2e%2e/%2e%2e/x.txt\">4</a>\n"
        "<a href=\"..\\..\\..\\..\\x.txt\">5</a> <a href=\"..%5c..%5c..%5c..%5cx.txt\">6</a>\n"
        "<a href=\"/" + up4 + ".bashrc\">7</a> <img src=\"%252e%252e%252f%252e%252e%252fx.txt\">\n"
        "<a href=\"r1\">r1</a> <a href=\"r2\">r2</a> <a href=\"r3\">r3</a> <a href=\"r4\">r4</a>\n";
    const std::string body = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 15\r\n"
                             "Connection: close\r\n\r\nfrom the server";
    const std::string drive = "/c:" + tree.Path() + "/escaped.txt";
    ScriptedSite site({{"/index.html", ScriptedSite::Page(page)},
                       {"/index2.html", ScriptedSite::Page("<img src=\"" + drive + "\"><img src=\"./C:" + drive.substr(3) +
                                                           "2\">")},
                       {"/start", ScriptedSite::Moved("/" + up4 + ".bashrc")},
                       {"/r1", ScriptedSite::Moved("/" + up4 + "y.txt")},
                       {"/r2", ScriptedSite::Moved("/..\\..\\..\\..\\y.txt")},
                       {"/r3", ScriptedSite::Moved("/%2e%2e/%2e%2e/%2e%2e/%2e%2e/z.txt")},
                       {"/r4", ScriptedSite::Moved("/..%2F..%2F..%2F..%2Fw.txt")}},
                      22, body);  // one connection for each request the runs make
    const std::string port = std::to_string(site.Port());
    auto section = [&](const std::string& name, const std::string& url, const std::string& keys,
                       const std::string& location = "mirror") {
        return "[HTTP]\nNAME=" + name + "\nURL=" + url + "\nLOCATION=" + location + "\nPORT=" + port + "\n" + keys +
               "[END]\n";
    };
    tree.Write(work + "/job.ini",
               "[MAIN]\nLOG=job.log\n[END]\n" + section("links", "http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\n") +
                   section("start", "http://127.0.0.1/start", "IFMOD=YES\n") +
                   section("named", "http://127.0.0.1/" + up4 + "w.txt", "IFMOD=YES\n"));
    // An empty location: the folder the job runs in.
    const std::string work2 = "a/b/c/work2";
    tree.Write(work2 + "/job.ini", "[MAIN]\nLOG=job.log\n[END]\n" +
                                       section("drive", "http://127.0.0.1/index2.html", "IFMOD=YES\n", ""));
    const std::vector<std::string> leftOut = {work + "/mirror", work + "/job.log", work2};
    auto before = TreeBeside(tree.Path(), leftOut);
    for (const std::string& folder : {work, work2}) {
        txtest::ProgramResult result = txtest::RunProgram(txtest::TovalexBinary(), {"job.ini"}, tree / folder, 120);
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode << result.err;
    }
    auto requests = site.Requests();
    EXPECT_GE(requests.size(), 17u);  // the hostile names were asked for, and answered
    auto after = TreeBeside(tree.Path(), leftOut);
    for (const auto& [name, entry] : after) {
        auto was = before.find(name);
        ASSERT_NE(was, before.end()) << name << " was created outside the location";
        EXPECT_EQ(entry.first, was->second.first) << name << " was changed";
        if (entry.first != "<folder>") {
            EXPECT_TRUE(entry.second == was->second.second) << name << " was touched";
        }
    }
    EXPECT_EQ(after.size(), before.size());
    // What came was stored, below the location.
    int stored = 0;
    for (const auto& e : fs::recursive_directory_iterator(tree / work + "/mirror"))
        if (e.is_regular_file() && txtest::ReadFile(e.path().string()) == "from the server") ++stored;
    EXPECT_GE(stored, 8);
    EXPECT_EQ(tree.Read(work2 + "/c:" + tree.Path() + "/escaped.txt"), "from the server");
    EXPECT_EQ(tree.Read(work2 + "/c:" + tree.Path() + "/escaped.txt2"), "from the server");  // "C:" found as "c:"
}

// A crawl fetching eight files at once gives the mirror and the job log a
// crawl of one file after the other gives: every file's name (numbered
// short names too) and bytes, every translated link, every line of each
// file in the same order. Only the lines of the connections made differ.
TEST_F(Crawl, EightConnectionsGiveTheMirrorAndLogOfOne) {
    const std::string css = "@import \"more.css\"; body { background: url(../img/bg.gif) }";
    site.Write("style/site.css", css);
    site.Write("style/more.css", "h1 { background: url(\"/img/title-picture.gif\") }");
    site.Write("img/bg.gif", "BG");
    site.Write("img/title-picture.gif", "TITLE");
    std::string index = "<link rel=\"stylesheet\" href=\"style/site.css\"><img src=\"img/bg.gif\">";
    for (int i = 0; i < 30; ++i) {
        const std::string n = std::to_string(i);
        const std::string folder = i % 3 == 0 ? "" : "part" + std::to_string(i % 3) + "/";
        index += "<a href=\"" + folder + "chapter-number-" + n + ".html\">" + n + "</a>";
        std::string page = "<link rel=\"stylesheet\" href=\"/style/site.css\"><img src=\"/img/picture-" + n + ".gif\">";
        page += "<a href=\"/chapter-number-" + std::to_string((i * 7) % 30) + ".html\">x</a>";
        page += "<a href=\"/part1/chapter-number-" + std::to_string((i * 11 + 1) % 30) + ".html\">y</a>";
        page += "<a href=\"/docs\">d</a> <a href=\"/missing-" + std::to_string(i % 4) + ".html\">m</a>";
        page += "<a href=\"/deep/level-" + n + ".html\">z</a> <img src=\"http://127.0.0.1:1/gone-" + n + ".gif\">";
        site.Write(folder + "chapter-number-" + n + ".html", page);
        site.Write("img/picture-" + n + ".gif", "PICTURE" + n);
        site.Write("deep/level-" + n + ".html", "<img src=\"picture-deep-" + n + ".gif\"><a href=\"/index.html\">i</a>");
        site.Write("deep/picture-deep-" + n + ".gif", "DEEP" + n);
    }
    site.Write("index.html", index);
    site.Write("docs/index.html", "<a href=\"../chapter-number-3.html\">3</a><img src=\"/img/bg.gif\">");
    Serve();
    // The job log's lines of a run, the location's name made one and the
    // connections' own lines left out.
    auto fileLines = [this](const std::string& location) {
        std::vector<std::string> lines;
        for (std::string line : Log()) {
            if (line.rfind("Connection established with", 0) == 0) continue;
            for (size_t at; (at = line.find(location)) != std::string::npos;) line.replace(at, location.size(), "LOCATION");
            lines.push_back(line);
        }
        return lines;
    };
    for (const std::string keys : {"LEVEL=4\nTRANSLATE=YES\nSHORTNAMES=YES\n", "LEVEL=3\nTRANSLATE=YES\nIFMOD=YES\n"}) {
        std::map<std::string, std::vector<std::string>> logs;
        std::map<std::string, std::map<std::string, std::string>> mirrors;
        // IFMOD runs twice: the second run asks with the validators, and finds every file current.
        for (const std::string connections : {"1", "8"}) {
            const std::string location = "mirror" + connections;
            for (int run = 0; run < (keys.find("IFMOD") != std::string::npos ? 2 : 1); ++run) {
                Run("http://127.0.0.1/index.html", keys + "CONNECTIONS=" + connections + "\n", location);
                EXPECT_EQ(result.exitCode, 1) << keys;  // the missing pages and the server not reached
                std::vector<std::string> lines = fileLines(location);
                logs[connections].insert(logs[connections].end(), lines.begin(), lines.end());
            }
            for (const auto& [name, file] : Snapshot(work / location)) mirrors[connections][name] = file.first;
            EXPECT_EQ(CrawlsOwnFilesBeside(work / location), std::vector<std::string>{});
        }
        EXPECT_GT(mirrors["1"].size(), 100u) << keys;
        EXPECT_TRUE(mirrors["1"] == mirrors["8"]) << keys;
        for (const auto& [name, bytes] : mirrors["1"]) EXPECT_EQ(mirrors["8"][name], bytes) << keys << name;
        EXPECT_EQ(logs["1"], logs["8"]) << keys;
        std::vector<std::string> notTried;
        std::copy_if(logs["8"].begin(), logs["8"].end(), std::back_inserter(notTried),
                     [](const std::string& line) { return line.rfind("Not tried again", 0) == 0; });
        EXPECT_EQ(notTried, std::vector<std::string>(keys.find("IFMOD") != std::string::npos ? 2 : 1,
                                                     "Not tried again: 127.0.0.1:1 (connection refused), 29 links to it left"));
    }
}

// A disk that fills up while the pages are rewritten. The location lies
// on a small file system of its own (a tmpfs mounted in a mount namespace
// of the run's own, gone with it), seeded with the mirror of an earlier
// run and filled up to `room` free bytes; what it holds at the end is
// copied out to `after`.
class FullDisk : public Crawl {
protected:
    void RunOnASmallDisk(const std::string& keys, const std::string& seed, long room) {
        fs::create_directories(work / "disk");
        work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=test\nURL=http://127.0.0.1/index.html\n"
                              "LOCATION=" + (work / "disk") + "/mirror\nPORT=" + std::to_string(nginx->Port()) +
                              "\n" + keys + "[END]\n");
        fs::remove_all(work / "after");
        fs::create_directories(work / "after");
        const std::string script =
            "mount --make-rprivate / && mount -t tmpfs -o size=4m tmpfs \"$1\" || exit 90\n"
            "cp -a \"$2/.\" \"$1/mirror\" || exit 91\n"
            "dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null\n"
            "truncate -s -\"$3\" \"$1/filler\" || exit 92\n"
            "\"$4\" job.ini; rc=$?\n"
            "cp -a \"$1/mirror/.\" \"$5\" || exit 93\n"
            "exit $rc\n";
        logBefore = work.Read("job.log").size();
        result = txtest::RunProgram("/usr/bin/unshare", {"-m", "sh", "-c", script, "sh", (work / "disk"), seed,
                                                         std::to_string(room), txtest::TovalexBinary(),
                                                         (work / "after")},
                                    work.Path(), 120);
        ASSERT_LT(result.exitCode, 90) << "the small disk could not be set up: " << result.exitCode << result.err;
    }
};

// The disk fills up while a page is rewritten: the page is a failure of
// the run (counted, on stderr, exit 1), and a browser still finds a page:
// the copy an earlier run rewrote (IFMOD), or in a location emptied first,
// the page as the server sent it, the kept original given a second name
// (no room is needed for that).
TEST_F(FullDisk, APageThatCannotBeRewrittenIsAFailureAndAPageStays) {
    site.Write("index.html", "<a href=\"a.html\">a</a> first version");
    site.Write("a.html", "a");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n", "seed");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string earlier = work.Read("seed/index.html");
    ASSERT_NE(earlier.find("first version"), std::string::npos);
    // The page grows: it fits on the disk once, not twice.
    const std::string grown = "<a href=\"a.html\">a</a> " + std::string(200 * 1024, 'x');
    site.Write("index.html", grown);
    fs::last_write_time(site / "index.html", fs::file_time_type::clock::now() + std::chrono::hours(1));
    struct Case {
        const char* keys;
        bool earlierCopyStays;  // else the page as the server sent it
    } cases[] = {{"LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n", true}, {"LEVEL=2\nTRANSLATE=YES\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        RunOnASmallDisk(c.keys, (work / "seed"), 300 * 1024);
        if (HasFatalFailure()) return;
        const std::string page = (work / "disk") + "/mirror/index.html";
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_NE(result.err.find("Error: Unable to rewrite " + page + ": the rewritten copy could not be written (no space left on device)"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(Count(Log(), "Failed   01"), 1u);
        EXPECT_EQ(work.Read("after/.tovalex/originals/index.html"), grown);
        EXPECT_EQ(work.Read("after/index.html"), c.earlierCopyStays ? earlier : grown);
        EXPECT_EQ(CrawlsOwnFilesBeside((work / "after")), std::vector<std::string>{});
    }
}

// Under IFMOD nothing of the location is ever removed: something that
// stands where the crawl keeps its state (a file named .tovalex, a folder
// named validators in it) is named with what to remove, and left as it
// is. A file where the state folder belongs stops the assignment (nothing
// could be kept); a folder where the validators belong is said, and the
// run asks for every file in full. Once it is removed, the next run is
// whole again.
TEST_F(Crawl, WhatStandsInTheStatesWayIsNamedNeverRemoved) {
    site.Write("index.html", "<a href=\"a.html\">a</a>");
    site.Write("a.html", "a");
    Serve();
    const std::string keys = "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n";
    struct Case {
        const char* inTheWay;  // below mirror/
        bool isFolder;
        std::string line;  // on stderr
        size_t requests;   // of the run with it in the way
    } cases[] = {
        {".tovalex", false,
         "Error: Unable to keep the state of this mirror in mirror/.tovalex: it is a file, where the robot keeps a "
         "folder of its own; remove it (nothing is fetched for this assignment until then)\n",
         0},
        {".tovalex/validators", true,
         "Error: Unable to keep the files' dates and tags for the next run in mirror/.tovalex/validators: it is a "
         "folder, where the robot keeps a file of its own; remove it (until then every file is asked for in full)\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inTheWay);
        fs::remove_all(work / "mirror");
        Run("http://127.0.0.1/index.html", keys);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::string page = work.Read("mirror/index.html");
        fs::remove_all(work / ("mirror/" + std::string(c.inTheWay)));
        const std::string note = c.isFolder ? std::string(c.inTheWay) + "/note" : c.inTheWay;
        work.Write("mirror/" + note, "the user's");
        for (int run = 0; run < 2; ++run) {
            Run("http://127.0.0.1/index.html", keys);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, c.line);
            EXPECT_EQ(Requests().size(), c.requests);
            EXPECT_EQ(work.Read("mirror/" + note), "the user's");
            EXPECT_EQ(work.Read("mirror/index.html"), page);
        }
        fs::remove_all(work / ("mirror/" + std::string(c.inTheWay)));
        Run("http://127.0.0.1/index.html", keys);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(work.Read("mirror/index.html"), page);
        EXPECT_TRUE(fs::is_regular_file(work / "mirror/.tovalex/validators"));
    }
}

// -v shows the job log's lines in the window as well: a file's lines that
// the window shows already ("Downloading ...", "Transfer time ...") are
// shown once, however many connections fetch side by side.
TEST_F(Crawl, VerboseShowsEachFileLineOnce) {
    std::string index;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "page-" + std::to_string(i) + ".html";
        index += "<a href=\"" + name + "\">" + std::to_string(i) + "</a>";
        site.Write(name, std::string(static_cast<size_t>(100 + i), 'p'));
    }
    site.Write("index.html", index);
    Serve();
    for (const std::string connections : {"1", "4"}) {
        SCOPED_TRACE("CONNECTIONS=" + connections);
        fs::remove_all(work / "mirror");
        work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=test\nURL=http://127.0.0.1/index.html\n"
                              "LOCATION=mirror\nPORT=" + std::to_string(nginx->Port()) +
                              "\nLEVEL=2\nCONNECTIONS=" + connections + "\n[END]\n");
        result = txtest::RunProgram(txtest::TovalexBinary(), {"-v", "job.ini"}, work.Path(), 120);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> shown = Shown();
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(Count(shown, "Downloading page-" + std::to_string(i) + ".html " + std::to_string(100 + i) + " bytes "), 1u)
                << i << "\n" << result.out;
        EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                                [](const std::string& line) { return line.rfind("Transfer time ", 0) == 0; }),
                  13)
            << result.out;
        EXPECT_EQ(Count(shown, "Connection established"), Count(shown, "Connecting ... ")) << result.out;
    }
}

// The same with what only the crawl's own thread may decide: a redirect to
// another server, a page not found, a body cut short, a link to another
// server. Every answer closes its connection, so the scripted servers
// serve the connections one after the other.
TEST_F(Crawl, EightConnectionsDecideRedirectsAndFailuresAsOne) {
    const std::string cut =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" +
        std::string(10, 'c');
    // Each run asks B for b1.html and b2.html.
    ScriptedSite b({{"/b1.html", ScriptedSite::Page("<a href=\"b2.html\">2</a>")},
                    {"/b2.html", ScriptedSite::Page("<img src=\"/b1.html\">")}},
                   4);
    const std::string bUrl = "http://127.0.0.1:" + std::to_string(b.Port());
    const std::string index = "<a href=\"a1.html\">1</a><a href=\"moved.html\">m</a><a href=\"gone.html\">g</a>"
                              "<a href=\"cut.html\">c</a><a href=\"" + bUrl + "/b1.html\">b</a><a href=\"a2.html\">2</a>";
    // Six requests a run; the run on eight connections asks for moved.html
    // twice: its worker leaves the redirect to another server to the crawl.
    ScriptedSite a({{"/index.html", ScriptedSite::Page(index)},
                    {"/a1.html", ScriptedSite::Page("<a href=\"moved.html\">m</a>")},
                    {"/a2.html", ScriptedSite::Page("<a href=\"" + bUrl + "/b2.html\">b</a>")},
                    {"/moved.html", ScriptedSite::Moved(bUrl + "/b2.html")},
                    {"/cut.html", cut}},
                   13);
    std::map<std::string, std::vector<std::string>> logs;
    std::map<std::string, std::map<std::string, std::string>> mirrors;
    for (const std::string connections : {"1", "8"}) {
        const std::string location = "mirror" + connections;
        Run("http://127.0.0.1/index.html", "LEVEL=3\nTRANSLATE=YES\nSHORTNAMES=YES\nCONNECTIONS=" + connections + "\n",
            location, a.Port());
        EXPECT_EQ(result.exitCode, 1);
        for (std::string line : Log()) {
            if (line.rfind("Connection established with", 0) == 0) continue;
            for (size_t at; (at = line.find(location)) != std::string::npos;) line.replace(at, location.size(), "LOCATION");
            logs[connections].push_back(line);
        }
        for (const auto& [name, file] : Snapshot(work / location)) mirrors[connections][name] = file.first;
    }
    // The redirect to the other server was followed.
    EXPECT_TRUE(std::any_of(mirrors["1"].begin(), mirrors["1"].end(),
                            [](const auto& file) { return file.second == "<img src=\"/b1.html\">"; }));
    EXPECT_TRUE(mirrors["1"] == mirrors["8"]);
    for (const auto& [name, bytes] : mirrors["1"]) EXPECT_EQ(mirrors["8"][name], bytes) << name;
    EXPECT_EQ(logs["1"], logs["8"]);
    EXPECT_EQ(std::count_if(logs["8"].begin(), logs["8"].end(),
                            [](const std::string& line) { return line.rfind("Unable to complete download of ", 0) == 0; }),
              2);
}
