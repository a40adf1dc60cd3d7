// Fetch over https against nginx with TLS on 127.0.0.1, its certificates
// issued by an authority the test makes and trusts through SSL_CERT_FILE.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "http/HttpProgressClient.h"
#include "net/Socket.h"
#include "net/TcpConnection.h"
#include "report/Reporter.h"
#include "support/BodyPlacements.h"
#include "support/RecordingWindow.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/Text.h"
#include "support/TlsNginx.h"

using namespace tx;
using txtest::TempDir;
using txtest::TestCertificates;

namespace {

// A proxy that serves one CONNECT: it reads the request head, opens the
// target on 127.0.0.1 and relays bytes both ways until one side closes
// (every wait bounded). It keeps the head and the bytes the client sent
// through the tunnel.
class TunnelProxy {
public:
    // The serving lambda captures this and runs Serve on the one peer the server accepts. Because
    // server_ is declared last, it is constructed after head_ and fromClient_, so Serve never
    // writes to strings that do not exist yet.
    TunnelProxy() : server_([this](txtest::Peer& p) { Serve(p); }) {}
    int Port() const { return server_.Port(); }
    // Joins the server thread first, so head_ is read only after Serve has returned and stopped
    // writing it. This blocks until the relay ends.
    std::string Head() {
        server_.Join();
        return head_;
    }
    // Holds only the bytes read from the client side. Under TLS these are encrypted records, so a
    // plaintext request line should not appear in them.
    std::string Relayed() {
        server_.Join();
        return fromClient_;
    }

private:
    void Serve(txtest::Peer& peer) {
        head_ = peer.ReadUntil("\r\n\r\n");
        // The port runs from the first colon up to the next blank. For "CONNECT localhost:8443
        // HTTP/1.1", colon sits after localhost, end sits at the blank before HTTP, and the
        // substring is "8443".
        size_t colon = head_.find(':'), end = head_.find(' ', colon);
        // Anything that is not a CONNECT with a colon ends the session without a reply.
        if (head_.rfind("CONNECT ", 0) != 0 || colon == std::string::npos) return;
        TcpConnection target;
        // The 200 goes out only after the target is open, so a target that cannot be reached
        // leaves the client with no tunnel answer.
        if (!target.Open("127.0.0.1", std::stoi(head_.substr(colon + 1, end - colon - 1)))) return;
        peer.Send("HTTP/1.1 200 Connection established\r\n\r\n");
        // Slot 0 is the client and slot 1 is the target; whatever one slot reads is written to the
        // other.
        pollfd fds[2] = {{peer.fd(), POLLIN, 0}, {target.Socket, POLLIN, 0}};
        char block[16384];
        // Each poll waits 100 ms. quiet counts only consecutive empty polls and any event resets
        // it, so a steady exchange can run past 10 s.
        for (int quiet = 0; quiet < 100;) {  // at most 10 s without traffic
            if (poll(fds, 2, 100) <= 0) {
                ++quiet;
                continue;
            }
            quiet = 0;
            for (int i = 0; i < 2; ++i) {
                // Hang-up and error are handled like input so that a closed side gets read; read
                // then returns 0 or -1 and the relay returns.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = read(fds[i].fd, block, sizeof block);
                if (n <= 0) return;
                if (i == 0) fromClient_.append(block, static_cast<size_t>(n));
                // A short or failed write ends the relay rather than leaving part of a block
                // unsent.
                if (write(fds[1 - i].fd, block, static_cast<size_t>(n)) != n) return;
            }
        }
    }
    std::string head_, fromClient_;
    txtest::ScriptServer server_;  // last: its thread starts once the rest is ready
};

// Suite-wide fixture: one certificate set, site directory, TLS nginx and TlsContext are shared by
// every test. Each test gets its own temporary directory, recording window and reporter.
class Https : public ::testing::Test {
protected:
    // Certificates come first because nginx is started with them, and the site files are written
    // before nginx serves the folder. Nothing here asserts, so a failed step is reported by SetUp
    // in each test.
    static void SetUpTestSuite() {
        TcpStartup();
        certificates_ = std::make_unique<TestCertificates>();
        site_ = std::make_unique<TempDir>();
        site_->Write("docs/page.html", "<p>secure page</p>\n");
        // 300 * 1024 = 307200 bytes, the size the download line in the first test expects.
        site_->Write("big.bin", std::string(300 * 1024, 'b'));
        nginx_ = std::make_unique<txtest::TlsNginx>(site_->Path(), *certificates_,
                                                    txtest::TlsNginx::PlainService::RedirectsToTls);
        {
            // The inner braces end the trust scope right after tls_ is constructed, so only that
            // construction runs under it.
            txtest::TrustedCaScope trust(certificates_->CaFile(), certificates_->EmptyFolder());
            tls_ = std::make_unique<TlsContext>();
        }
    }
    // Released in reverse order of creation: the context first and the certificates nginx uses
    // last.
    static void TearDownTestSuite() {
        tls_.reset();
        nginx_.reset();
        site_.reset();
        certificates_.reset();
    }
    // Each check prints the matching log when it fails, so a broken suite setup shows up as such
    // instead of as unrelated fetch failures.
    void SetUp() override {
        ASSERT_TRUE(certificates_->Ready()) << certificates_->Log();
        ASSERT_TRUE(nginx_->Running()) << nginx_->ErrorLog();
        ASSERT_TRUE(tls_->Ready()) << tls_->Problem();
        // Every test writes its own job.log in its own local directory; TearDown closes it.
        ASSERT_TRUE(reporter.OpenJobLog(local / "job.log"));
    }
    void TearDown() override { reporter.CloseJobLog(); }
    std::string TlsUrl(TestCertificates::Server server, const std::string& path, const char* host = "localhost") {
        return std::string("https://") + host + ":" + std::to_string(nginx_->Port(server)) + path;
    }
    // Fetches into local/<name>; the debug log goes to local/debug.log.
    FetchOutcome Fetch(const std::string& url, const std::string& name, const std::string& proxy = {}) {
        // A new client on each call, sharing the suite's TLS context and the test's reporter.
        HttpProgressClient client(reporter, local / "debug.log", tls_.get());
        client.SetTimeout(10);
        client.Proxy = proxy;
        FetchOutcome outcome =
            client.Fetch(url, 0, false,
                         [&, place = txtest::PlaceBelow(local.Path(), name)](const Url& finalUrl, const HttpHeader& h) {
                             // placedFrom stays empty when a fetch never calls the placement,
                             // which the certificate test checks. Nothing here clears it between
                             // fetches.
                             placedFrom = finalUrl.ToString();
                             return place(finalUrl, h);
                         });
        // Read after each fetch, so failure always belongs to the latest call.
        failure = client.TakeFailure();
        return outcome;
    }
    // Keeps only the window calls that start with "show " and drops those five characters. For
    // example, "show Certificate of localhost not accepted: ..." becomes "Certificate of localhost
    // not accepted: ...".
    std::vector<std::string> Shown() {
        std::vector<std::string> out;
        for (const std::string& call : window.Calls())
            if (call.rfind("show ", 0) == 0) out.push_back(call.substr(5));
        return out;
    }
    std::vector<std::string> Log() { return txtest::LogTexts(local.Read("job.log")); }
    // Matches a whole line exactly, not a substring.
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Static so the suite's servers and certificates outlive single tests; defined after the
    // class.
    static std::unique_ptr<TestCertificates> certificates_;
    static std::unique_ptr<TempDir> site_;
    static std::unique_ptr<txtest::TlsNginx> nginx_;
    static std::unique_ptr<TlsContext> tls_;
    TempDir local;
    txtest::RecordingWindow window;
    // Declared after window, so the window exists when the reporter receives its address.
    Reporter reporter{&window};
    std::string placedFrom;
    std::string failure;  // the reason the last fetch left for its job-log line (TakeFailure)
};

std::unique_ptr<TestCertificates> Https::certificates_;
std::unique_ptr<TempDir> Https::site_;
std::unique_ptr<txtest::TlsNginx> Https::nginx_;
std::unique_ptr<TlsContext> Https::tls_;

}  // namespace

