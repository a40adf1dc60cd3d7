/*
 * Tests the HTTP client from end to end. It decodes names alone, fetches from a real nginx serving
 * a temporary folder, and fetches from scripted servers that send chosen bytes, pauses and closes.
 * Each fetch goes through RecordingClient, whose callbacks turn events into short words and keep
 * the progress and received counts, together with a BodyPlacement that decides where a body goes.
 * The tests then compare the outcome's result, header and local file with what the server sent.
 * Later tests keep one connection open across fetches and count "status0" events to see whether
 * the client opened a new one, and the last test covers target folders, read-only files and
 * ".part" files left behind.
 */
#include "http/HttpClient.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "common/DosTime.h"
#include "http/HttpDate.h"
#include "common/FileHelpers.h"
#include "support/BodyPlacements.h"
#include "support/ChildRun.h"
#include "support/Nginx.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"
#include "support/Text.h"

using namespace tx;
using txtest::Peer;
using txtest::ScriptServer;
using txtest::TempDir;

namespace {

// Records the events as short words.
// Waits at most 2 s for the scripted servers.
class RecordingClient : public HttpClient {
public:
    // Sets the time-out before any Fetch, so KeepingClient gets the same limit. A debug log path,
    // when given, is passed on to HttpClient unchanged.
    explicit RecordingClient(std::string_view debugLog = {}) : HttpClient(debugLog) { SetTimeout(2); }
    // One word per callback, in call order. FetchWith copies the whole list, so a client used
    // again without clearing it also shows the events of its earlier fetches.
    std::vector<std::string> events;
    std::vector<double> percents;
    std::vector<int64_t> received;

protected:
    // The event is cast to its integer, so the words read "status" followed by that number, such
    // as "status0".
    void OnStatus(HttpEvent e) override { events.push_back("status" + std::to_string(static_cast<int>(e))); }
    // File events add the header's LocalName after a space, such as "file9 page.html", so a test
    // can tell which body the event concerns.
    void OnFileEvent(HttpEvent e, const HttpHeader& h) override {
        events.push_back("file" + std::to_string(static_cast<int>(e)) + " " + h.LocalName);
    }
    // Every value is kept as given. A body whose size was never known leaves this list empty.
    void OnProgress(double p) override { percents.push_back(p); }
    void OnReceived(int64_t b) override { received.push_back(b); }
};

// Places each body in folder under the name messages know it by.
BodyPlacement PlaceIn(const std::string& folder) { return txtest::PlaceNamedBelow(folder); }

struct Fetched {
    FetchOutcome outcome;
    std::vector<std::string> events;
};

// Runs one Fetch and then ReportInterruption before copying the events, so anything
// ReportInterruption reports lands at the end of the same list, after the fetch's own events.
Fetched FetchWith(RecordingClient& c, const std::string& url, const std::string& folder, uint16_t port,
                  bool ifMod = false) {
    Fetched f;
    // ifMod goes to Fetch as its third argument, and a new placement is built for every fetch.
    f.outcome = c.Fetch(url, port, ifMod, PlaceIn(folder));
    c.ReportInterruption();
    f.events = c.events;
    return f;
}

Fetched FetchOnce(const std::string& url, const std::string& folder, uint16_t port, bool ifMod = false,
                  const std::string& proxy = "") {
    // A new client for each call, so no kept connection and no earlier events carry over. An empty
    // proxy means the client connects straight to the server.
    RecordingClient c;
    c.Proxy = proxy;
    return FetchWith(c, url, folder, port, ifMod);
}

// Scripted servers that stall: every client waits at most 2 s.
class HttpTimeout : public ::testing::Test {};

}  // namespace

