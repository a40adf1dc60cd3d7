// HTTP assignments run by the real program against nginx on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>

#include "common/Crc32.h"
#include "common/Strings.h"
#include "support/Nginx.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/Text.h"

namespace fs = std::filesystem;
using txtest::TempDir;

namespace {

using txtest::Lines;

size_t Count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// A site served by nginx and a work folder where the robot runs.
class Crawl : public ::testing::Test {
protected:
    void Serve() {
        nginx = std::make_unique<txtest::Nginx>(site.Path());
        ASSERT_TRUE(nginx->Running()) << nginx->ErrorLog();
    }
    // Runs one HTTP assignment; keys are extra lines of its section.
    void Run(const std::string& url, const std::string& keys, const std::string& location = "mirror") {
        work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=test\nURL=" + url + "\nLOCATION=" + location +
                                  "\nPORT=" + std::to_string(nginx->Port()) + "\n" + keys + "[END]\n");
        accessBefore = nginx->AccessLog().size();
        logBefore = work.Read("job.log").size();
        result = txtest::RunProgram(txtest::TovalexBinary(), {"job.ini"}, work.Path(), 120);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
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
    EXPECT_TRUE(work.Exists("mirror/fimg.gif"));  // SRC links are followed at the last level too
    EXPECT_FALSE(work.Exists("mirror/b.html"));
    EXPECT_EQ(Count(Requests(), "GET /b.html HTTP/1.1"), 0u);
}

TEST_F(Crawl, TranslateFetchesAPageLinkedTwiceOnce) {
    site.Write("index.html", "<a href=\"p.html\">1</a><a href=\"sub/q.html\">2</a><a href=\"p.html\">3</a>");
    site.Write("p.html", "<img src=\"sub/i.gif\">");
    site.Write("sub/q.html", "<a href=\"../p.html\">back</a><img src=\"i.gif\">");
    site.Write("sub/i.gif", "I");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\n");
    auto req = Requests();
    EXPECT_EQ(Count(req, "GET /p.html HTTP/1.1"), 1u);
    EXPECT_EQ(Count(req, "GET /sub/i.gif HTTP/1.1"), 1u);
    EXPECT_EQ(work.Read("mirror/index.html"),
              "<a href=\"p.html\">1</a><a href=\"sub/q.html\">2</a><a href=\"p.html\">3</a>\r\n");
    // At the last level an HREF is not followed; its key (with "..") was never fetched: absolute.
    EXPECT_EQ(work.Read("mirror/sub/q.html"),
              "<a href=\"http://127.0.0.1/sub/../p.html\">back</a><img src=\"i.gif\">\r\n");

    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=NO\n");
    req = Requests();
    EXPECT_EQ(Count(req, "GET /p.html HTTP/1.1"), 2u);  // once for each link of the page
    EXPECT_EQ(work.Read("mirror/index.html"), site.Read("index.html"));  // not rewritten
}

TEST_F(Crawl, EveryTranslatedLinkOpensAFileOfTheMirror) {
    site.Write("index.html",
               "<a href=\"docs/guide.html\">g</a> <a href=\"/news.html\">n</a> <a href=\"http://127.0.0.1/docs/c2.html\">c</a>\n"
               "<img SRC=\"images/logo.gif\"> <a href=\"odd%20names/page%20two.html\">o</a>\n"
               "<a href=\"search.html?q=1\">s</a> <a href=\"mailto:robot@example.com\">m</a>\n");
    site.Write("docs/guide.html", "<a href=\"../index.html\">i</a><a href=\"c2.html\">c2</a><img src=\"../images/logo.gif\">");
    site.Write("docs/c2.html", "<a href=\"guide.html\">g</a>");
    site.Write("news.html", "news");
    site.Write("images/logo.gif", "L");
    site.Write("odd names/page two.html", "<img src=\"../images/logo.gif\">");
    site.Write("search.html", "s");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=3\nTRANSLATE=YES\n");
    EXPECT_EQ(Count(Requests(), "GET /search.html HTTP/1.1"), 1u);  // without its query
    EXPECT_TRUE(work.Exists("mirror/odd names/page two.html"));
    std::regex link("(?:href|src)=\"([^\"]*)\"", std::regex::icase);
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(work / "mirror")) {
        if (entry.path().extension() != ".html") continue;
        std::string text = txtest::ReadFile(entry.path().string());
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            std::string target = (*it)[1];
            if (target.rfind("mailto:", 0) == 0 || target.rfind("http://", 0) == 0) continue;
            std::string decoded = std::regex_replace(target, std::regex("%20"), " ");
            EXPECT_TRUE(fs::exists(entry.path().parent_path() / decoded)) << entry.path() << ": " << target;
            ++checked;
        }
    }
    EXPECT_GE(checked, 9);
    // A page that links back to one still being parsed gets the local copy, not a second fetch.
    EXPECT_EQ(Count(Requests(), "GET /index.html HTTP/1.1"), 1u);
    EXPECT_EQ(work.Read("mirror/docs/guide.html").substr(0, 26), "<a href=\"../index.html\">i<");
    EXPECT_NE(work.Read("mirror/index.html").find("href=\"mailto:robot@example.com\""), std::string::npos);
}

