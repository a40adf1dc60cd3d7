#include "http/HttpTransaction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/DestinationFolder.h"
#include "support/Nginx.h"
#include "support/ScriptServer.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::Peer;
using txtest::ScriptServer;
using txtest::TempDir;

namespace {

// The events of one transaction as short words: "status N server", "file N name".
class Recorder : public HttpObserver {
public:
    std::vector<std::string> events;
    void OnStatus(HttpEvent e, std::string_view server) override {
        events.push_back("status" + std::to_string(static_cast<int>(e)) + " " + std::string(server));
    }
    void OnFileEvent(HttpEvent e, const HttpHeader& h) override {
        events.push_back("file" + std::to_string(static_cast<int>(e)) + " " + h.LocalName);
    }
    void OnProgress(double) override {}
    void OnReceived(int64_t) override {}
};

std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Files served by nginx from site, and the folder below local that bodies go to.
struct SiteOnNginx {
    TempDir site, local;
    txtest::Nginx nginx{site.Path()};
    platform::DestinationFolder folder{local.Path()};
    uint16_t Port() const { return static_cast<uint16_t>(nginx.Port()); }
};

HttpSettings KeptOpen(int timeoutSeconds) {
    HttpSettings settings;
    settings.timeoutSeconds = timeoutSeconds;
    settings.keepOpen = true;
    return settings;
}

}  // namespace

// The caller learns the final header first, then has the body stored where
// it decides, or leaves it; the connection serves the next transaction.
TEST(HttpTransaction, TheCallerDecidesBetweenTheHeaderAndTheBody) {
    std::vector<std::string> requests;
    ScriptServer server([&](Peer& p) {
        for (const char* body : {"first", "left", "third"}) {
            std::string request = p.ReadUntil("\r\n\r\n");
            requests.push_back(request.substr(0, request.find("\r\n")));
            p.Send(Ok(body));
        }
        p.ReadAll();
    });
    const uint16_t port = static_cast<uint16_t>(server.Port());
    const std::string own = "http://127.0.0.1";  // its port is the one the caller gives: not named
    // Messages name the server with that port all the same (it is not the scheme's).
    const std::string told = own + ":" + std::to_string(port);
    TempDir local;
    platform::DestinationFolder folder(local.Path());
    HttpSettings settings;
    settings.timeoutSeconds = 2;
    settings.keepOpen = true;
    Recorder events;
    {
        ConnectionPool pool(1, 1);  // its end closes the kept connection
        HttpTransaction t(pool, settings, events);
        Answer a = t.Ask(*Url::Parse("http://127.0.0.1/a.txt#part"), port);
        ASSERT_EQ(a.kind, AnswerKind::Final);
        EXPECT_EQ(a.header.ContentLength, 5);
        EXPECT_EQ(a.finalUrl.ToString(), own + "/a.txt");
        EXPECT_FALSE(local.Exists("a.txt"));  // nothing stored before the caller says where
        platform::FileSink sink;
        ASSERT_TRUE(sink.Begin(folder, "a.txt"));
        ASSERT_TRUE(t.ReceiveBody(sink, a.header));
        EXPECT_FALSE(local.Exists("a.txt"));  // nor before the caller commits
        EXPECT_TRUE(FinishBody(sink.Commit(), a.header, events));
        EXPECT_EQ(local.Read("a.txt"), "first");

        Answer b = t.Ask(*Url::Parse("http://127.0.0.1/b.txt"), port);
        ASSERT_EQ(b.kind, AnswerKind::Final);
        t.LeaveBody(b.header);  // all of it had come: read past, the connection kept

        Answer c = t.Ask(*Url::Parse("http://127.0.0.1/c.txt"), port);
        ASSERT_EQ(c.kind, AnswerKind::Final);
        ASSERT_TRUE(sink.Begin(folder, ".incoming/c"));
        ASSERT_TRUE(t.ReceiveBody(sink, c.header));
        EXPECT_TRUE(FinishBody(sink.CommitAs(folder, "elsewhere/c.txt"), c.header, events));
        EXPECT_FALSE(t.Interrupted());
    }
    server.Join();
    EXPECT_EQ(local.Read("elsewhere/c.txt"), "third");
    EXPECT_EQ(requests, (std::vector<std::string>{"GET /a.txt HTTP/1.1", "GET /b.txt HTTP/1.1", "GET /c.txt HTTP/1.1"}));
    EXPECT_EQ(events.events,
              (std::vector<std::string>{"status0 " + told, "status1 " + told, "status5 " + told, "file3 a.txt",
                                        "file9 a.txt", "status5 " + told, "status5 " + told, "file3 c.txt", "file9 c.txt"}));
}

