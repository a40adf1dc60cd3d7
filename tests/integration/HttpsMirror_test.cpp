// HTTPS crawls run by the real program against nginx with TLS on 127.0.0.1,
// trusting a test authority through SSL_CERT_FILE in the program's environment.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "common/Crc32.h"
#include "common/Strings.h"
#include "html/CssScanner.h"
#include "html/SrcsetList.h"
#include "support/BrowsedFiles.h"
#include "support/Nginx.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/Text.h"
#include "support/TlsNginx.h"

namespace fs = std::filesystem;
using txtest::TempDir;
using txtest::TestCertificates;

namespace {

std::string Crc(const std::string& host) { return tx::HexLong(static_cast<uint32_t>(tx::Crc32OfString(host))); }

// A relative reference of a stored file, checked to open a file of the
// mirror. Absolute references and data: are left alone; returns 1 when checked.
int CheckOpens(const fs::path& from, const std::string& root, std::string ref) {
    // Empty references, fragment-only ones and any with a scheme prefix such as "https:" or
    // "data:" are not counted, so the caller's total only covers relative references.
    if (ref.empty() || ref[0] == '#' || std::regex_search(ref, std::regex("^[a-zA-Z][a-zA-Z0-9+.-]*:"))) return 0;
    // References come from raw HTML attribute text, so the escaped ampersand is turned back into
    // the character the file name holds.
    ref = std::regex_replace(ref, std::regex("&amp;"), "&");
    std::string decoded;
    for (size_t i = 0; i < ref.size(); ++i) {
        // Decodes a percent escape only when both hex digits are present, e.g. "a%20b" becomes "a
        // b"; a trailing "%2" is copied as it is.
        if (ref[i] == '%' && i + 2 < ref.size()) {
            decoded += static_cast<char>(std::stoi(ref.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += ref[i];
        }
    }
    // The fragment is dropped and the path is resolved against the referring file's folder, so
    // "../img/a.png" from "sub/page.html" lands on "img/a.png" of the mirror.
    fs::path file = fs::weakly_canonical(from.parent_path() / decoded.substr(0, decoded.find('#')));
    EXPECT_TRUE(fs::is_regular_file(file)) << from << ": " << ref;
    // A relative path from the mirror root that begins with ".." means the reference climbs out of
    // the mirror.
    EXPECT_TRUE(fs::relative(file, fs::canonical(root)).string().rfind("..", 0) != 0) << from << " leaves the mirror: " << ref;
    return 1;
}

// Every relative reference of every page (href, src, srcset candidates,
// url() in STYLE elements and attributes) and of every stylesheet (url(),
// @import) opens a file of the mirror. Returns how many were checked.
int CheckEveryReferenceOpensAFile(const std::string& root) {
    // Only double-quoted attributes are matched, in any letter case; the alternation still reaches
    // "srcset" after "src" fails on the following "set".
    std::regex attribute("(href|src|srcset|style)\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
    // STYLE element bodies are taken up to the first '<', which is enough for the plain CSS the
    // tests serve.
    std::regex styleElement("<style[^>]*>([^<]*)</style>", std::regex::icase);
    int checked = 0;
    auto checkCss = [&](const fs::path& file, const std::string& css) {
        tx::CssScanner scanner(css);
        // Each token that is not plain text is taken as a URL, whether from url() or @import, and
        // checked against the stylesheet's or page's own location.
        for (tx::CssToken t = scanner.Next(); t.kind != tx::CssTokenKind::End; t = scanner.Next())
            if (t.kind != tx::CssTokenKind::Text) checked += CheckOpens(file, root, std::string(t.Value()));
    };
    for (const fs::path& file : txtest::BrowsedFiles(root)) {
        std::string text = txtest::ReadFile(file.string());
        if (file.extension() == ".css") {
            checkCss(file, text);
            continue;
        }
        if (file.extension() != ".html") continue;
        for (std::sregex_iterator it(text.begin(), text.end(), attribute), end; it != end; ++it) {
            // Quotes escaped as &quot; are restored so that a STYLE attribute such as
            // url(&quot;img/p.png&quot;) scans as ordinary CSS.
            std::string name = tx::UpperCase((*it)[1].str()), value = std::regex_replace((*it)[2].str(), std::regex("&quot;"), "\"");
            if (name == "SRCSET") {
                for (const tx::SrcsetCandidate& c : tx::SrcsetCandidates(value))
                    checked += CheckOpens(file, root, value.substr(c.urlBegin, c.urlLength));
            } else if (name == "STYLE") {
                checkCss(file, value);
            } else {
                checked += CheckOpens(file, root, value);
            }
        }
        for (std::sregex_iterator it(text.begin(), text.end(), styleElement), end; it != end; ++it)
            checkCss(file, (*it)[1].str());
    }
    return checked;
}

class HttpsCrawl : public ::testing::Test {
protected:
    // Every test needs the test authority and server certificates, so a failure here stops the
    // test before nginx starts.
    void SetUp() override { ASSERT_TRUE(certificates.Ready()) << certificates.Log(); }
    // The plain-port behaviour picks whether http requests are redirected to TLS or served
    // directly from the same site folder.
    void Serve(txtest::TlsNginx::PlainService plain) {
        nginx = std::make_unique<txtest::TlsNginx>(site.Path(), certificates, plain);
        ASSERT_TRUE(nginx->Running()) << nginx->ErrorLog();
    }
    int TlsPort(TestCertificates::Server server = TestCertificates::Server::Localhost) { return nginx->Port(server); }
    // Each key in keys must end with a newline, because "[END]" is appended straight after them.
    void Run(const std::string& url, int port, const std::string& keys) {
        work.Write("job.ini", "[MAIN]\nLOG=job.log\n[END]\n[HTTP]\nNAME=test\nURL=" + url +
                                  "\nLOCATION=mirror\nPORT=" + std::to_string(port) + "\n" + keys + "[END]\n");
        // The program inherits SSL_CERT_FILE and SSL_CERT_DIR from the test's environment.
        txtest::TrustedCaScope trust(certificates.CaFile(), certificates.EmptyFolder());
        result = txtest::RunProgram(txtest::TovalexBinary(), {"job.ini"}, work.Path(), 120);
        // Exit code 1 is accepted here because the refused-certificate crawls end with it; each
        // test checks which code it expects.
        ASSERT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.exitCode << result.err;
    }
    std::vector<std::string> Log() { return txtest::LogTexts(work.Read("job.log")); }
    // Matches a whole log text exactly, not a substring.
    bool Logged(const std::string& line) {
        std::vector<std::string> log = Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    TestCertificates certificates;
    TempDir site, work;
    std::unique_ptr<txtest::TlsNginx> nginx;
    txtest::ProgramResult result;
};

}  // namespace

TEST_F(HttpsCrawl, ASiteServedOnlyOverHttpsMirrorsWholeAndBrowsesOffline) {
    site.Write("index.html",
               "<html><head><link rel=\"stylesheet\" href=\"css/site.css\">\n"
               "<style>h1{background:url(\"img/h1.png\")}</style></head><body>\n"
               "<img src=\"img/a.png\" srcset=\"img/a.png 1x, img/a@2x.png 2x\">\n"
               "<picture><source srcset=\"img/w.webp 480w,img/wide.webp 1080w\"></picture>\n"
               "<p style=\"background-image:url(&quot;img/p.png&quot;)\">p</p>\n"
               "<a href=\"sub/page.html\">sub</a></body></html>\n");
    site.Write("css/site.css",
               "@import \"base.css\";\n@font-face{font-family:F;src:url(../fonts/f.woff2) format(\"woff2\")}\n"
               "body{background:url('../img/bg.png') no-repeat}\n");
    site.Write("css/base.css", "p{background:url(/img/base.png)}\n");
    site.Write("sub/page.html", "<img src=\"../img/a.png\"><a href=\"../index.html\">home</a>\n");
    for (const char* image : {"h1.png", "a.png", "a@2x.png", "w.webp", "wide.webp", "p.png", "bg.png", "base.png"})
        site.Write(std::string("img/") + image, image);
    site.Write("fonts/f.woff2", "wOF2");
    Serve(txtest::TlsNginx::PlainService::RedirectsToTls);

    // The start URL over http is redirected to https: the mirror is rooted there.
    Run("http://127.0.0.1/index.html", nginx->PlainPort(), "LEVEL=2\nTRANSLATE=YES\n");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    for (const char* file : {"index.html", "css/site.css", "css/base.css", "fonts/f.woff2", "img/h1.png", "img/a.png",
                             "img/a@2x.png", "img/w.webp", "img/wide.webp", "img/p.png", "img/bg.png", "img/base.png",
                             "sub/page.html"})
        EXPECT_TRUE(work.Exists(std::string("mirror/") + file)) << file;
    // 9 references in index.html, 2 in sub/page.html, 3 in site.css (@import and two url()) and 1
    // in base.css give 15; format("woff2") is not counted.
    EXPECT_EQ(CheckEveryReferenceOpensAFile(work / "mirror"), 15);
    std::string page = work.Read("mirror/index.html");
    EXPECT_NE(page.find("srcset=\"img/a.png 1x, img/a@2x.png 2x\""), std::string::npos) << page;
    EXPECT_NE(page.find("srcset=\"img/w.webp 480w,img/wide.webp 1080w\""), std::string::npos) << page;
    // The root-relative "/img/base.png" has been rewritten relative to css/, while the already
    // relative references below are kept as written.
    EXPECT_EQ(work.Read("mirror/css/base.css"), "p{background:url(../img/base.png)}\n");
    std::string sheet = work.Read("mirror/css/site.css");
    EXPECT_NE(sheet.find("url(../fonts/f.woff2) format(\"woff2\")"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("url('../img/bg.png') no-repeat"), std::string::npos) << sheet;
    // Every file was fetched once, over TLS; the start page first met the redirect.
    std::vector<std::string> requests = txtest::Lines(nginx->AccessLog());
    // The start page is requested once on the plain port, where it meets the redirect, and once
    // more over TLS.
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /index.html HTTP/1.1"), 2);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /img/a.png HTTP/1.1"), 1);
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "GET /css/site.css HTTP/1.1"), 1);
    EXPECT_EQ(requests.size(), 14u);  // 13 files, the start page twice
}

TEST_F(HttpsCrawl, RefusedCertificatesStoreNothingAndTheCrawlGoesOn) {
    site.Write("index.html", "<img src=\"img/a.png\">");
    site.Write("img/a.png", "A");
    Serve(txtest::TlsNginx::PlainService::Serves);
    const std::string expired = std::to_string(TlsPort(TestCertificates::Server::Expired));
    // The page is rewritten after nginx starts, because the expired server's port is only known
    // then; nginx reads files from disk on each request.
    site.Write("index.html", "<img src=\"https://localhost:" + expired + "/img/a.png\"><img src=\"img/a.png\">");

    // The OtherName server's certificate does not match localhost, so the start page itself is
    // refused and nothing is crawled.
    Run("https://localhost/index.html", TlsPort(TestCertificates::Server::OtherName), "LEVEL=2\n");
    EXPECT_EQ(result.exitCode, 1);
    const std::string otherName = std::to_string(TlsPort(TestCertificates::Server::OtherName));
    EXPECT_TRUE(Logged("Unable to complete download of https://localhost:" + otherName +
                       "/index.html: Certificate of localhost not accepted: hostname mismatch"))
        << work.Read("job.log");
    EXPECT_NE(result.out.find("Certificate of localhost not accepted: hostname mismatch"), std::string::npos) << result.out;
    // Either no mirror folder was created or it holds no browsable file.
    EXPECT_TRUE(!work.Exists("mirror") || txtest::BrowsedFiles(work / "mirror").empty());

    // A good start page: its link to the expired server is refused, the rest is stored.
    Run("https://localhost/index.html", TlsPort(), "LEVEL=2\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(Logged("Unable to complete download of https://localhost:" + expired +
                       "/img/a.png: Certificate of localhost not accepted: certificate has expired"))
        << work.Read("job.log");
    EXPECT_EQ(work.Read("mirror/img/a.png"), "A");
    // The refused server gets no folder of its own in the mirror.
    EXPECT_FALSE(work.Exists("mirror/" + Crc("HTTPS://LOCALHOST:" + expired)));
}

