// TcpConnection over TLS against a real nginx with certificates made by the
// test's own authority, which the test process trusts through SSL_CERT_FILE.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <random>
#include <regex>

#include "net/TcpConnection.h"
#include "net/TlsContext.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/Text.h"
#include "support/TlsNginx.h"

using namespace tx;
using txtest::TestCertificates;
using Server = txtest::TestCertificates::Server;

namespace {

// Sums the process's user and system processor time in milliseconds: seconds times 1000 plus
// microseconds divided by 1000. For example, 1 s and 300000 µs of user time plus 900000 µs of
// system time give 1000 + 1200 = 2200 ms. The TlsWait tests compare two readings around a wait: a
// wait that sleeps uses almost none, while a loop that spins through 2 seconds would use close to
// 2000 ms.
long CpuMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
}

std::string RandomBytes(size_t size) {
    // The seed is fixed, so every call with the same size returns the same bytes. The site's
    // big.bin and the POST body can therefore be rebuilt or compared byte for byte. Each char
    // keeps the low 8 bits of one 32-bit draw.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

// statusLine stays empty when no answer arrived. headers excludes the empty line that ends them.
// body holds only what was read, which may be fewer bytes than Content-Length.
struct Response {
    std::string statusLine;
    std::vector<std::string> headers;
    std::string body;
};

// Reads one answer: status line and headers with ReadLine, the body
// (Content-Length bytes) with ReadBlock in blocks of 64 KiB.
Response ReadResponse(TcpConnection& c) {
    Response r;
    // When no status line comes, an empty Response is returned, so a caller's status comparison
    // fails instead of reading further.
    if (!c.WaitData(0) || !c.ReadLine(r.statusLine)) return r;
    size_t length = 0;
    std::string line;
    // Stops after 50 headers, at a failed wait or read, or at the empty line ending the header
    // block; that empty line is not stored. The match is case-sensitive, and the value starts at
    // offset 16, the length of "Content-Length: ": "Content-Length: 33" gives 33. Without the
    // header, length stays 0 and no body is read.
    while (r.headers.size() < 50 && c.WaitData(0) && c.ReadLine(line) && !line.empty()) {
        r.headers.push_back(line);
        if (line.rfind("Content-Length: ", 0) == 0) length = std::stoul(line.substr(16));
    }
    // 65535 bytes is the largest count a uint16_t can carry, and ReadBlock takes and reports its
    // counts as uint16_t.
    std::vector<char> block(65535);
    // When ReadBlock returns false without a failure, nothing was ready yet, so the loop waits and
    // tries again. A failure or a failed wait ends the loop with a short body, which the cut-off
    // test relies on.
    while (r.body.size() < length) {
        uint16_t count = 0;
        if (c.ReadBlock(block.data(), static_cast<uint16_t>(block.size()), count)) {
            r.body.append(block.data(), count);
        } else if (c.Failed() || !c.WaitData(0)) {
            break;
        }
    }
    return r;
}

// Sends a GET and reads the answer.
Response Get(TcpConnection& c, const std::string& path, const std::string& host = "localhost") {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. The empty third line ends the request's headers.
    EXPECT_TRUE(c.SendLine("GET " + path + " HTTP/1.1"));
    EXPECT_TRUE(c.SendLine("Host: " + host));
    EXPECT_TRUE(c.SendLine(""));
    return ReadResponse(c);
}

// Relays a connection to 127.0.0.1:port and back, but cuts the client off
// (a plain TCP close, no TLS alert) after `limit` bytes from the server.
void RelayCutOff(txtest::Peer& client, int port, size_t limit) {
    // Opens a separate loopback connection to the real TLS port. The client's bytes are passed
    // through unread, so the handshake is still between the client and the server.
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // If the server cannot be reached, the relay returns at once and passes nothing on.
    if (connect(server, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(server);
        return;
    }
    size_t relayed = 0;
    char buffer[4096];
    // The loop ends after 100 empty polls of 100 ms each, so about 10 seconds of silence, or once
    // `limit` bytes from the server have been passed on.
    for (int idle = 0; idle < 100 && relayed < limit;) {
        pollfd fds[2] = {{client.fd(), POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(fds, 2, 100) <= 0) {
            ++idle;
            continue;
        }
        // Client bytes go to the server whole, and a failed send is ignored. A closed client (recv
        // returning 0 or less) ends the relay.
        if (fds[0].revents) {
            ssize_t n = recv(client.fd(), buffer, sizeof buffer, 0);
            if (n <= 0) break;
            (void)send(server, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
        }
        if (fds[1].revents) {
            // Reads at most limit - relayed bytes, so the client never gets one byte past the
            // limit. For example, with limit 100000 and 98000 already relayed, at most 2000 of the
            // 4096-byte buffer are read. The server's TLS stream is therefore cut mid-record, with
            // no close_notify.
            ssize_t n = recv(server, buffer, std::min(sizeof buffer, limit - relayed), 0);
            if (n <= 0) break;
            client.Send(std::string_view(buffer, static_cast<size_t>(n)));
            relayed += static_cast<size_t>(n);
        }
    }
    // Only the server side is closed here; the client's socket belongs to the Peer.
    close(server);
}

}  // namespace

namespace tx {
// gtest finds this PrintTo by argument-dependent lookup in namespace tx and uses it to print
// TlsResult values in failure messages. The names array is indexed by the enum's integer value, so
// it has to list the names in the enum's order.
void PrintTo(TlsResult result, std::ostream* out) {
    static const char* const names[] = {"Ok", "CertificateRejected", "HandshakeFailed", "TimedOut", "SetupFailed", "NotConnected"};
    *out << names[static_cast<int>(result)];
}
}  // namespace tx

// Every test in the suite, TlsWait's included, shares one set of certificates, one site folder and
// one running server. They are made once per suite, in dependency order.
class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // TcpStartup is called before any certificate, server or connection is made.
        TcpStartup();
        certificates_ = std::make_unique<TestCertificates>();
        site_ = std::make_unique<txtest::TempDir>();
        site_->Write("index.html", "<html><body>secure</body></html>\n");
        // 3 MiB plus 17 bytes is far larger than ReadResponse's 64 KiB block, so the body needs
        // many ReadBlock calls. The 17 extra bytes keep the size off a power-of-two boundary, so
        // the last read is a partial one.
        site_->Write("big.bin", RandomBytes(3 * 1024 * 1024 + 17));
        // The server serves the site folder with the certificates made just above, so both have to
        // exist first.
        nginx_ = std::make_unique<txtest::TlsNginx>(site_->Path(), *certificates_);
    }
    static void TearDownTestSuite() {
        // Reset in the reverse order of creation: the server stops before its folder and
        // certificates are removed.
        nginx_.reset();
        site_.reset();
        certificates_.reset();
    }
    void SetUp() override {
        // The suite setup cannot fail a test, so each test checks the shared objects here. A
        // failed certificate build or server start then reports its log instead of an unrelated
        // TLS error.
        ASSERT_TRUE(certificates_->Ready()) << certificates_->Log();
        ASSERT_TRUE(nginx_->Running()) << nginx_->ErrorLog();
    }
    // A context that trusts the given authority only.
    static TlsContext TrustingOnly(const std::string& caFile) {
        // The scope sets the trust environment only while the context is made and undoes it when
        // the function returns. The returned context keeps only what it read during its making.
        txtest::TrustedCaScope trust(caFile, certificates_->EmptyFolder());
        return TlsContext();
    }

    // Static members, defined once below and shared by every test of the suite.
    static std::unique_ptr<TestCertificates> certificates_;
    static std::unique_ptr<txtest::TempDir> site_;
    static std::unique_ptr<txtest::TlsNginx> nginx_;
};

std::unique_ptr<TestCertificates> Tls::certificates_;
std::unique_ptr<txtest::TempDir> Tls::site_;
std::unique_ptr<txtest::TlsNginx> Tls::nginx_;

TEST_F(Tls, GetThroughTlsByNameAndByAddress) {
    TlsContext context = TrustingOnly(certificates_->CaFile());
    ASSERT_TRUE(context.Ready()) << context.Problem();
    // Four connections in all: by name and by address, each for the small and the 3 MiB file. Each
    // uses a fresh connection.
    for (const char* host : {"localhost", "127.0.0.1"}) {
        for (const char* file : {"index.html", "big.bin"}) {
            TcpConnection c;
            // The timeout is in seconds: with SetTimeout(2), TlsProblem reads "no answer within 2
            // seconds".
            c.SetTimeout(5);
            ASSERT_TRUE(c.Open(host, nginx_->Port(Server::Localhost))) << host;
            // The host given to StartTls is what the certificate is checked against, so the
            // Localhost server's certificate has to cover both the name and the address.
            ASSERT_EQ(c.StartTls(context, host), TlsResult::Ok) << host << ": " << c.TlsProblem();
            EXPECT_TRUE(c.UsesTls());
            EXPECT_EQ(c.TlsProblem(), "");
            Response r = Get(c, std::string("/") + file, host);
            EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK") << host << " " << file;
            // Compared with == instead of EXPECT_EQ, so a mismatch in 3 MiB prints only the
            // received size, not the bytes.
            EXPECT_TRUE(r.body == site_->Read(file)) << host << " " << file << ": " << r.body.size() << " bytes";
            EXPECT_FALSE(c.Failed()) << c.TlsProblem();
        }
    }
    // The access log shows that the large request really reached the server.
    EXPECT_NE(nginx_->AccessLog().find("GET /big.bin HTTP/1.1"), std::string::npos);
}

TEST_F(Tls, LinesWaitingInsideTheSessionAreSeenWithoutTheSocket) {
    // The whole small answer comes in one record: after its first line the
    // rest waits decrypted inside OpenSSL while the socket is empty.
    TlsContext context = TrustingOnly(certificates_->CaFile());
    TcpConnection c;
    c.SetTimeout(5);
    ASSERT_TRUE(c.Open("127.0.0.1", nginx_->Port(Server::Localhost)));
    ASSERT_EQ(c.StartTls(context, "127.0.0.1"), TlsResult::Ok) << c.TlsProblem();
    ASSERT_TRUE(c.SendLine("GET /index.html HTTP/1.0"));
    ASSERT_TRUE(c.SendLine(""));
    std::string line;
    // A single socket wait; every later line is expected to come out of the session's own buffer.
    ASSERT_TRUE(c.WaitData(0));
    ASSERT_TRUE(c.ReadLine(line));
    EXPECT_EQ(line, "HTTP/1.1 200 OK");
    EXPECT_TRUE(c.HasData()) << "one look must see the lines buffered in the session";
    // The header lines, each taken without any wait.
    size_t headers = 0;
    while (headers < 20 && c.HasData() && c.ReadLine(line) && !line.empty()) ++headers;
    EXPECT_TRUE(line.empty()) << "the header ends with an empty line";
    EXPECT_GE(headers, 3u);
    std::string body;
    char block[4096];
    uint16_t count = 0;
    while (body.size() < 100 && c.WaitData(0) && c.ReadBlock(block, sizeof block, count)) body.append(block, count);
    EXPECT_EQ(body, "<html><body>secure</body></html>\n");
    // nginx ends an HTTP/1.0 answer with close_notify and a close.
    EXPECT_FALSE(c.WaitData(0));
    // After a proper close_notify, the connection is marked as closed by the peer and also counts
    // as failed. This differs from the cut-off case, where PeerClosed stays false.
    EXPECT_TRUE(c.PeerClosed);
    EXPECT_TRUE(c.Failed());
}

TEST_F(Tls, RefusedCertificatesAndPeersFailTheConnection) {
    struct Case {
        const char* name;
        int port;
        std::string host;
        std::string trusted;  // the authority file the context trusts
        TlsResult result;
        std::string reason;  // OpenSSL's words, or "" for any
    } const cases[] = {
        {"other name", nginx_->Port(Server::OtherName), "localhost", certificates_->CaFile(),
         TlsResult::CertificateRejected, "hostname mismatch"},
        {"other address", nginx_->Port(Server::OtherName), "127.0.0.1", certificates_->CaFile(),
         TlsResult::CertificateRejected, "IP address mismatch"},
        {"expired", nginx_->Port(Server::Expired), "localhost", certificates_->CaFile(),
         TlsResult::CertificateRejected, "certificate has expired"},
        {"unknown authority", nginx_->Port(Server::Localhost), "localhost", certificates_->OtherCaFile(),
         TlsResult::CertificateRejected, "unable to get local issuer certificate"},
        {"no trust store", nginx_->Port(Server::Localhost), "localhost", certificates_->EmptyFolder() + "/none.pem",
         TlsResult::CertificateRejected, "unable to get local issuer certificate"},
        {"plain http port", nginx_->PlainPort(), "localhost", certificates_->CaFile(), TlsResult::HandshakeFailed,
         ""},
        {"no host name", nginx_->Port(Server::Localhost), "", certificates_->CaFile(), TlsResult::SetupFailed,
         "no host name to check the certificate against"},
    };
    // Each row gets its own context, connection and debug log, so one row's state cannot leak into
    // the next.
    for (const Case& row : cases) {
        txtest::TempDir d;
        // The "no trust store" row names a file that does not exist in an empty folder, so the
        // context trusts nothing.
        TlsContext context = TrustingOnly(row.trusted);
        TcpConnection c;
        c.SetTimeout(5);
        c.OpenDebugLog(d / "debug.log");
        ASSERT_TRUE(c.Open("127.0.0.1", row.port)) << row.name;
        EXPECT_EQ(c.StartTls(context, row.host), row.result) << row.name << ": " << c.TlsProblem();
        // An empty reason accepts any non-empty problem text, since the handshake error against
        // the plain HTTP port has no fixed wording.
        if (row.reason.empty()) EXPECT_NE(c.TlsProblem(), "") << row.name;
        else EXPECT_EQ(c.TlsProblem(), row.reason) << row.name;
        // A refused handshake leaves the connection failed and without TLS, and SendLine refuses
        // to send. That is why no request can reach the server, as the last check confirms.
        EXPECT_TRUE(c.Failed()) << row.name;
        EXPECT_FALSE(c.UsesTls()) << row.name;
        EXPECT_FALSE(c.SendLine("GET / HTTP/1.1")) << row.name;
        c.Close();
        std::vector<std::string> log = txtest::LogTexts(d.Read("debug.log"));
        // Certificate rejections and other TLS failures are logged in two forms, both ending with
        // TlsProblem. For the "expired" row the expected line is "E Certificate of localhost not
        // accepted: certificate has expired".
        std::string expected = row.result == TlsResult::CertificateRejected
                                   ? "E Certificate of " + row.host + " not accepted: " + c.TlsProblem()
                                   : "E TLS with " + row.host + " failed: " + c.TlsProblem();
        ASSERT_FALSE(log.empty()) << row.name;
        EXPECT_EQ(log.back(), expected) << row.name;
    }
    EXPECT_EQ(nginx_->AccessLog().find("GET / HTTP"), std::string::npos) << "no request may reach a refused server";
}

// The trust store is read when the context is made, or, when asked, at
// the first connection: the environment of that moment decides.
TEST_F(Tls, TrustStoreIsReadWhenTheContextSays) {
    struct Case {
        const char* name;
        TrustStoreLoading loading;
        TlsResult result;
    };
    const Case cases[] = {
        {"read while made, before the authority is trusted", TrustStoreLoading::Now, TlsResult::CertificateRejected},
        {"read at the first connection, when it is", TrustStoreLoading::AtFirstConnection, TlsResult::Ok},
    };
    for (const Case& row : cases) {
        // An optional, so the context can be made inside the scope below and still be used after
        // that scope ends.
        std::optional<TlsContext> context;
        {
            // While the context is made, the trusted file does not exist, so nothing is trusted.
            // The braces end this scope before the authority becomes trusted.
            txtest::TrustedCaScope nothingTrusted(certificates_->EmptyFolder() + "/none.pem",
                                                  certificates_->EmptyFolder());
            context.emplace(row.loading);
        }
        // Both rows must give a ready context: an empty trust store alone does not stop a context
        // from being made.
        ASSERT_TRUE(context->Ready()) << row.name << ": " << context->Problem();
        txtest::TrustedCaScope trust(certificates_->CaFile(), certificates_->EmptyFolder());
        for (int connection = 0; connection < 2; ++connection) {  // the second reuses what the first read
            TcpConnection c;
            c.SetTimeout(5);
            ASSERT_TRUE(c.Open("127.0.0.1", nginx_->Port(Server::Localhost))) << row.name;
            // With Now, both connections are rejected, because the store read at construction is
            // empty. With AtFirstConnection, the first connection reads the store while the
            // authority is trusted, and the second reuses it, so both give Ok.
            EXPECT_EQ(c.StartTls(*context, "localhost"), row.result) << row.name << ": " << c.TlsProblem();
        }
    }
}

TEST_F(Tls, StartTlsNeedsAnOpenConnectionWithoutTls) {
    TlsContext context = TrustingOnly(certificates_->CaFile());
    TcpConnection c;
    // StartTls on a connection that is not open returns NotConnected without marking the
    // connection failed. The same happens when TLS is already running.
    EXPECT_EQ(c.StartTls(context, "localhost"), TlsResult::NotConnected);
    EXPECT_FALSE(c.Failed());
    ASSERT_TRUE(c.Open("localhost", nginx_->Port(Server::Localhost)));
    ASSERT_EQ(c.StartTls(context, "localhost"), TlsResult::Ok) << c.TlsProblem();
    EXPECT_EQ(c.StartTls(context, "localhost"), TlsResult::NotConnected);
    EXPECT_FALSE(c.Failed());
    c.Close();
    // Close also ends the TLS state.
    EXPECT_FALSE(c.UsesTls());
}

TEST_F(Tls, DebugLogNamesTheTlsVersionAndShowsDecryptedLines) {
    txtest::TempDir d;
    TlsContext context = TrustingOnly(certificates_->CaFile());
    TcpConnection c;
    c.SetTimeout(5);
    c.OpenDebugLog(d / "debug.log");
    ASSERT_TRUE(c.Open("localhost", nginx_->Port(Server::Localhost)));
    ASSERT_EQ(c.StartTls(context, "localhost"), TlsResult::Ok) << c.TlsProblem();
    Response r = Get(c, "/index.html");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    c.Close();
    std::vector<std::string> log = txtest::LogTexts(d.Read("debug.log"));
    ASSERT_GE(log.size(), 9u) << d.Read("debug.log");
    EXPECT_EQ(log[0], "TCP/IP debug log");
    EXPECT_EQ(log[2].rfind("C localhost, ip 127.0.0.1, sdescr=", 0), 0u) << log[2];
    // Accepts TLSv1.2 or TLSv1.3, whichever was negotiated, and any cipher name made of capitals,
    // digits, underscores and hyphens.
    EXPECT_TRUE(std::regex_match(log[3], std::regex(R"(T TLSv1\.[23], cipher [A-Z0-9_-]+)"))) << log[3];
    // Lines sent (S) and received (R) are logged decrypted. "S " is the empty line that ends the
    // request.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 4, log.begin() + 8),
              (std::vector<std::string>{"S GET /index.html HTTP/1.1", "S Host: localhost", "S ", "R HTTP/1.1 200 OK"}));
    EXPECT_EQ(log[8].rfind("R Server: nginx", 0), 0u) << log[8];
}