// Stores a 300 KiB file over TLS and checks its content, the counters, the job-log lines and the
// debug log.
TEST_F(Https, AFileOverTlsIsStoredWithTheUsualLines) {
    const std::string url = TlsUrl(TestCertificates::Server::Localhost, "/big.bin");
    FetchOutcome o = Fetch(url, "big.bin");
    EXPECT_EQ(o.result, FetchResult::Stored);
    EXPECT_EQ(o.finalUrl.ToString(), url);
    EXPECT_EQ(local.Read("big.bin"), site_->Read("big.bin"));
    EXPECT_EQ(reporter.Failures(), 0u);
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 1u);
    std::vector<std::string> log = Log();
    EXPECT_TRUE(Has(log, "Connection established with https://localhost:" +
                             std::to_string(nginx_->Port(TestCertificates::Server::Localhost))));
    // A whole-line match: with 300 * 1024 the expected text is "Downloading big.bin 307200 bytes
    // ", trailing blank included.
    EXPECT_TRUE(Has(log, "Downloading big.bin " + std::to_string(300 * 1024) + " bytes "));
    // The debug log names the TLS version and shows the request as sent, with its port.
    std::string debug = local.Read("debug.log");
    // "T TLSv1." matches a line for any TLSv1.x version.
    EXPECT_NE(debug.find("T TLSv1."), std::string::npos) << debug;
    EXPECT_NE(debug.find("S GET /big.bin HTTP/1.1"), std::string::npos) << debug;
    EXPECT_NE(debug.find("S Host: localhost:" + std::to_string(nginx_->Port(TestCertificates::Server::Localhost))),
              std::string::npos)
        << debug;
}