TEST_F(HttpsCrawl, LinksToOtherServersGoToTheirOwnPortsWhilePortIsSet) {
    TempDir otherSite;
    otherSite.Write("o.html", "other");
    // A second, plain-http server on another port, so links to it carry a port that differs from
    // the PORT key.
    txtest::Nginx other(otherSite.Path());
    ASSERT_TRUE(other.Running()) << other.ErrorLog();
    Serve(txtest::TlsNginx::PlainService::Serves);
    const std::string tls = std::to_string(TlsPort()), otherPort = std::to_string(other.Port());
    site.Write("index.html", "<a href=\"http://localhost:" + otherPort + "/o.html\">o</a><img src=\"https://localhost:" +
                                 tls + "/img/s.png\">");
    site.Write("img/s.png", "S");

    Run("http://127.0.0.1/index.html", nginx->PlainPort(), "LEVEL=2\nTRANSLATE=YES\n");
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // An http link to another server is stored under the CRC of host and port alone, while the
    // https link below includes the scheme in its folder name.
    EXPECT_EQ(work.Read("mirror/" + Crc("LOCALHOST:" + otherPort) + "/o.html"), "other");
    EXPECT_EQ(work.Read("mirror/" + Crc("HTTPS://LOCALHOST:" + tls) + "/img/s.png"), "S");
    // The other server saw exactly one request, on its own port, proving PORT did not redirect the
    // link.
    EXPECT_EQ(txtest::Lines(other.AccessLog()), std::vector<std::string>{"GET /o.html HTTP/1.1"});
    // Both links were rewritten to relative paths into the servers' folders; absolute links left
    // unchanged would be skipped and give fewer than 2.
    EXPECT_EQ(CheckEveryReferenceOpensAFile(work / "mirror"), 2);
}