TEST(HttpUrl, DecodeNameTable) {
    // Escapes that are not well formed, such as "%zz", a lone "%2" or a trailing "%", stay as
    // written. Escapes for "/" and "\\" stay encoded whatever the case of their hex digits, and a
    // raw backslash or control byte is itself encoded, as "%5C" or "%0D".
    struct Case { const char* in, *out; } cases[] = {
        {"a%20b.html", "a b.html"}, {"%4a%4A", "JJ"},      {"100%", "100%"},
        {"%zz%41", "%zzA"},         {"%2", "%2"},         {"a%2Fb", "a%2Fb"},    {"a%5cb", "a%5cb"},
        {"%00x", "%00x"},           {"plain", "plain"},
        // Decoded once: a "%" that decoding gives is a "%" of the name.
        {"%2541", "%41"}, {"%252e%252e", "%2e%2e"}, {"%25252e", "%252e"},
        // No name is "." or "..", and none holds a separator.
        {"%2e%2E", "%2e%2E"}, {"%2e", "%2e"}, {".%2e", ".%2e"}, {"%2e.", "%2e."}, {"%2e%2e%2e", "..."},
        {"..", "%2E%2E"}, {".", "%2E"}, {"..%2f", "..%2f"}, {"a\\b", "a%5Cb"}, {"..\\..", "..%5C.."},
        // Control bytes stay encoded: no stored name holds a line end, an escape or a bell.
        {"a%0D%0Ab.html", "a%0D%0Ab.html"}, {"%1b[31m", "%1b[31m"}, {"%07%7F%7f", "%07%7F%7f"},
        {"%250D", "%0D"}, {"%1F%20", "%1F "}, {"a\x01" "b", "a%01b"}, {"a\rb", "a%0Db"},
    };
    for (const Case& c : cases) EXPECT_EQ(HttpClient::DecodeName(c.in), c.out) << c.in;
}

// nginx serves a temporary folder. Each fetch stores its body by name in a second folder, and the
// access log must list exactly the requests made.
TEST(HttpNginx, PagesRootBinaryFilesAndTheirTimes) {
    TempDir site, local;
    site.Write("index.html", "<html>root</html>");
    site.Write("docs/page.html", "<p>page</p>");
    std::string binary(10000, '\0');
    // The bytes run as i*7 modulo 256. Bytes 2047, 4095 and the last byte are then set to 26
    // (Ctrl-Z), and the stored file is compared whole, so every one of these bytes must arrive
    // unchanged.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7) & 0xFF);
    binary[2047] = 26;
    binary[4095] = 26;
    binary[9999] = 26;
    site.Write("bin/data.bin", binary);
    txtest::Nginx nginx(site.Path());
    ASSERT_TRUE(nginx.Running()) << nginx.ErrorLog();
    const std::string loc = local.Path();

    Fetched page = FetchOnce("http://127.0.0.1/docs/page.html", loc, nginx.Port());
    EXPECT_EQ(page.outcome.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("page.html"), "<p>page</p>");
    // The header's ContentType is compared in the upper-case form the client keeps.
    EXPECT_EQ(page.outcome.header.ContentType, "TEXT/HTML");
    EXPECT_EQ(page.events, (std::vector<std::string>{"status0", "status1", "status5", "file3 page.html",
                                                     "file9 page.html"}));
    // The server's Last-Modified must be nonzero and must equal the stored file's date, both in
    // the form GetFileDate returns.
    EXPECT_NE(page.outcome.header.LastModified, 0u);
    EXPECT_EQ(GetFileDate(local / "page.html"), page.outcome.header.LastModified);

    // A bare host with no scheme and no path is requested as "/" and stored as index.html, as the
    // second access-log line shows.
    EXPECT_EQ(FetchOnce("127.0.0.1", loc, nginx.Port()).outcome.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("index.html"), "<html>root</html>");

    Fetched bin = FetchOnce("http://127.0.0.1/bin/data.bin", loc, nginx.Port());
    EXPECT_EQ(bin.outcome.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("data.bin"), binary);
    EXPECT_EQ(nginx.AccessLog(), "GET /docs/page.html HTTP/1.1\nGET / HTTP/1.1\nGET /bin/data.bin HTTP/1.1\n");
}