// The waits whose processor time is measured.
class TlsWait : public Tls {};

// Both waits run for a 2-second timeout. A CPU use under 200 ms shows that the thread slept in the
// wait rather than spinning on a socket that stays readable.
TEST_F(TlsWait, SilentPeersTimeOutWhileTheWaitSleeps) {
    TlsContext context = TrustingOnly(certificates_->CaFile());
    {
        // A peer that takes the client's hello and never answers.
        txtest::ScriptServer silent([](txtest::Peer& p) { p.ReadAll(); });
        TcpConnection c;
        // A 2-second timeout, matching the expected problem text below.
        c.SetTimeout(2);
        ASSERT_TRUE(c.Open("127.0.0.1", silent.Port()));
        long before = CpuMs();
        EXPECT_EQ(c.StartTls(context, "localhost"), TlsResult::TimedOut);
        EXPECT_LT(CpuMs() - before, 200) << "the handshake must sleep, not spin";
        EXPECT_EQ(c.TlsProblem(), "no answer within 2 seconds");
        EXPECT_TRUE(c.Failed());
        c.Close();
    }
    {
        // nginx after the handshake waits for a request; its session tickets
        // make the socket readable with no data for the reader.
        TcpConnection c;
        c.SetTimeout(5);
        ASSERT_TRUE(c.Open("127.0.0.1", nginx_->Port(Server::Localhost)));
        ASSERT_EQ(c.StartTls(context, "127.0.0.1"), TlsResult::Ok) << c.TlsProblem();
        long before = CpuMs();
        // The wait fails once its time is up. It marks the connection failed but does not set
        // PeerClosed, so a timeout is told apart from a close.
        EXPECT_FALSE(c.WaitData(2));
        EXPECT_LT(CpuMs() - before, 200) << "a wait must sleep, not spin";
        EXPECT_TRUE(c.Failed());
        EXPECT_FALSE(c.PeerClosed);
    }
}