TEST_F(Https, CertificatesThatFailAreRefusedAndNothingIsStored) {
    // Each case pairs a certificate server and the host written in the URL with the reason text
    // expected in the refusal line.
    struct Case {
        TestCertificates::Server server;
        const char* host;
        const char* reason;
    } cases[] = {
        {TestCertificates::Server::OtherName, "localhost", "hostname mismatch"},
        {TestCertificates::Server::OtherName, "127.0.0.1", "IP address mismatch"},
        {TestCertificates::Server::Expired, "localhost", "certificate has expired"},
    };
    // Every case uses the name page.html. Since none stores, the Exists check stays meaningful
    // through the loop, and placedFrom must still be empty after all earlier cases.
    for (const Case& c : cases) {
        FetchOutcome o = Fetch(TlsUrl(c.server, "/docs/page.html", c.host), "page.html");
        EXPECT_EQ(o.result, FetchResult::Failed) << c.reason;
        EXPECT_FALSE(local.Exists("page.html")) << c.reason;
        EXPECT_TRUE(placedFrom.empty()) << c.reason;
        const std::string line = std::string("Certificate of ") + c.host + " not accepted: " + c.reason;
        EXPECT_TRUE(Has(Shown(), line)) << line;
        EXPECT_EQ(failure, line);  // the reason of the job log's line, which the crawl writes
    }
    // After three refusals, no download may have been counted.
    EXPECT_EQ(reporter.HttpStats().DownloadCount, 0u);
}

TEST_F(Https, ARedirectFromHttpToHttpsIsFollowedAcrossSchemesAndPorts) {
    // Starts on the plain port of nginx, which redirects to TLS.
    const std::string start = "http://127.0.0.1:" + std::to_string(nginx_->PlainPort()) + "/docs/page.html";
    FetchOutcome o = Fetch(start, "page.html");
    EXPECT_EQ(o.result, FetchResult::Stored);
    // The final URL changes scheme, host and port to those of the Localhost certificate server.
    EXPECT_EQ(o.finalUrl.ToString(), TlsUrl(TestCertificates::Server::Localhost, "/docs/page.html"));
    // The placement saw the URL after the redirect, not the start URL.
    EXPECT_EQ(placedFrom, o.finalUrl.ToString());
    EXPECT_EQ(local.Read("page.html"), site_->Read("docs/page.html"));
}

