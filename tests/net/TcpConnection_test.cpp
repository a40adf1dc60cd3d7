/*
 * Tests TcpConnection against ScriptServer peers on the loopback interface. The cases are:
 * splitting lines that arrive in pieces or exceed a capacity, reading before any data, a peer that
 * closes mid-line, a timeout that stays failed and sleeps rather than spins, the debug log's exact
 * text, block reads and writes, the low-level socket helpers, telling connect failures apart, and
 * IPv6. Every Tcp test calls TcpStartup first through the fixture. ReadLines pairs WaitData with
 * ReadLine, and stops at the number of lines expected, so a test does not sit waiting for a
 * timeout after its last line.
 */
#include "net/TcpConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "support/ScriptServer.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::Peer;
using txtest::ScriptServer;

namespace {

class Tcp : public ::testing::Test {
protected:
    // TcpStartup runs before each test, ahead of any connection being opened.
    void SetUp() override { TcpStartup(); }
};

// Collects every line ReadLine returns until it fails or `max` lines came.
std::vector<std::string> ReadLines(TcpConnection& c, size_t max, size_t capacity = 255) {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < max && c.WaitData(0) && c.ReadLine(line, capacity)) lines.push_back(line);
    return lines;
}

long CpuMs() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    // User and system CPU time added, in milliseconds. For example, 1 s of user time and 250000 µs
    // of system time give 1000 + 250 = 1250.
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
}

}  // namespace