TEST_F(Tls, AnAnswerCutOffWithoutTheTlsEndIsAFailureNotAClose) {
    // An attacker or a broken path can end the TCP stream early; only the
    // server's close_notify says the answer is whole.
    txtest::TempDir d;
    TlsContext context = TrustingOnly(certificates_->CaFile());
    int tlsPort = nginx_->Port(Server::Localhost);
    // Of the server's bytes, at most 100000 get through, handshake included, before the cut. The 3
    // MiB file therefore always arrives incomplete.
    txtest::ScriptServer relay([tlsPort](txtest::Peer& p) { RelayCutOff(p, tlsPort, 100000); });
    TcpConnection c;
    c.SetTimeout(5);
    c.OpenDebugLog(d / "debug.log");
    ASSERT_TRUE(c.Open("127.0.0.1", relay.Port()));
    ASSERT_EQ(c.StartTls(context, "localhost"), TlsResult::Ok) << c.TlsProblem();
    Response r = Get(c, "/big.bin");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    // Some body arrives but less than 100000 bytes, since the handshake and headers already took
    // part of the limit.
    EXPECT_GT(r.body.size(), 0u);
    EXPECT_LT(r.body.size(), 100000u);
    EXPECT_TRUE(c.Failed());
    // A plain TCP end without close_notify counts as a failure with its own problem text, and the
    // connection is not marked as closed by the peer.
    EXPECT_FALSE(c.PeerClosed) << "a cut-off answer must not look like the server's close";
    EXPECT_EQ(c.TlsProblem(), "the server closed the connection without ending TLS");
    std::vector<std::string> log = txtest::LogTexts(d.Read("debug.log"));
    ASSERT_FALSE(log.empty());
    // The same problem text is the last line of the debug log.
    EXPECT_EQ(log.back(), "E TLS: the server closed the connection without ending TLS");
}