// Transactions of several threads on one pool: every body where it
// belongs, never more connections to the server than the pool allows.
TEST(HttpTransaction, ThreadsSideBySideOnOnePool) {
    SiteOnNginx server;
    ASSERT_TRUE(server.nginx.Running()) << server.nginx.ErrorLog();
    TempDir &site = server.site, &local = server.local;
    platform::DestinationFolder& folder = server.folder;
    const uint16_t port = server.Port();
    constexpr int kFiles = 40, kThreads = 4;
    for (int i = 0; i < kFiles; ++i) site.Write("f" + std::to_string(i) + ".txt", std::string(1000 + i * 997, 'a' + i % 26));
    ConnectionPool pool(2, 2);
    const HttpSettings settings = KeptOpen(10);
    std::atomic<int> next{0}, stored{0};
    std::mutex lock;
    std::vector<std::string> connecting;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            Recorder events;
            HttpTransaction transaction(pool, settings, events);
            for (int i; (i = next++) < kFiles;) {
                const std::string name = "f" + std::to_string(i) + ".txt";
                Answer a = transaction.Ask(*Url::Parse("http://127.0.0.1/" + name), port);
                if (a.kind != AnswerKind::Final) continue;
                platform::FileSink sink;
                if (!sink.Begin(folder, "got/" + name) || !transaction.ReceiveBody(sink, a.header)) continue;
                if (FinishBody(sink.Commit(), a.header, events)) ++stored;
            }
            std::lock_guard hold(lock);
            for (const std::string& e : events.events)
                if (e.rfind("status0", 0) == 0) connecting.push_back(e);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(stored, kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        EXPECT_EQ(local.Read("got/" + name), site.Read(name)) << name;
    }
    EXPECT_GE(connecting.size(), 1u);
    EXPECT_LE(connecting.size(), 2u);  // the two connections kept, each reused
}

// A request that finds the pool's one connection in use sleeps until it
// is given back, also past its own time-out: a busy pool is no failure.
TEST(HttpTransaction, ABusyPoolDelaysARequestPastItsTimeOut) {
    SiteOnNginx server;
    ASSERT_TRUE(server.nginx.Running()) << server.nginx.ErrorLog();
    server.site.Write("held.txt", "held");
    server.site.Write("next.txt", "next");
    const uint16_t port = server.Port();
    ConnectionPool pool(1, 1);
    const HttpSettings settings = KeptOpen(1);
    Recorder heldEvents, nextEvents;
    HttpTransaction holder(pool, settings, heldEvents);
    Answer held = holder.Ask(*Url::Parse("http://127.0.0.1/held.txt"), port);
    ASSERT_EQ(held.kind, AnswerKind::Final);
    std::thread giver([&] {
        // Held for twice the time-out before the body is read and the connection given back.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        holder.LeaveBody(held.header);
    });
    HttpTransaction waiting(pool, settings, nextEvents);
    Answer next = waiting.Ask(*Url::Parse("http://127.0.0.1/next.txt"), port);
    giver.join();
    ASSERT_EQ(next.kind, AnswerKind::Final) << next.header.Problem;
    platform::FileSink sink;
    ASSERT_TRUE(sink.Begin(server.folder, "next.txt"));
    ASSERT_TRUE(waiting.ReceiveBody(sink, next.header));
    EXPECT_TRUE(FinishBody(sink.Commit(), next.header, nextEvents));
    EXPECT_EQ(server.local.Read("next.txt"), "next");
}