TEST_F(Tcp, LineSplittingCases) {
    // With the default capacity of 255, the 300-character line comes back as 255 characters, then
    // the remaining 45.
    const std::string long300(300, 'x');
    struct Case {
        std::vector<std::string> pieces;  // written with a pause between them
        std::vector<std::string> lines;
    } cases[] = {
        {{"abc\r\ndef\r\n"}, {"abc", "def"}},
        {{"abc\r", "\ndef\r\n"}, {"abc", "def"}},
        {{"abc\ndef\r\n"}, {"abc\ndef"}},
        {{"ab", "c\r\n"}, {"abc"}},
        {{long300 + "\r\n"}, {std::string(255, 'x'), std::string(45, 'x')}},
        {{"\r\n", "x\rY\r\n"}, {"", "x", "Y"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each row gets a server of its own. The 150 ms pauses make the pieces arrive separately,
        // which is how the row "abc\r" then "\ndef" checks a CR and LF split across reads. ReadAll
        // keeps the peer open until the client closes.
        ScriptServer server([&](Peer& p) {
            for (const std::string& piece : cases[i].pieces) {
                p.Send(piece);
                p.Pause(150);
            }
            p.ReadAll();
        });
        TcpConnection c;
        c.SetTimeout(3);
        ASSERT_TRUE(c.Open("127.0.0.1", server.Port())) << "row " << i;
        EXPECT_EQ(ReadLines(c, cases[i].lines.size()), cases[i].lines) << "row " << i;
        c.Close();
    }
}

TEST_F(Tcp, SmallCapacityDropsTheRestOfTheLine) {
    ScriptServer server([](Peer& p) {
        p.Send("abcdefgh\r\nnext\r\n");
        p.ReadAll();
    });
    TcpConnection c;
    c.SetTimeout(3);
    ASSERT_TRUE(c.Open("127.0.0.1", server.Port()));
    // With a capacity of 3, "abcdefgh" gives "abc", and the rest of that line is dropped rather
    // than returned as the next line.
    EXPECT_EQ(ReadLines(c, 2, 3), (std::vector<std::string>{"abc", "nex"}));
}

TEST_F(Tcp, ReadLineBeforeAnyDataLeavesTheConnectionUsable) {
    ScriptServer server([](Peer& p) {
        p.ReadUntil("go\r\n");
        p.Send("late\r\n");
        p.ReadAll();
    });
    TcpConnection c;
    c.SetTimeout(3);
    ASSERT_TRUE(c.Open("127.0.0.1", server.Port()));
    std::string line = "untouched";
    // With nothing received yet, ReadLine fails without touching line and without marking the
    // connection failed.
    EXPECT_FALSE(c.ReadLine(line));
    EXPECT_EQ(line, "untouched");
    EXPECT_FALSE(c.Failed());
    ASSERT_TRUE(c.SendLine("go"));
    EXPECT_EQ(ReadLines(c, 1), std::vector<std::string>{"late"});
}

TEST_F(Tcp, PeerClosingMidLineEndsTheReadAtOnce) {
    ScriptServer server([](Peer& p) { p.Send("no line end"); });
    TcpConnection c;
    c.SetTimeout(3);
    ASSERT_TRUE(c.Open("127.0.0.1", server.Port()));
    // Join waits until the peer has sent its bytes and closed, so both are pending before the
    // client reads.
    server.Join();
    std::string line;
    ASSERT_TRUE(c.WaitData(0));
    // A partial line with no line end is not returned once the peer has closed. The connection is
    // then failed, and no further data is reported.
    EXPECT_FALSE(c.ReadLine(line));
    EXPECT_TRUE(c.Failed());
    EXPECT_FALSE(c.WaitData(0));
}

TEST_F(Tcp, TimeOutFailsForGoodAndSleeps) {
    ScriptServer server([](Peer& p) { p.ReadAll(); });
    TcpConnection c;
    c.SetTimeout(3);
    ASSERT_TRUE(c.Open("127.0.0.1", server.Port()));
    long before = CpuMs();
    // The peer never sends, so this wait times out after 2 s. It must use under 200 ms of CPU
    // while it does.
    EXPECT_FALSE(c.WaitData(2));
    EXPECT_LT(CpuMs() - before, 200) << "a wait must sleep, not spin";
    EXPECT_TRUE(c.Failed());
    // Once a timeout has failed the connection, it stays failed: sends and reads refuse, and even
    // Close followed by Open does not reset it.
    EXPECT_FALSE(c.SendLine("x"));
    EXPECT_FALSE(c.HasData());
    c.Close();
    (void)c.Open("127.0.0.1", server.Port());
    EXPECT_TRUE(c.Failed());  // a new Open does not bring it back
    c.Close();
}

TEST_F(Tcp, OpenByNameRefusedAndUnknownHostsWithTheDebugLog) {
    txtest::TempDir d;
    ScriptServer server([](Peer& p) {
        EXPECT_EQ(p.ReadUntil("\r\n"), "hello\r\n");
        EXPECT_EQ(p.ReadUntil("\r\n"), "PASS secret\r\n");
        EXPECT_EQ(p.ReadUntil("\r\n\r\n"), "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        p.Send("hi there\r\n");
        p.ReadAll();
    });
    TcpConnection c;
    c.SetTimeout(3);
    c.OpenDebugLog(d.Path() + "\\debug.log");
    ASSERT_TRUE(c.Open("localhost", server.Port()));
    ASSERT_TRUE(c.SendLine("hello"));
    // The hidden value is logged as four asterisks, although "secret" has six characters, so the
    // log does not reveal the value's length either.
    ASSERT_TRUE(c.SendLineHidden("PASS", "secret"));
    // The peer reads all three lines with one ReadUntil up to the blank line.
    ASSERT_TRUE(c.SendLines({"GET / HTTP/1.1", "Host: h", ""}));  // one piece, each line logged
    EXPECT_EQ(ReadLines(c, 1), std::vector<std::string>{"hi there"});
    c.Close();
    int closed = txtest::ClosedPort();
    EXPECT_FALSE(c.Open("127.0.0.1", closed));
    // A dotted quad with 256 in it and a name with spaces both fail to resolve. Port 70000, above
    // 65535, is logged as an unlocatable 127.0.0.1.
    for (const char* bad : {"256.0.0.1", "no such host"}) EXPECT_FALSE(c.Open(bad, 80)) << bad;
    EXPECT_FALSE(c.Open("127.0.0.1", 70000));
    std::string log = d.Read("debug.log");
    std::string stamp = R"(\d\d-\d\d-\d\d \d\d:\d\d:\d\d  )";
    // The log begins with a newline, and every line carries a timestamp. C lines record
    // connections, naming the host only when it was opened by name. S, R and E lines record what
    // was sent, what was received and the errors.
    std::regex expected("\n" + stamp + "TCP/IP debug log\n" + stamp + "-{60}\n" + stamp +
                        "C localhost, ip 127\\.0\\.0\\.1, sdescr=\\d+\n" + stamp + "S hello\n" + stamp +
                        "S PASS \\*\\*\\*\\*\n" + stamp + "S GET / HTTP/1\\.1\n" + stamp +
                        "S Host: h\n" + stamp + "S \n" + stamp + "R hi there\n" + stamp +
                        "C ip 127\\.0\\.0\\.1, sdescr=\\d+\n" + stamp + "E Unable to connect to host, rc=-1 \\(connection refused\\)\n" + stamp +
                        "E Unable to locate host 256\\.0\\.0\\.1\n" + stamp +
                        "E Unable to locate host no such host\n" + stamp +
                        "E Unable to locate host 127\\.0\\.0\\.1\n");
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(Tcp, BlocksInAndOut) {
    // 200000 bytes is more than one uint16_t-sized block can carry, so it needs several WriteBlock
    // calls.
    std::string big(200000, 'b');
    ScriptServer server([&](Peer& p) {
        p.Send("12345");
        // The end marker is "bEND", the last 'b' of the body followed by END, so the received size
        // is the body plus 3.
        std::string got = p.ReadUntil(std::string(1, 'b') + "END");
        EXPECT_EQ(got.size(), big.size() + 3);
        p.Close();
    });
    TcpConnection c;
    c.SetTimeout(3);
    ASSERT_TRUE(c.Open("127.0.0.1", server.Port()));
    ASSERT_TRUE(c.WaitData(0));
    char buf[3];
    uint16_t count = 0;
    ASSERT_TRUE(c.ReadBlock(buf, 3, count));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::string(buf, 3), "123");
    ASSERT_TRUE(c.ReadBlock(buf, 3, count));
    EXPECT_EQ(std::string(buf, count), "45");
    // A block read that finds nothing waiting returns false, but this does not count as a failure.
    EXPECT_FALSE(c.ReadBlock(buf, 3, count));  // nothing more has arrived
    EXPECT_FALSE(c.Failed());
    // Writes may be partial: the count says how much went.
    size_t sent = 0;
    while (sent < big.size()) {
        uint16_t n = 0;
        // Chunks are kept at 60000 bytes or fewer so their size fits the uint16_t length.
        size_t chunk = std::min<size_t>(60000, big.size() - sent);
        ASSERT_TRUE(c.WriteBlock(big.data() + sent, static_cast<uint16_t>(chunk), n));
        sent += n;
    }
    ASSERT_TRUE(c.SendString("END"));
    server.Join();
    // After the peer has gone, a failed block write leaves the state alone.
    uint16_t n = 7;
    bool any = false;
    // The first writes after the peer has gone can still succeed into the socket buffer, so up to
    // 50 attempts are made before a failure is expected.
    for (int i = 0; i < 50 && !any; ++i) any = !c.WriteBlock("x", 1, n);
    EXPECT_TRUE(any);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(c.Failed());
}

TEST(Socket, Basics) {
    // 80 is 0x0050; swapping its bytes gives 0x5000, which is 20480.
    EXPECT_EQ(SockSwap16(80), 20480);
    EXPECT_EQ(SockAvailable(-1), 0);
    std::vector<IpAddress> addresses;
    // An empty host name is reported as no such host and adds no addresses.
    EXPECT_EQ(SockResolveAll("", addresses), ConnectFailure::NoSuchHost);
    EXPECT_TRUE(addresses.empty());
    EXPECT_EQ(SockResolveAll("localhost", addresses), ConnectFailure::None);
    EXPECT_FALSE(addresses.empty());
}

// Why a connection failed, told apart: refused, no such host (a dotted quad
// with a part above 255 needs no look-up), timed out (a listener whose
// queue is full answers nothing).
TEST_F(Tcp, ConnectFailuresAreToldApart) {
    TcpConnection c;
    // The one-second timeout bounds how long the timed-out case below takes.
    c.SetTimeout(1);
    EXPECT_FALSE(c.Open("127.0.0.1", txtest::ClosedPort()));
    EXPECT_EQ(c.LastConnectFailure(), ConnectFailure::Refused);
    EXPECT_EQ(c.ConnectProblem(), "connection refused");
    EXPECT_FALSE(c.Open("256.0.0.1", 80));
    EXPECT_EQ(c.LastConnectFailure(), ConnectFailure::NoSuchHost);
    EXPECT_EQ(c.ConnectProblem(), "no such host");

    // The address is zeroed, so bind picks a free port, which getsockname then reads back.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    socklen_t len = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    int port = ntohs(sa.sin_port);
    std::vector<int> fillers;
    // Eight non-blocking connects fill the listener's queue, which has a backlog of 0. The next
    // Open then gets no answer and times out.
    for (int i = 0; i < 8; ++i) {
        int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(f);
    }
    EXPECT_FALSE(c.Open("127.0.0.1", port));
    EXPECT_EQ(c.LastConnectFailure(), ConnectFailure::TimedOut);
    EXPECT_EQ(c.ConnectProblem(), "timed out");
    for (int f : fillers) close(f);
    close(listener);
}

// IPv6 addresses as they stand and in brackets; the peer is told as IPv6.
TEST_F(Tcp, ConnectsToTheIpv6Loopback) {
    int listener = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_loopback;
    // Where the IPv6 loopback cannot be bound, the test is skipped rather than failed.
    if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(listener);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof sa;
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    int port = ntohs(sa.sin6_port);
    for (const char* host : {"::1", "[::1]"}) {
        TcpConnection c;
        c.SetTimeout(2);
        ASSERT_TRUE(c.Open(host, port)) << host << " " << c.ConnectProblem();
        std::optional<SocketAddress> peer = c.PeerAddress();
        ASSERT_TRUE(peer.has_value());
        EXPECT_TRUE(peer->ip.v6);
        EXPECT_EQ(peer->ip.Text(), "::1");
        EXPECT_EQ(peer->Text(), "[::1]:" + std::to_string(port));
        // Each connection is accepted in turn, so the backlog of 4 does not fill over the loop.
        int accepted = accept(listener, nullptr, nullptr);
        EXPECT_GE(accepted, 0);
        if (accepted >= 0) close(accepted);
    }
    close(listener);
    // "::g" has a letter that is not hex and IPv4 text is not IPv6, so both are rejected, while
    // the bracketed form is accepted.
    EXPECT_FALSE(ParseIpv6Address("::g").has_value());
    EXPECT_FALSE(ParseIpv6Address("127.0.0.1").has_value());
    EXPECT_TRUE(ParseIpv6Address("[2001:db8::7]").has_value());
}