TEST_F(Tls, LargeWritesGoWholeThroughTls) {
    // A request body far larger than the socket's buffers: writes that wait
    // for room inside OpenSSL must still deliver every byte, once.
    TlsContext context = TrustingOnly(certificates_->CaFile());
    TcpConnection c;
    c.SetTimeout(5);
    ASSERT_TRUE(c.Open("127.0.0.1", nginx_->Port(Server::Localhost)));
    ASSERT_EQ(c.StartTls(context, "localhost"), TlsResult::Ok) << c.TlsProblem();
    // 900000 bytes take about 14 writes of up to 65535 bytes, the largest count WriteBlock accepts
    // as a uint16_t.
    const std::string body = RandomBytes(900000);
    ASSERT_TRUE(c.SendLine("POST /index.html HTTP/1.1"));
    ASSERT_TRUE(c.SendLine("Host: localhost"));
    ASSERT_TRUE(c.SendLine("Content-Length: " + std::to_string(body.size())));
    ASSERT_TRUE(c.SendLine(""));
    size_t sent = 0;
    // WriteBlock reports in n how much it took, which can be less than the chunk, so sent advances
    // by n. The cap of 10000 calls ends a write that keeps taking nothing; the ASSERT_EQ on sent
    // then fails.
    for (int calls = 0; sent < body.size() && calls < 10000; ++calls) {
        uint16_t n = 0;
        size_t chunk = std::min<size_t>(65535, body.size() - sent);
        ASSERT_TRUE(c.WriteBlock(body.data() + sent, static_cast<uint16_t>(chunk), n)) << "at " << sent;
        sent += n;
    }
    ASSERT_EQ(sent, body.size());
    // A second request on the same connection proves nginx took the body
    // exactly: a byte too many or too few would garble it.
    EXPECT_EQ(ReadResponse(c).statusLine, "HTTP/1.1 405 Not Allowed");
    Response r = Get(c, "/index.html");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.body, site_->Read("index.html"));
}
