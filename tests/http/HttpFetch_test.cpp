// Fetch against scripted servers: the answers real servers will not give.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "http/HttpClient.h"
#include "http/HttpProgressClient.h"
#include "report/Reporter.h"
#include "support/BodyPlacements.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"
#include "support/Text.h"

namespace fs = std::filesystem;
using namespace tx;
using txtest::Peer;
using txtest::ScriptServer;
using txtest::TempDir;

namespace {

// A server that answers each request by its target, from a table filled
// in before the client connects; unknown targets get 404. It keeps the
// request heads it received.
class Site {
public:
    // The connection count goes to ScriptServer; tests that follow redirects pass one per request
    // they expect the client to send.
    explicit Site(int connections = 1)
        : server_([this](Peer& p) { Answer(p); }, connections) {}
    int Port() const { return server_.Port(); }
    std::map<std::string, std::string> answers;  // request target → bytes sent back
    bool holdOpen = false;  // after the answer, wait for the client to close (at most 10 s)
    // Returns a copy taken under the lock, because Answer appends from the server's thread while
    // the test may be reading.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> l(m_);
        return requests_;
    }
    // Tests call this before checking what was stored or received, so that every answer has been
    // sent and every head recorded.
    void Join() { server_.Join(); }

private:
    // Runs on the server's thread once per connection: reads the request head, records it, then
    // sends the scripted bytes unchanged.
    void Answer(Peer& p) {
        std::string head = p.ReadUntil("\r\n\r\n");
        // Assumes a four-character "GET " prefix; for "GET /a HTTP/1.1", find(' ', 4) is 6, so the
        // target is substr(4, 2), which is "/a".
        std::string target = head.substr(4, head.find(' ', 4) - 4);
        {
            std::lock_guard<std::mutex> l(m_);
            requests_.push_back(head);
        }
        // answers is read without the lock because each test fills it before the client connects.
        auto it = answers.find(target);
        p.Send(it != answers.end() ? it->second : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        // Keeps the connection open after a short answer, so the client sees silence and times out
        // instead of seeing the connection close.
        if (holdOpen) p.ReadAll();
    }
    std::mutex m_;
    std::vector<std::string> requests_;
    // Members are built in declaration order, so the mutex and the request list exist before the
    // server can call Answer.
    ScriptServer server_;  // last: its thread starts once the rest is ready
};

// Records the events as "kind name"; waits at most 2 s for a server.
class RecordingClient : public HttpClient {
public:
    // A short time-out keeps a case that hangs from stalling the suite.
    RecordingClient() { SetTimeout(2); }
    std::vector<std::string> events;
    std::vector<std::string> problems;

protected:
    // The event is recorded by its numeric value, so a Unmodified fetch shows up as "8 x.html"; a
    // header's Problem is kept only when it is non-empty.
    void OnFileEvent(HttpEvent e, const HttpHeader& h) override {
        events.push_back(std::to_string(static_cast<int>(e)) + " " + h.LocalName);
        if (!h.Problem.empty()) problems.push_back(h.Problem);
    }
};

// Places every body at one file of the folder.
BodyPlacement PlaceAt(const std::string& path) { return txtest::PlaceAtPath(path); }

// Every redirect has an empty body and the reason phrase "Moved", whatever the status, so only the
// status code and Location differ between cases.
std::string Redirect(int status, const std::string& location) {
    return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// Each extra field must end with CRLF. Ok("hello") gives "HTTP/1.1 200 OK\r\nContent-Length:
// 5\r\n\r\nhello".
std::string Ok(const std::string& body, const std::string& fields = "") {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + fields + "\r\n" + body;
}

// Everything in the folder, temporary files included.
std::vector<std::string> Entries(const TempDir& dir) {
    std::vector<std::string> names;
    // Lists only the folder's top level, by file name, so a leftover temporary file beside the
    // target also makes the list non-empty.
    for (const auto& e : fs::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// The header cases through the whole client: what is stored, and nothing
// under the file's name when the answer cannot be trusted.
TEST(HttpFetch, HeaderAndFramingTable) {
    // "X-Long: " is 8 characters, so 8 + 247 makes a line of 255 before its CRLF, and 8 + 4992
    // below makes one of 5,000.
    const std::string line255 = "X-Long: " + std::string(247, 'a') + "\r\n";
    const std::string line5000 = "X-Long: " + std::string(4992, 'b') + "\r\n";
    struct Case {
        const char* name;
        std::string answer;
        FetchResult result;
        const char* stored;  // nullptr: no file
    } cases[] = {
        {"no blank after the colon", "HTTP/1.1 200 OK\r\nContent-Length:5\r\n\r\nhello", FetchResult::Stored, "hello"},
        {"chunked without a blank", "HTTP/1.1 200 OK\r\nTransfer-Encoding:chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         FetchResult::Stored, "hello"},
        {"bare LF", "HTTP/1.1 200 OK\nContent-Length: 5\n\nhello", FetchResult::Stored, "hello"},
        {"103 then 200", "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n" + Ok("hello"), FetchResult::Stored, "hello"},
        {"100 then 200", "HTTP/1.1 100 Continue\r\n\r\n" + Ok("hello"), FetchResult::Stored, "hello"},
        {"duplicate equal lengths", Ok("hello", "Content-Length: 5\r\n"), FetchResult::Stored, "hello"},
        {"duplicate different lengths", Ok("hello", "Content-Length: 6\r\n"), FetchResult::Failed, nullptr},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nhello", FetchResult::Failed, nullptr},
        {"non-numeric length", "HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\nhello", FetchResult::Failed, nullptr},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\nmore\r\n0\r\n\r\n",
         FetchResult::Failed, nullptr},
        {"overflowing chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1FFFFFFFFFFFFFFFF\r\nhello\r\n",
         FetchResult::Failed, nullptr},
        {"a header line of 255", Ok("hello", line255), FetchResult::Stored, "hello"},
        {"a header line of 5,000", Ok("hello", line5000), FetchResult::Stored, "hello"},
        {"a header over the cap", Ok("hello", "X-Long: " + std::string(70000, 'c') + "\r\n"), FetchResult::Failed, nullptr},
        {"not found", "HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\n\r\ngone!", FetchResult::NotFound, nullptr},
    };
    // Each case gets a fresh server, folder and client, so no connection, file or recorded problem
    // carries over from one case to the next.
    for (const Case& c : cases) {
        Site site;
        site.answers["/f.txt"] = c.answer;
        TempDir local;
        RecordingClient client;
        // The URL carries no port; the scripted server's port is passed beside it, and the body
        // goes to f.txt in the case's folder.
        FetchOutcome o = client.Fetch("http://127.0.0.1/f.txt", static_cast<uint16_t>(site.Port()), false,
                                      PlaceAt(local / "f.txt"));
        site.Join();
        EXPECT_EQ(o.result, c.result) << c.name;
        if (c.stored) EXPECT_EQ(local.Read("f.txt"), c.stored) << c.name;
        else EXPECT_TRUE(Entries(local).empty()) << c.name;  // no file, no temporary file
        // A Failed case must have reported at least one Problem through OnFileEvent, not just
        // returned the result.
        if (c.result == FetchResult::Failed) {
            EXPECT_FALSE(client.problems.empty()) << c.name;
        }
    }
}

TEST(HttpFetch, GzipIsStoredAsReceivedAndFlagged) {
    // Twenty-five raw bytes, given with an explicit length so that the embedded zero bytes are
    // kept.
    const std::string gzipBytes("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\x07\x00\x86\xa6\x10\x36\x05\x00\x00\x00", 25);
    Site site;
    site.answers["/page.html"] = Ok(gzipBytes, "Content-Type: text/html\r\nContent-Encoding: gzip\r\n");
    TempDir local;
    RecordingClient client;
    FetchOutcome o = client.Fetch("http://127.0.0.1/page.html", static_cast<uint16_t>(site.Port()), false,
                                  PlaceAt(local / "page.html"));
    // The body is written exactly as received, with no decoding, even though the answer calls it
    // text/html.
    EXPECT_EQ(o.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("page.html"), gzipBytes);
    EXPECT_TRUE(o.header.IsEncoded());
    EXPECT_FALSE(o.header.IsHtml());  // the crawl never parses it as a page
    EXPECT_EQ(site.Requests()[0].find("Accept-Encoding"), std::string::npos);  // the robot never asked for it
}

// Each case starts at "/a#top" and follows the scripted redirects on one server; finalPath is
// appended to the host without a port, as the starting URL has none.
TEST(HttpFetch, RedirectsTable) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> answers;  // "PORT2" in a value: the second server's port
        FetchResult result;
        const char* finalPath;  // of finalUrl, after "http://127.0.0.1"
        size_t requests;
    } cases[] = {
        {"chain of three", {{"/a", Redirect(301, "/b")}, {"/b", Redirect(302, "c")}, {"/c", Redirect(307, "/d.txt")},
                            {"/d.txt", Ok("D")}}, FetchResult::Stored, "/d.txt", 4},
        {"303 and 308", {{"/a", Redirect(303, "/b")}, {"/b", Redirect(308, "/d.txt")}, {"/d.txt", Ok("D")}},
         FetchResult::Stored, "/d.txt", 3},
        {"a loop", {{"/a", Redirect(301, "/b")}, {"/b", Redirect(301, "/a")}}, FetchResult::Failed, "/b", 2},
        {"to itself", {{"/a", Redirect(302, "http://127.0.0.1:PORT/a")}}, FetchResult::Failed, "/a", 1},
        {"no Location", {{"/a", "HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\n"}}, FetchResult::Failed, "/a", 1},
        {"to ftp", {{"/a", Redirect(301, "ftp://127.0.0.1/a")}}, FetchResult::Failed, "/a", 1},
        {"to a missing page", {{"/a", Redirect(301, "/nothing")}}, FetchResult::NotFound, "/nothing", 2},
        {"300 is no redirect", {{"/a", Redirect(300, "/d.txt")}}, FetchResult::NotFound, "/a", 1},
        {"a fragment is never sent", {{"/a", Redirect(301, "/d.txt#part")}, {"/d.txt", Ok("D")}}, FetchResult::Stored,
         "/d.txt", 2},
    };
    for (const Case& c : cases) {
        // One connection per expected request. In "chain of three", /a goes to /b, the relative
        // "c" resolves to /c, and /c goes to /d.txt, which makes four requests.
        auto site = std::make_unique<Site>(static_cast<int>(c.requests));
        std::string port = std::to_string(site->Port());
        for (auto [target, answer] : c.answers) {
            // Only the first "PORT" in an answer is replaced; "to itself" thereby points back at
            // /a on this same server and fails after one request.
            if (size_t at = answer.find("PORT"); at != std::string::npos) answer.replace(at, 4, port);
            site->answers[target] = answer;
        }
        TempDir local;
        RecordingClient client;
        std::string placedFrom;
        // The fragment "#top" in the start URL, and "#part" in one Location, must never reach a
        // request line; the check below looks for '#' in every head.
        FetchOutcome o = client.Fetch("http://127.0.0.1/a#top", static_cast<uint16_t>(site->Port()), false,
                                      [&, place = PlaceAt(local / "x")](const Url& finalUrl, const HttpHeader& h) {
                                          placedFrom = finalUrl.ToString();
                                          return place(finalUrl, h);
                                      });
        site->Join();
        EXPECT_EQ(o.result, c.result) << c.name;
        EXPECT_EQ(o.finalUrl.ToString(), std::string("http://127.0.0.1") + c.finalPath) << c.name;
        auto requests = site->Requests();
        EXPECT_EQ(requests.size(), c.requests) << c.name;
        // For "a loop", /a redirects to /b and /b back to /a; that is refused after two requests,
        // with finalUrl left at /b.
        for (const std::string& r : requests) EXPECT_EQ(r.find('#'), std::string::npos) << c.name << ": " << r;
        if (c.result == FetchResult::Stored) EXPECT_EQ(placedFrom, o.finalUrl.ToString()) << c.name;
        else EXPECT_TRUE(Entries(local).empty()) << c.name;
    }
}

TEST(HttpFetch, ARefusedRedirectSaysWhy) {
    // Each problem quotes the Location as received, raw control bytes included, and ends with one
    // of these two explanations.
    const std::string other = "\", a scheme that is not fetched (only http and https are)";
    const std::string malformed = "\", a malformed Location";
    // The NUL cases are built with explicit lengths (4 and 9) so the zero byte stays in the
    // Location; port 99999 is out of range for a 16-bit port.
    struct Case { std::string location, problem; } cases[] = {
        {"ftp://127.0.0.1/a", "a redirect to \"ftp://127.0.0.1/a" + other},
        {"mailto:robot@example.com", "a redirect to \"mailto:robot@example.com" + other},
        {"/x\ry", "a redirect to \"/x\ry" + malformed},
        {std::string("/x\0y", 4), "a redirect to \"" + std::string("/x\0y", 4) + malformed},
        {std::string("ftp://h/\0", 9), "a redirect to \"" + std::string("ftp://h/\0", 9) + malformed},
        {"http://a b/", "a redirect to \"http://a b/" + malformed},
        {"HTTP://127.0.0.1:99999/", "a redirect to \"HTTP://127.0.0.1:99999/" + malformed},
        {"https://[::1/", "a redirect to \"https://[::1/" + malformed},
    };
    for (const Case& c : cases) {
        Site site;
        site.answers["/a"] = Redirect(301, c.location);
        TempDir local;
        RecordingClient client;
        FetchOutcome o = client.Fetch("http://127.0.0.1/a", static_cast<uint16_t>(site.Port()), false, PlaceAt(local / "x"));
        site.Join();
        EXPECT_EQ(o.result, FetchResult::Failed) << c.problem;
        // Exactly one problem is reported, and the site sees only the first request, so no refused
        // target is ever contacted.
        EXPECT_EQ(client.problems, std::vector<std::string>{c.problem});
        EXPECT_EQ(site.Requests().size(), 1u) << c.problem;
    }
}

// What a request carries beyond its line, Host and Connection: the
// User-Agent, and the held copy's validators on the request for that
// copy's URL alone. A 304 to them ends the fetch as Unmodified with nothing
// written; a server that ignores them is answered as ever.
TEST(HttpFetch, ConditionalRequestsAndTheUserAgent) {
    // lm and tag are the held copy's validators; a 304 carries the same tag back.
    const std::string lm = "Sun, 06 Nov 1994 08:49:37 GMT", tag = "\"5f-1c\"";
    const std::string notModified = "HTTP/1.1 304 Not Modified\r\nETag: " + tag + "\r\n\r\n";
    struct Case {
        const char* name;
        std::map<std::string, std::string> answers;
        std::string heldUrl;  // empty: no held copy
        std::string userAgent;
        FetchResult result;
        std::vector<std::string> heads;  // the request heads the server saw, without the request line's version
        const char* stored;              // the file's content afterwards; nullptr: none
    } cases[] = {
        {"304", {{"/a", notModified}}, "http://127.0.0.1/a", "Tovalex/9.9.9", FetchResult::Unmodified,
         {"GET /a|Host|Connection|User-Agent: Tovalex/9.9.9|If-Modified-Since: " + lm + "|If-None-Match: " + tag},
         nullptr},
        {"the server ignores them", {{"/a", Ok("new")}}, "http://127.0.0.1/a", "", FetchResult::Stored,
         {"GET /a|Host|Connection|If-Modified-Since: " + lm + "|If-None-Match: " + tag}, "new"},
        {"after a redirect, on the request for the copy's URL",
         {{"/old", Redirect(301, "/a")}, {"/a", notModified}}, "http://127.0.0.1/a", "T/1", FetchResult::Unmodified,
         {"GET /old|Host|Connection|User-Agent: T/1",
          "GET /a|Host|Connection|User-Agent: T/1|If-Modified-Since: " + lm + "|If-None-Match: " + tag},
         nullptr},
        {"a copy of another URL", {{"/a", notModified}}, "http://127.0.0.1/b", "", FetchResult::NotFound,
         {"GET /a|Host|Connection"}, nullptr},  // a 304 asked for by nobody is no answer
        {"no copy held", {{"/a", Ok("x")}}, "", "", FetchResult::Stored, {"GET /a|Host|Connection"}, "x"},
    };
    for (const Case& c : cases) {
        // One connection per head the case expects the server to see.
        Site site(static_cast<int>(c.heads.size()));
        site.answers = c.answers;
        TempDir local;
        RecordingClient client;
        // An empty user agent means the request carries no User-Agent line, as the expected heads
        // show.
        RequestHeaders headers{c.userAgent, {}};
        if (!c.heldUrl.empty()) headers.heldCopy = HeldCopy{c.heldUrl, lm, tag};
        int placed = 0;
        BodyPlacement place = PlaceAt(local / "x.html");
        // The start target comes from the first expected head: for "GET
        // /old|Host|Connection|User-Agent: T/1", find('|') is 8, so substr(4, 4) is "/old".
        const std::string first = c.heads.front().substr(4, c.heads.front().find('|') - 4);
        FetchOutcome o = client.Fetch("http://127.0.0.1" + first,
                                      static_cast<uint16_t>(site.Port()), false,
                                      [&](const Url& u, const HttpHeader& h) {
                                          ++placed;
                                          return place(u, h);
                                      },
                                      headers);
        site.Join();
        EXPECT_EQ(o.result, c.result) << c.name;
        std::vector<std::string> heads;
        for (const std::string& head : site.Requests()) {
            std::string shown;
            for (const std::string& line : txtest::Lines(head)) {
                if (line.empty() || line == "\r") continue;
                std::string l = line.substr(0, line.find('\r'));
                if (l.rfind("GET ", 0) == 0) l = l.substr(0, l.rfind(' '));
                else if (l.rfind("Host:", 0) == 0 || l.rfind("Connection:", 0) == 0) l = l.substr(0, l.find(':'));
                shown += (shown.empty() ? "" : "|") + l;
            }
            heads.push_back(shown);
        }
        EXPECT_EQ(heads, c.heads) << c.name;
        // On a 304 the placement is still asked once to learn where the held copy lies, and
        // localFile and the single event name x.html.
        if (c.result == FetchResult::Unmodified) {
            EXPECT_EQ(placed, 1) << c.name;  // asked where the copy lies
            EXPECT_EQ(o.localFile, "x.html") << c.name;
            EXPECT_EQ(client.events, std::vector<std::string>{"8 x.html"}) << c.name;
        }
        // "a copy of another URL" gets no validators, so the unasked-for 304 is reported as
        // NotFound and nothing is written.
        if (c.stored) EXPECT_EQ(local.Read("x.html"), c.stored) << c.name;
        else EXPECT_EQ(Entries(local), std::vector<std::string>{}) << c.name;
    }
}

// The caller's gate sees a redirect's target first: refused, nothing is
// sent there and the fetch ends as Declined with the gate's reason.
TEST(HttpFetch, ARedirectTheGateRefusesIsNotRequested) {
    // The first server redirects to the second; the gate sees the target URL before any connection
    // to it is made.
    Site other;
    other.answers["/there.txt"] = Ok("other");
    Site first;
    const std::string there = "http://127.0.0.1:" + std::to_string(other.Port()) + "/there.txt";
    first.answers["/here.txt"] = Redirect(302, there);
    TempDir local;
    RecordingClient client;
    std::vector<std::string> asked;
    // A non-empty string refuses the redirect and becomes the header's Problem; an empty one lets
    // the redirect through.
    client.RedirectCheck = [&](const Url& target) {
        asked.push_back(target.ToString());
        return std::string("not this server");
    };
    FetchOutcome o = client.Fetch("http://127.0.0.1/here.txt", static_cast<uint16_t>(first.Port()), false,
                                  PlaceAt(local / "t.txt"));
    // Only the first server is joined: the second must receive no request at all.
    first.Join();
    EXPECT_EQ(o.result, FetchResult::Declined);
    EXPECT_EQ(o.header.Problem, "not this server");
    EXPECT_EQ(o.finalUrl.ToString(), there);
    EXPECT_EQ(asked, std::vector<std::string>{there});
    EXPECT_TRUE(other.Requests().empty());
    EXPECT_FALSE(local.Exists("t.txt"));
    // A gate that agrees lets it through.
    client.RedirectCheck = [](const Url&) { return std::string(); };
    Site again;
    again.answers["/here.txt"] = Redirect(302, there);
    o = client.Fetch("http://127.0.0.1/here.txt", static_cast<uint16_t>(again.Port()), false, PlaceAt(local / "t.txt"));
    EXPECT_EQ(o.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("t.txt"), "other");
}

// Why no connection could be made is told apart, for the caller that
// remembers servers it cannot reach.
TEST(HttpFetch, TheKindOfConnectionFailure) {
    TempDir local;
    RecordingClient client;
    // Nothing listens on this port, so the connection is refused.
    FetchOutcome o = client.Fetch("http://127.0.0.1/a", static_cast<uint16_t>(txtest::ClosedPort()), false,
                                  PlaceAt(local / "a"));
    EXPECT_EQ(o.result, FetchResult::Failed);
    EXPECT_EQ(o.connectFailure, ConnectFailure::Refused);
    o = client.Fetch("http://256.0.0.1/a", 80, false, PlaceAt(local / "a"));  // no look-up: no such address
    // The same client, on a server that answers with a 404, shows that connectFailure is None
    // whenever a connection was made, whatever the answer.
    EXPECT_EQ(o.connectFailure, ConnectFailure::NoSuchHost);
    Site site;
    site.answers["/a"] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    o = client.Fetch("http://127.0.0.1/a", static_cast<uint16_t>(site.Port()), false, PlaceAt(local / "a"));
    EXPECT_EQ(o.result, FetchResult::NotFound);
    EXPECT_EQ(o.connectFailure, ConnectFailure::None);
}

TEST(HttpFetch, ElevenHopsAreTooMany) {
    // With 10 hops, /r0 to /r9 redirect and /r10 answers, 11 requests in all, so the fetch is
    // Stored; with 11 hops /r10 redirects again and the fetch fails without sending a twelfth.
    for (int hops : {10, 11}) {
        Site site(11);  // 10 hops end at the eleventh request; 11 hops never send a twelfth
        for (int i = 0; i < hops; ++i) site.answers["/r" + std::to_string(i)] = Redirect(301, "/r" + std::to_string(i + 1));
        site.answers["/r" + std::to_string(hops)] = Ok("end");
        TempDir local;
        RecordingClient client;
        FetchOutcome o = client.Fetch("http://127.0.0.1/r0", static_cast<uint16_t>(site.Port()), false, PlaceAt(local / "e"));
        EXPECT_EQ(o.result, hops == 10 ? FetchResult::Stored : FetchResult::Failed) << hops;
        EXPECT_EQ(site.Requests().size(), 11u) << hops;  // with 11 hops, the twelfth request is never sent
        if (hops == 11) {
            ASSERT_FALSE(client.problems.empty());
            // The first 22 characters are exactly "more than 10 redirects"; any detail after them
            // is not checked.
            EXPECT_EQ(client.problems.back().substr(0, 22), "more than 10 redirects") << hops;
        }
    }
}

// Follows a redirect to a second server on another port, then checks that port is kept in both
// finalUrl and the Host line.
TEST(HttpFetch, ARedirectToAnotherPortGoesThereWithItsHostLine) {
    Site other;
    other.answers["/there.txt"] = Ok("other");
    Site first;
    first.answers["/here.txt"] = Redirect(302, "http://127.0.0.1:" + std::to_string(other.Port()) + "/there.txt");
    TempDir local;
    RecordingClient client;
    FetchOutcome o = client.Fetch("http://127.0.0.1/here.txt", static_cast<uint16_t>(first.Port()), false,
                                  PlaceAt(local / "t.txt"));
    other.Join();
    EXPECT_EQ(o.result, FetchResult::Stored);
    EXPECT_EQ(local.Read("t.txt"), "other");
    EXPECT_EQ(o.finalUrl.ToString(), "http://127.0.0.1:" + std::to_string(other.Port()) + "/there.txt");
    ASSERT_EQ(other.Requests().size(), 1u);
    // The whole head is compared: no User-Agent or validators are sent when none are given, only
    // the request line, Host and "Connection: close".
    EXPECT_EQ(other.Requests()[0], "GET /there.txt HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(other.Port()) +
                                       "\r\nConnection: close\r\n\r\n");
}

// Each failing answer must leave keep.bin exactly as written and no other entry in the folder; the
// last fetch shows that a good answer does replace it.
TEST(HttpFetch, AFailedRefetchKeepsTheEarlierCopyByteForByte) {
    TempDir local;
    const std::string earlier = "earlier copy\r\n\x1a\x00 with every byte";
    txtest::WriteFile(local / "keep.bin", earlier);
    // "short body" promises 100 bytes and sends 7 before the server closes; "bad chunk" gives the
    // size "qq".
    struct Case { const char* name; std::string answer; } cases[] = {
        {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial"},
        {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nqq\r\n"},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabc"},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n"},
    };
    for (const Case& c : cases) {
        Site site;
        site.answers["/keep.bin"] = c.answer;
        RecordingClient client;
        FetchOutcome o = client.Fetch("http://127.0.0.1/keep.bin", static_cast<uint16_t>(site.Port()), false,
                                      PlaceAt(local / "keep.bin"));
        site.Join();
        EXPECT_NE(o.result, FetchResult::Stored) << c.name;
        EXPECT_EQ(local.Read("keep.bin"), earlier) << c.name;
        EXPECT_EQ(Entries(local), std::vector<std::string>{"keep.bin"}) << c.name;  // no temporary file left
    }
    Site site;
    site.answers["/keep.bin"] = Ok("new");
    RecordingClient client;
    EXPECT_EQ(client.Fetch("http://127.0.0.1/keep.bin", static_cast<uint16_t>(site.Port()), false,
                           PlaceAt(local / "keep.bin")).result, FetchResult::Stored);
    EXPECT_EQ(local.Read("keep.bin"), "new");
    EXPECT_EQ(Entries(local), std::vector<std::string>{"keep.bin"});
}

// A placement that returns no target ends the fetch as NotStored, with nothing written, after it
// has seen the header.
TEST(HttpFetch, APlacementThatSaysNoStoresNothing) {
    Site site;
    site.answers["/p.html"] = Ok("page", "Content-Type: text/html\r\n");
    TempDir local;
    RecordingClient client;
    std::string seenType;
    FetchOutcome o = client.Fetch("http://127.0.0.1/p.html", static_cast<uint16_t>(site.Port()), false,
                                  [&](const Url&, const HttpHeader& h) {
                                      seenType = h.ContentType;
                                      return std::optional<BodyTarget>();
                                  });
    EXPECT_EQ(o.result, FetchResult::NotStored);
    // The header's ContentType reaches the placement upper-cased.
    EXPECT_EQ(seenType, "TEXT/HTML");
    EXPECT_TRUE(Entries(local).empty());
}

// The percent-encoded CR, LF and ESC in the target stay encoded in the stored file's name.
TEST(HttpFetch, ANameWithLineEndsKeepsThemEncoded) {
    Site site;
    site.answers["/a%0D%0Ab%1B.txt"] = Ok("x");
    TempDir local;
    RecordingClient client;
    FetchOutcome o = client.Fetch("http://127.0.0.1/a%0D%0Ab%1B.txt", static_cast<uint16_t>(site.Port()), false,
                                  txtest::PlaceNamedBelow(local.Path()));
    EXPECT_EQ(o.result, FetchResult::Stored);
    EXPECT_EQ(Entries(local), std::vector<std::string>{"a%0D%0Ab%1B.txt"});
}

// Every file not stored whole leaves the reason its URL's job-log line
// gives; the client itself logs no failure and counts none (its caller does).
TEST(HttpFetch, FailureReasons) {
    TempDir dir;
    // A plain file named afile stands where the "afile/x.txt" case needs a folder, so that folder
    // cannot be made.
    txtest::WriteFile(dir / "afile", "a file where a folder should be");
    struct Case {
        const char* name;
        std::string answer;
        std::string place;  // the file's name below dir
        std::string reason;
    } cases[] = {
        {"time-out", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", "t.txt", "time-out (3 of 10 bytes received)"},
        {"malformed body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "m.txt",
         "a malformed body (a bad chunk size \"zz\")"},
        {"malformed answer", Ok("x", "Content-Length: 2\r\n"), "c.txt",
         "a malformed answer (two different Content-Length values)"},
        {"file cannot be created", Ok("x"), "afile/x.txt",
         "unable to create the local file x.txt (its folder " + dir.Path() + "/afile cannot be made: Not a directory)"},
        {"server text with controls", "HTTP/1.1 404 Gone\x1b[2J\r\n\r\n", "g.txt", "HTTP/1.1 404 Gone^[[2J"},
    };
    for (const Case& c : cases) {
        Site site;
        site.answers["/f"] = c.answer;
        // Without holdOpen the server would close the connection, and the "time-out" case would
        // not end in a time-out.
        site.holdOpen = true;  // a silent server, not a closing one
        // No window; only the job log is written.
        Reporter reporter(nullptr);
        ASSERT_TRUE(reporter.OpenJobLog(dir / "job.log"));
        HttpProgressClient client(reporter);
        // One second is the time-out behind "time-out (3 of 10 bytes received)": the server sends
        // 3 of the 10 promised bytes, then goes silent.
        client.SetTimeout(1);
        (void)client.Fetch("http://127.0.0.1/f", static_cast<uint16_t>(site.Port()), false, txtest::PlaceBelow(dir.Path(), c.place));
        reporter.CloseJobLog();
        // TakeFailure gives the reason for the URL's job-log line; in it, the ESC the server sent
        // appears as "^[".
        EXPECT_EQ(client.TakeFailure(), c.reason) << c.name;
        // The reporter counts no failure and no job-log line carries the reason, because logging
        // and counting a failure are the caller's work.
        EXPECT_EQ(reporter.Failures(), 0u) << c.name;
        for (const std::string& line : txtest::LogTexts(txtest::ReadFile(dir / "job.log")))
            EXPECT_EQ(line.find(c.reason), std::string::npos) << c.name << ": " << line;
    }
}