TEST_F(Crawl, OtherHostsExcludedFilesAndLinksThatAreNotFollowed) {
    std::string longName(90, 'x');
    site.Write("index.html",
               "<img src=\"http://localhost/pics/far.gif\"><a href=\"big.zip\">z</a>"
               "<a href=\"../../outside.html\">o</a><a href=\"%2e%2e/%2e%2e/enc.html\">e</a>"
               "<a href=\"" + longName + ".html\">l</a>");
    site.Write("pics/far.gif", "F");
    site.Write("big.zip", "Z");
    site.Write(longName + ".html", "long");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\nEXCLUDE=*.ZIP;*.EXE\n");
    std::string crc = tx::HexLong(static_cast<uint32_t>(tx::Crc32OfString("LOCALHOST")));
    EXPECT_EQ(work.Read("mirror/" + crc + "/far.gif"), "F");
    EXPECT_FALSE(work.Exists("mirror/big.zip"));
    EXPECT_EQ(Count(Shown(), "Excluded file big.zip"), 1u);
    auto req = Requests();
    EXPECT_EQ(Count(req, "GET /big.zip HTTP/1.1"), 0u);
    EXPECT_EQ(Count(req, "GET /" + longName + ".html HTTP/1.1"), 0u);
    EXPECT_EQ(req.size(), 2u);  // the page and the other host's picture
    std::string page = work.Read("mirror/index.html");
    EXPECT_NE(page.find("src=\"" + crc + "/far.gif\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"http://127.0.0.1/big.zip\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"http://127.0.0.1/../../outside.html\""), std::string::npos) << page;
    EXPECT_NE(page.find("href=\"http://127.0.0.1/" + longName + ".html\""), std::string::npos) << page;
    EXPECT_FALSE(fs::exists(work / "outside.html"));
}

TEST_F(Crawl, IfModFetchesNothingTwiceButStillParses) {
    site.Write("index.html", "<a href=\"a.html\">a</a><img src=\"i.gif\">");
    site.Write("a.html", "a");
    site.Write("i.gif", "i");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=2\nTRANSLATE=YES\nIFMOD=YES\n");
    auto first = Log();
    EXPECT_EQ(Count(first, "HTTP: Downloaded 03 average cps 16"), 0u);  // rate depends on size; count below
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

TEST_F(Crawl, WithoutIfModTheLocationIsEmptiedFirst) {
    site.Write("index.html", "x");
    Serve();
    work.Write("mirror/old/stale.html", "old");
    Run("http://127.0.0.1/index.html", "");
    EXPECT_FALSE(work.Exists("mirror/old"));
    EXPECT_TRUE(work.Exists("mirror/index.html"));
}

TEST_F(Crawl, EmptyLocationStoresIntoTheCurrentDirectoryAndEmptiesNothing) {
    // "//name/x.gif" from a page in a folder must not reach the file system's root.
    const std::string escape = "tovalex-escape-check-" + std::to_string(getpid());
    site.Write("sub/index.html", "<img src=\"//" + escape + "/x.gif\">");
    site.Write(escape + "/x.gif", "x");
    Serve();
    Run("http://127.0.0.1/sub/index.html", "", "");
    EXPECT_TRUE(work.Exists("index.html"));
    EXPECT_TRUE(work.Exists("job.ini"));
    EXPECT_TRUE(work.Exists(escape + "/x.gif"));
    EXPECT_FALSE(fs::exists("/" + escape));
    fs::remove_all("/" + escape);
}

TEST_F(Crawl, TheLinesOfOnePageInOrder) {
    site.Write("index.html", "plain page");
    Serve();
    Run("http://127.0.0.1/index.html", "LEVEL=1\n");
    std::vector<std::string> shown = txtest::ShortTransfers(Shown());
    ASSERT_GE(shown.size(), 9u);
    std::vector<std::string> head(shown.begin(), shown.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::string>{"Processing task test", "Process 1 level(s)", "Store files in mirror\\",
                                              "Connecting ... ", "Connection established",
                                              "Retrieving file header information",
                                              "Downloading index.html 10 bytes ", "Transfer time 00:00",
                                              "Parsing mirror\\index.html"}));
    auto log = txtest::ShortTransfers(Log());
    std::vector<std::string> body(log.begin() + 3, log.end());
    ASSERT_GE(body.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(body.begin(), body.begin() + 8),
              (std::vector<std::string>{"Processing task test", "Process 1 level(s)", "Store files in mirror\\",
                                        "Connection established with http://127.0.0.1",
                                        "Downloading index.html 10 bytes ", "Transfer time 00:00",
                                        "Parsing mirror\\index.html", "Finished parsing mirror\\index.html"}));
    EXPECT_EQ(body[9].substr(0, 30), "HTTP: Downloaded 01 average cp");
}