TEST_F(Https, ThroughAProxyHttpsGoesThroughATunnelTheProxyCannotRead) {
    TunnelProxy proxy;
    const int port = nginx_->Port(TestCertificates::Server::Localhost);
    FetchOutcome o = Fetch(TlsUrl(TestCertificates::Server::Localhost, "/docs/page.html"), "page.html",
                           "127.0.0.1:" + std::to_string(proxy.Port()));
    EXPECT_EQ(o.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("page.html"), site_->Read("docs/page.html"));
    // Head joins the proxy, so the relay must end first, either because a side closed or after 10
    // s of quiet. The CONNECT names the URL's host and port, with a matching Host line and nothing
    // more.
    EXPECT_EQ(proxy.Head(), "CONNECT localhost:" + std::to_string(port) + " HTTP/1.1\r\nHost: localhost:" +
                                std::to_string(port) + "\r\n\r\n");
    std::string relayed = proxy.Relayed();
    // Something did pass through the tunnel.
    EXPECT_FALSE(relayed.empty());
    EXPECT_EQ(relayed.find("GET "), std::string::npos);  // the request went encrypted
}

TEST_F(Https, AProxyThatRefusesTheTunnelEndsTheFetch) {
    // This proxy reads one request head and answers 403 without opening a tunnel.
    txtest::ScriptServer proxy([](txtest::Peer& p) {
        (void)p.ReadUntil("\r\n\r\n");
        p.Send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
    });
    FetchOutcome o = Fetch(TlsUrl(TestCertificates::Server::Localhost, "/docs/page.html"), "page.html",
                           "127.0.0.1:" + std::to_string(proxy.Port()));
    // Joined before the checks, so the server thread has finished with the peer.
    proxy.Join();
    EXPECT_EQ(o.result, FetchResult::Failed);
    EXPECT_FALSE(local.Exists("page.html"));
    // The problem text names both the kind of failure and the proxy's status line.
    EXPECT_NE(o.header.Problem.find("did not open a tunnel"), std::string::npos) << o.header.Problem;
    EXPECT_NE(o.header.Problem.find("403 Forbidden"), std::string::npos) << o.header.Problem;
}

TEST_F(Https, WithoutTlsSettingsAnHttpsUrlFailsPlainly) {
    // Built without a TLS context, so https cannot be used.
    HttpProgressClient client(reporter);
    client.SetTimeout(5);
    FetchOutcome o = client.Fetch(TlsUrl(TestCertificates::Server::Localhost, "/docs/page.html"), 0, false,
                                  txtest::PlaceBelow(local.Path(), "page.html"));
    EXPECT_EQ(o.result, FetchResult::Failed);
    // The exact wording is checked, not just the failure result.
    EXPECT_EQ(o.header.Problem, "https is not available in this run");
    EXPECT_FALSE(local.Exists("page.html"));
}

TEST_F(Https, AKeptConnectionServesTheNextFilesOverTls) {
    // One client for all three fetches, with connections kept open.
    HttpProgressClient client(reporter, local / "debug.log", tls_.get());
    client.SetTimeout(10);
    client.KeepConnectionsOpen(true);
    // big.bin appears twice, so the kept connection serves a large body, then a small one, then
    // the large one again.
    const std::string paths[] = {"big.bin", "docs/page.html", "big.bin"};
    for (size_t i = 0; i < std::size(paths); ++i) {
        const std::string copy = local / ("copy" + std::to_string(i));
        FetchOutcome o = client.Fetch(TlsUrl(TestCertificates::Server::Localhost, "/" + paths[i]), 0, false,
                                      txtest::PlaceAtPath(copy));
        EXPECT_EQ(o.result, FetchResult::Stored) << paths[i];
        EXPECT_EQ(txtest::ReadFile(copy), site_->Read(paths[i])) << paths[i];
    }
    std::vector<std::string> log = Log();
    // Exactly one line starting "Connection established" for three fetches means the TLS
    // connection was reused.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) { return l.rfind("Connection established", 0) == 0; }),
              1);
}