TEST(HttpNginx, IfModSkipsCurrentFilesAndFetchesChangedOnes) {
    TempDir site, local;
    site.Write("a.html", "one");
    txtest::Nginx nginx(site.Path());
    ASSERT_TRUE(nginx.Running());
    const std::string loc = local.Path();
    // The first fetch with ifMod stores and dates the file. The second, with that file already
    // present, ends Unmodified and leaves it as it was.
    ASSERT_EQ(FetchOnce("http://127.0.0.1/a.html", loc, nginx.Port(), true).outcome.result, FetchResult::Stored);
    Fetched again = FetchOnce("http://127.0.0.1/a.html", loc, nginx.Port(), true);
    EXPECT_EQ(again.outcome.result, FetchResult::Unmodified);
    EXPECT_EQ(again.events.back(), "file8 a.html");
    site.Write("a.html", "two!");
    // Sets the site file's time an hour ahead. Without this, the new copy could fall within the
    // same whole second as the stored date, and HTTP dates carry no finer time than a second.
    std::filesystem::last_write_time(site / "a.html",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    Fetched changed = FetchOnce("http://127.0.0.1/a.html", loc, nginx.Port(), true);
    EXPECT_EQ(changed.outcome.result, FetchResult::Stored);
    EXPECT_EQ(changed.events.back(), "file9 a.html");
    EXPECT_EQ(local.Read("a.html"), "two!");
}

TEST(HttpNginx, NotFoundAndDirectoryRedirect) {
    TempDir site, local;
    site.Write("dir/index.html", "in dir");
    txtest::Nginx nginx(site.Path());
    ASSERT_TRUE(nginx.Running());
    const std::string loc = local.Path();
    Fetched missing = FetchOnce("http://127.0.0.1/nothere.html", loc, nginx.Port());
    // A 404 returns NotFound with its status in the header, and the body of the error page is not
    // stored under the name.
    EXPECT_EQ(missing.outcome.result, FetchResult::NotFound);
    EXPECT_EQ(missing.outcome.header.Status, 404);
    EXPECT_EQ(missing.events.back(), "file4 nothere.html");
    EXPECT_FALSE(local.Exists("nothere.html"));

    // A folder named without its final "/" is redirected to it; the page
    // arrives from the folder's URL, and this placement puts it in a subfolder.
    RecordingClient c;
    // This placement puts the body in the "dir" subfolder of the local folder.
    FetchOutcome dir = c.Fetch("http://127.0.0.1/dir", nginx.Port(), false, PlaceIn(loc + "/dir"));
    EXPECT_EQ(dir.result, FetchResult::Stored);
    EXPECT_EQ(dir.finalUrl.ToString(), "http://127.0.0.1/dir/");
    // The final URL ends in "/", but the stored name is "dir.html".
    EXPECT_EQ(dir.localFile, "dir.html");
    EXPECT_EQ(local.Read("dir/dir.html"), "in dir");
    // The server as messages name it: with the port the fetch was given, not the scheme's.
    EXPECT_EQ(c.UrlPrefix, "http://127.0.0.1:" + std::to_string(nginx.Port()));
    // Three requests: the missing page, then "/dir" and its redirect "/dir/", with nothing more.
    EXPECT_EQ(nginx.AccessLog(), "GET /nothere.html HTTP/1.1\nGET /dir HTTP/1.1\nGET /dir/ HTTP/1.1\n");
}

TEST_F(HttpTimeout, ChunkedBodyIsDecoded) {
    int port = 0;
    ScriptServer server([&port](Peer& p) {
        std::string req = p.ReadUntil("\r\n\r\n");
        // The Host line names the port a virtual host needs.
        EXPECT_EQ(req, "GET /c.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nConnection: close\r\n\r\n");
        // A Content-Length of 999 comes along with the chunked coding. The stored body is 12
        // bytes, so the chunk framing decides where the body ends, not this length.
        p.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 999\r\n\r\n");
        p.Send("5;ext=1\r\nhello\r\n");
        // The pause splits the body across two reads, so the second chunk arrives on its own.
        p.Pause(100);
        p.Send("7\r\n, world\r\n0\r\nX-Trailer: 1\r\n\r\n");
        p.ReadAll();  // the server keeps the connection open: the last chunk ends the body
    });
    // Set before the fetch, so the script sees the real port when it checks the Host line.
    port = server.Port();
    TempDir local;
    Fetched f = FetchOnce("http://127.0.0.1/c.txt", local.Path(), server.Port());
    EXPECT_EQ(f.outcome.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("c.txt"), "hello, world");
    // ReceivedBytes counts the payload after decoding ("hello, world", 12 bytes), not the chunk
    // sizes and line ends sent.
    EXPECT_EQ(f.outcome.header.ReceivedBytes, 12);
}

TEST_F(HttpTimeout, TheDebugLogShowsEveryHeaderLineReceived) {
    // The header comes in pieces that cut lines and line ends apart, after
    // an interim response; the body is not a line of the log.
    const std::string longValue(300, 'v');
    ScriptServer server([&](Peer& p) {
        p.ReadUntil("\r\n\r\n");
        // An interim 100 answer comes first. The real status line is then cut between its CR and
        // its LF.
        p.Send("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r");
        p.Pause(50);
        p.Send("\nContent-Le");
        p.Pause(50);
        // "Content-Length" is split in the middle of its name and ended by a bare LF. X-Long
        // carries a 300-character value.
        p.Send("ngth: 5\nX-Long: " + longValue + "\r\n\r\nhello");
        p.ReadAll();
    });
    TempDir local;
    RecordingClient c(local / "debug.log");
    Fetched f = FetchWith(c, "http://127.0.0.1/h.txt", local.Path(), server.Port());
    EXPECT_EQ(f.outcome.result, FetchResult::Stored);
    std::vector<std::string> received;
    // Only log lines that begin with "R" count, since the body is not among them.
    for (const std::string& line : txtest::LogTexts(local.Read("debug.log")))
        if (line.rfind("R", 0) == 0) received.push_back(line);
    // Each header line appears whole however the pieces cut it, with its line end removed whatever
    // its form, and each empty line appears as "R ". The long value is logged as its first 244
    // characters.
    EXPECT_EQ(received, (std::vector<std::string>{"R HTTP/1.1 100 Continue", "R ", "R HTTP/1.1 200 OK",
                                                  "R Content-Length: 5", "R X-Long: " + longValue.substr(0, 244), "R "}));
}

TEST_F(HttpTimeout, BodyWithoutLengthEndsWhenTheServerCloses) {
    ScriptServer server([](Peer& p) {
        p.ReadUntil("\r\n\r\n");
        // An HTTP/1.0 answer with no Content-Length, so only the server's close after "second"
        // ends the body.
        p.Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nfirst ");
        p.Pause(200);
        p.Send("second");
    });
    TempDir local;
    RecordingClient c;
    Fetched f = FetchWith(c, "http://127.0.0.1/x.txt", local.Path(), server.Port());
    EXPECT_EQ(f.outcome.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("x.txt"), "first second");
    // The last received report is -1, and no percent is ever reported, since the header gave no
    // size.
    EXPECT_EQ(c.received.back(), -1);
    EXPECT_TRUE(c.percents.empty());
    EXPECT_EQ(f.events.back(), "file9 x.txt");  // done, and no "Connection interrupted" after it
}

TEST_F(HttpTimeout, BodyStoppingShortIsIncompleteAndKeepsNoServerTime) {
    for (bool closeEarly : {true, false}) {
        ScriptServer server([closeEarly](Peer& p) {
            p.ReadUntil("\r\n\r\n");
            // The header promises 100 bytes, but only the 9 bytes of "only part" ever come.
            p.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
            p.Send("only part");
            // The close case ends the connection at once. The other stays silent past the client's
            // time-out.
            if (!closeEarly) p.Pause(3500);  // longer than the lowered time-out
        });
        TempDir local;
        Fetched f = FetchOnce("http://127.0.0.1/p.bin", local.Path(), server.Port());
        EXPECT_EQ(f.outcome.result, FetchResult::Failed) << closeEarly;
        EXPECT_FALSE(local.Exists("p.bin")) << closeEarly;  // a partial body is never kept under the name
        // A close is an incomplete body, a silent server a time-out.
        std::string event = closeEarly ? "file6 p.bin" : "file12 p.bin";
        EXPECT_NE(std::find(f.events.begin(), f.events.end(), event), f.events.end()) << closeEarly;
        // No file under the name carries the server's Last-Modified date.
        EXPECT_NE(GetFileDate(local / "p.bin"), f.outcome.header.LastModified) << closeEarly;
        EXPECT_EQ(f.events.back(), "status10") << closeEarly;  // the connection was interrupted
    }
}

TEST_F(HttpTimeout, EmptyFileWithContentLengthZeroIsStored) {
    ScriptServer server([](Peer& p) {
        p.ReadUntil("\r\n\r\n");
        // A zero Content-Length with the connection left open: the body is complete at once, and
        // an empty file must still be created.
        p.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        p.ReadAll();
    });
    TempDir local;
    Fetched f = FetchOnce("http://127.0.0.1/empty.txt", local.Path(), server.Port());
    EXPECT_EQ(f.outcome.result, FetchResult::Stored);
    EXPECT_TRUE(local.Exists("empty.txt"));
}

TEST_F(HttpTimeout, ProxyGetsTheFullUrlAndTheTargetHost) {
    ScriptServer proxy([](Peer& p) {
        // The proxy gets an absolute URL, with the space sent as "%20" and the query kept, and a
        // Host line that names the target rather than the proxy.
        EXPECT_EQ(p.ReadUntil("\r\n\r\n"),
                  "GET http://target.example/dir/a%20b.html?q=1 HTTP/1.1\r\nHost: target.example\r\n"
                  "Connection: close\r\n\r\n");
        p.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    TempDir local;
    // Port 80 belongs to the target, which is never contacted. Only the proxy's address is
    // dialled.
    Fetched f = FetchOnce("http://target.example/dir/a b.html?q=1", local.Path(), 80,
                      false, "127.0.0.1:" + std::to_string(proxy.Port()));
    EXPECT_EQ(f.outcome.result, FetchResult::Stored);
    // The stored name is the decoded last path segment, without its query.
    EXPECT_EQ(local.Read("a b.html"), "ok");
}

TEST(HttpClient, ExcludedAndUnsafeUrlsSendNothing) {
    int port = txtest::ClosedPort();  // any attempt to connect would show as status2
    TempDir local;
    RecordingClient c;
    // The pattern is written in upper case, yet it excludes "big.zip".
    ASSERT_TRUE(c.ExcludeList.Add("*.ZIP"));
    Fetched ex = FetchWith(c, "http://127.0.0.1/files/big.zip", local.Path(), static_cast<uint16_t>(port));
    EXPECT_EQ(ex.outcome.result, FetchResult::Excluded);
    EXPECT_EQ(ex.events, std::vector<std::string>{"file11 big.zip"});
    // A URL carrying CR LF is refused before any connection, so no extra header line can reach a
    // server.
    Fetched bad = FetchOnce("http://127.0.0.1/a\r\nX-Injected: 1", local.Path(), static_cast<uint16_t>(port));
    EXPECT_EQ(bad.outcome.result, FetchResult::Failed);
    ASSERT_EQ(bad.events.size(), 1u);  // no connection attempt: only the failure
    EXPECT_EQ(bad.events[0].substr(0, 7), "file13 ");
}

// A URL's dot segments ("%2e" too) and backslashes climb nothing, and a
// name that would decode to one keeps its encoded spelling: every body is
// stored inside the folder.
TEST_F(HttpTimeout, NamesThatWouldLeaveTheLocationStayInsideIt) {
    ScriptServer server([](Peer& p) {
        p.ReadUntil("\r\n\r\n");
        p.Send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx");
    }, 4);
    TempDir local;
    std::filesystem::create_directory(local / "loc");
    // "%2e%2e" climbs nothing and names the root, stored as index.html. "..\\" is dropped, leaving
    // "evil". "%252e%252e" is decoded once, to "%2e%2e". "..%2F..%2Fup" keeps its encoded slashes
    // in a single name.
    struct Case { const char* url, *name; } cases[] = {
        {"http://127.0.0.1/%2e%2e", "index.html"},
        {"http://127.0.0.1/..\\evil", "evil"},
        {"http://127.0.0.1/%252e%252e", "%2e%2e"},
        {"http://127.0.0.1/..%2F..%2Fup", "..%2F..%2Fup"},
    };
    for (const Case& c : cases) {
        Fetched f = FetchOnce(c.url, local.Path() + "/loc", server.Port());
        EXPECT_EQ(f.outcome.result, FetchResult::Stored) << c.url;
        EXPECT_EQ(f.outcome.localFile, c.name) << c.url;
        EXPECT_EQ(local.Read(std::string("loc/") + c.name), "x") << c.url;
    }
    std::vector<std::string> names;
    // The temporary folder holds only "loc", so nothing was written beside it or above it.
    for (const auto& e : std::filesystem::directory_iterator(local.Path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"loc"});
}

TEST_F(HttpTimeout, AHeaderWithoutEndIsNoAnswer) {
    ScriptServer server([](Peer& p) {
        p.ReadUntil("\r\n\r\n");
        p.Send("HTTP/1.1 200 OK\r\n");
        // 1500 filler lines with no blank line to end the header. The server then keeps the
        // connection open, so nothing but the header itself can end the fetch.
        for (int i = 0; i < 1500; ++i) p.Send("X-Filler: " + std::to_string(i) + "\r\n");
        p.ReadAll();
    });
    TempDir local;
    Fetched f = FetchOnce("http://127.0.0.1/h.txt", local.Path(), server.Port());
    EXPECT_EQ(f.outcome.result, FetchResult::Failed);
    EXPECT_EQ(f.events.back(), "file13 h.txt");
    EXPECT_FALSE(local.Exists("h.txt"));
}

// ---- One connection kept open across the fetches of a client ----

namespace {

// Reads one request and answers it; returns the request as received.
std::string AnswerOne(Peer& p, const std::string& response) {
    // Reads up to the blank line that ends a request header, answers, and returns the request
    // read.
    std::string request = p.ReadUntil("\r\n\r\n");
    p.Send(response);
    return request;
}

const std::string kSecondAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";

// A client that keeps its connection; each fetch's events apart.
class KeepingClient : public RecordingClient {
public:
    // The connection outlives each fetch, so a second fetch to the same server can use it.
    KeepingClient() { KeepConnectionsOpen(true); }
    Fetched Next(const std::string& url, const std::string& folder, int port) {
        // Cleared before each fetch, so every Fetched holds only its own events.
        events.clear();
        return FetchWith(*this, url, folder, static_cast<uint16_t>(port));
    }
};

// How often a fetch opened a connection.
size_t Connections(const Fetched& f) { return static_cast<size_t>(std::count(f.events.begin(), f.events.end(), "status0")); }

// The exact request a keeping client sends, marked "keep-alive" where a one-off client sends
// "Connection: close".
std::string Request(const std::string& path, int port) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: keep-alive\r\n\r\n";
}

}  // namespace

TEST_F(HttpTimeout, TheNextRequestGoesOnTheSameConnection) {
    struct Case {
        const char* name;
        std::string first;
        FetchResult result;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst", FetchResult::Stored},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n0\r\n\r\n", FetchResult::Stored},
        {"not found, its page read past", "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone", FetchResult::NotFound},
        {"not found, chunked", "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n4\r\ngone\r\n0\r\n\r\n",
         FetchResult::NotFound},
    };
    for (const Case& row : cases) {
        std::vector<std::string> requests;
        ScriptServer server([&](Peer& p) {
            requests.push_back(AnswerOne(p, row.first));
            requests.push_back(AnswerOne(p, kSecondAnswer));
            // What arrives before the client closes. It is expected empty: nothing is sent after
            // the second request.
            requests.push_back(p.ReadAll());  // nothing more, until the client closes
        });
        TempDir local;
        {
            KeepingClient c;
            Fetched first = c.Next("http://127.0.0.1/a.txt", local.Path(), server.Port());
            EXPECT_EQ(first.outcome.result, row.result) << row.name;
            Fetched second = c.Next("http://127.0.0.1/b.txt", local.Path(), server.Port());
            EXPECT_EQ(second.outcome.result, FetchResult::Stored) << row.name;
            // No "status0" in the second fetch, so it went out on the connection the first fetch
            // left open. In the 404 rows, this works only because the error page's body was read
            // through.
            EXPECT_EQ(Connections(second), 0u) << row.name;
        }
        // Joined after the client's scope has ended, since the client's end closes the connection
        // that ReadAll is waiting on.
        server.Join();
        ASSERT_EQ(requests.size(), 3u) << row.name;
        EXPECT_EQ(requests[0], Request("/a.txt", server.Port())) << row.name;
        EXPECT_EQ(requests[1], Request("/b.txt", server.Port())) << row.name;  // on the first connection
        EXPECT_EQ(requests[2], "") << row.name;
        EXPECT_EQ(local.Read("b.txt"), "second") << row.name;
    }
}

// With a limit on bodies, only a body's first bytes are stored, and that
// is the whole of it; the rest is never read, so the connection, in the
// middle of the body, is closed: the next request goes on a new one.
TEST_F(HttpTimeout, ABodyIsStoredUpToTheLimitAndItsConnectionClosed) {
    struct Case {
        const char* name;
        std::string answer;
        std::string stored;
        bool cut;
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n0123456789abcdefghij", "0123456789", true},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n6\r\n6789ab\r\n0\r\n\r\n",
         "0123456789", true},
        {"no length, endless", "HTTP/1.1 200 OK\r\n\r\n" + std::string(200000, 'e'), std::string(10, 'e'), true},
        {"the limit exactly", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", "0123456789", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> requests;
        ScriptServer server(
            [&](Peer& p) {
                requests.push_back(AnswerOne(p, row.answer));
                if (row.cut) return;  // the client closes this one
                requests.push_back(AnswerOne(p, kSecondAnswer));
            },
            row.cut ? 2 : 1);
        TempDir local;
        {
            KeepingClient c;
            // Only the first ten bytes of a body are stored. In the "the limit exactly" row the
            // body is exactly ten bytes, so it is read whole, BodyCut stays false, and the
            // connection is used again.
            c.LimitBodies(10);
            Fetched first = c.Next("http://127.0.0.1/a.txt", local.Path(), server.Port());
            EXPECT_EQ(first.outcome.result, FetchResult::Stored);
            EXPECT_EQ(first.outcome.header.BodyCut, row.cut);
            EXPECT_EQ(local.Read("a.txt"), row.stored);
            Fetched next = c.Next("http://127.0.0.1/b.txt", local.Path(), server.Port());
            EXPECT_EQ(next.outcome.result, FetchResult::Stored);
            // A cut body leaves its connection in the middle of the body, so the next fetch opens
            // one new connection.
            EXPECT_EQ(Connections(next), row.cut ? 1u : 0u);
        }
        server.Join();
    }
}

TEST_F(HttpTimeout, AConnectionTheServerEndedIsOpenedAgainOnce) {
    // The server ends the kept connection right after its answer, or after
    // reading the next request without answering it.
    for (bool readsTheNext : {false, true}) {
        std::atomic<int> accepted{0};
        std::vector<std::string> requests;
        ScriptServer server(
            [&](Peer& p) {
                // The first connection answers once, may read the next request without answering,
                // and then ends. The second connection answers the request sent again.
                if (++accepted == 1) {
                    requests.push_back(AnswerOne(p, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst"));
                    if (readsTheNext) requests.push_back(p.ReadUntil("\r\n\r\n"));
                    return;  // closed without a word
                }
                requests.push_back(AnswerOne(p, kSecondAnswer));
                p.ReadAll();
            },
            2);
        TempDir local;
        {
            KeepingClient c;
            EXPECT_EQ(c.Next("http://127.0.0.1/a.txt", local.Path(), server.Port()).outcome.result,
                      FetchResult::Stored);
            Fetched second = c.Next("http://127.0.0.1/b.txt", local.Path(), server.Port());
            EXPECT_EQ(second.outcome.result, FetchResult::Stored) << readsTheNext;
            // Exactly one new connection is opened, and no "status10" appears, so the server's
            // close costs the second fetch nothing visible.
            EXPECT_EQ(Connections(second), 1u) << readsTheNext;
            EXPECT_EQ(std::count(second.events.begin(), second.events.end(), "status10"), 0) << readsTheNext;
        }
        server.Join();
        EXPECT_EQ(accepted, 2) << readsTheNext;
        EXPECT_EQ(requests.back(), Request("/b.txt", server.Port())) << readsTheNext;
        EXPECT_EQ(local.Read("b.txt"), "second") << readsTheNext;
    }
}

TEST_F(HttpTimeout, AnAnswerThatHadBegunIsNotAskedAgain) {
    // The second answer breaks off either inside its status line or partway through a 6-byte body.
    for (std::string cut : {"HTTP/1.1 200 O", "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsec"}) {
        ScriptServer server([&](Peer& p) {
            AnswerOne(p, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
            AnswerOne(p, cut);  // then the connection ends
        });
        TempDir local;
        KeepingClient c;
        EXPECT_EQ(c.Next("http://127.0.0.1/a.txt", local.Path(), server.Port()).outcome.result, FetchResult::Stored);
        Fetched second = c.Next("http://127.0.0.1/b.txt", local.Path(), server.Port());
        EXPECT_EQ(second.outcome.result, FetchResult::Failed) << cut;
        // Part of the answer had already come, so the request is not sent again on a new
        // connection, and the fetch fails with nothing stored.
        EXPECT_EQ(Connections(second), 0u) << cut;  // no second try on a new connection
        EXPECT_FALSE(local.Exists("b.txt")) << cut;
    }
}

TEST_F(HttpTimeout, AnAnswerThatEndsTheConnectionIsNotFollowedOnIt) {
    struct Case {
        const char* name;
        std::string first;
    } cases[] = {
        {"Connection: close", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfirst"},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nfirst"},
        {"bytes beyond the answer", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst??"},
        {"a page not read whole", "HTTP/1.1 404 Not Found\r\nContent-Length: 100000\r\n\r\ngone"},
    };
    for (const Case& row : cases) {
        std::atomic<int> accepted{0};
        std::string afterFirst;
        ScriptServer server(
            [&](Peer& p) {
                if (++accepted == 1) {
                    AnswerOne(p, row.first);
                    // Empty means the client sent nothing more on the first connection before
                    // closing it.
                    afterFirst = p.ReadAll();  // the client closes rather than asking more
                    return;
                }
                AnswerOne(p, kSecondAnswer);
                p.ReadAll();
            },
            2);
        TempDir local;
        {
            KeepingClient c;
            (void)c.Next("http://127.0.0.1/a.txt", local.Path(), server.Port());
            Fetched second = c.Next("http://127.0.0.1/b.txt", local.Path(), server.Port());
            EXPECT_EQ(second.outcome.result, FetchResult::Stored) << row.name;
            // The second fetch opens exactly one new connection and is stored from it.
            EXPECT_EQ(Connections(second), 1u) << row.name;
        }
        server.Join();
        EXPECT_EQ(afterFirst, "") << row.name;
        EXPECT_EQ(accepted, 2) << row.name;
    }
}

namespace {

// Fetches one body into the path given and tells what came of it in one
// line: the result, the problem, what the placed file holds, whether it
// carries the server's time, and whether a temporary file was left.
std::string StoreAt(int port, const std::string& root, const std::string& name) {
    RecordingClient c;
    // PlaceBelow puts the body at root/name, where name may include folders.
    FetchOutcome out = c.Fetch("http://127.0.0.1/page.html", static_cast<uint16_t>(port), false,
                               txtest::PlaceBelow(root, name));
    const std::string localFile = root + "/" + name;
    std::string line = out.result == FetchResult::Stored ? "stored" : "not stored: " + out.header.Problem;
    line += " | " + txtest::ReadFile(localFile);
    // "dated" means the stored file carries the server's Last-Modified, as the client reported it
    // in the header.
    if (out.result == FetchResult::Stored) line += GetFileDate(localFile) == out.header.LastModified ? " | dated" : " | undated";
    bool partLeft = false;
    std::error_code ec;
    // The error_code form does not throw when root is missing or unreadable.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
        partLeft = partLeft || e.path().extension() == ".part";
    return line + (partLeft ? " | part left" : "");
}

}  // namespace

// The body's folder is there, missing (made when the file first misses it),
// a file, or one the user may not write to: a failure leaves the earlier
// copy and no temporary file.
TEST(HttpStore, TheFolderThereMissingAFileOrReadOnly) {
    enum class Folder { There, Missing, AFile, ReadOnly, ReadOnlyFile };
    struct Case {
        Folder kind;
        const char* folder;  // below the temporary folder
        std::string expected;  // "{T}" for the temporary folder
    } cases[] = {
        {Folder::There, "there", "stored | body | dated"},
        {Folder::Missing, "new/deeper", "stored | body | dated"},
        {Folder::AFile, "file", "not stored: its folder {T}/file cannot be made: Not a directory | "},
        {Folder::ReadOnly, "ro", "not stored: permission denied | earlier"},
        {Folder::ReadOnlyFile, "kept", "not stored: unable to put the file in place (permission denied) | kept"},
    };
    for (const Case& c : cases) {
        ScriptServer server([](Peer& p) {
            p.ReadUntil("\r\n\r\n");
            p.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nLast-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\nbody");
            p.ReadAll();
        });
        TempDir t;
        const std::string folder = t / c.folder, name = std::string(c.folder) + "/page.html";
        std::string line;
        switch (c.kind) {
            case Folder::There:
                t.Write("there/other.html", "");
                line = StoreAt(server.Port(), t.Path(), name);
                break;
            case Folder::Missing: line = StoreAt(server.Port(), t.Path(), name); break;
            case Folder::AFile:
                t.Write("file", "a file");
                line = StoreAt(server.Port(), t.Path(), name);
                EXPECT_EQ(t.Read("file"), "a file");
                break;
            case Folder::ReadOnly:
                // Root may write anywhere: the fetch runs as an ordinary user.
                t.Write("ro/page.html", "earlier");
                // The temporary folder is opened to others so the unprivileged child can reach
                // "ro", while 0555 on "ro" keeps any new file from being made inside it.
                chmod(t.Path().c_str(), 0755);
                chmod(folder.c_str(), 0555);
                // The child's result, a single line, is what gets compared, while the server goes
                // on running in this process.
                line = txtest::RunInChild([&] { return StoreAt(server.Port(), t.Path(), name); },
                                          txtest::ChildUser::Unprivileged).result;
                break;
            case Folder::ReadOnlyFile:
                // A file its owner made read-only is kept, whoever runs the fetch.
                t.Write(name, "kept");
                // 0444 leaves the folder writable, so only putting the new file over this one can
                // fail.
                chmod((t / name).c_str(), 0444);
                line = StoreAt(server.Port(), t.Path(), name);
                break;
        }
        std::string expected = c.expected;
        // Put the real temporary folder path in place of "{T}" before comparing.
        if (size_t at = expected.find("{T}"); at != std::string::npos) expected.replace(at, 3, t.Path());
        EXPECT_EQ(line, expected) << c.folder;
    }
}
