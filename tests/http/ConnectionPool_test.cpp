#include "http/ConnectionPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace tx;

namespace {

// A connection as a request leaves it: made and used (not connected to
// anything: the pool never looks at the socket).
void Use(HttpConnection& c) {
    (void)c.Renew();
    c.MarkUsed();
}

// Until n takers sleep in the pool (at most 10 s).
bool SleepersReach(const ConnectionPool& pool, size_t n) {
    for (int i = 0; i < 2000 && pool.SleepingCount() < n; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return pool.SleepingCount() >= n;
}

}  // namespace

TEST(ConnectionPool, AKeptConnectionServesTheNextRequestToItsServerOnly) {
    ConnectionPool pool(2, 4);
    std::unique_ptr<HttpConnection> a = pool.Take("http://a:80 ", 0);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->Used());  // new: to be connected
    Use(*a);
    HttpConnection* first = a.get();
    pool.Give(std::move(a), true);
    EXPECT_EQ(pool.KeptCount(), 1u);
    std::unique_ptr<HttpConnection> b = pool.Take("http://b:80 ", 0);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->Used());  // another server's kept connection is not its
    std::unique_ptr<HttpConnection> again = pool.Take("http://a:80 ", 0);
    ASSERT_EQ(again.get(), first);
    EXPECT_TRUE(again->Used());
    EXPECT_EQ(pool.KeptCount(), 0u);
    // Given back without keep, or never used: closed, not kept.
    pool.Give(std::move(again), false);
    pool.Give(std::move(b), true);
    EXPECT_EQ(pool.KeptCount(), 0u);
}

TEST(ConnectionPool, BoundsPerServerAndInAll) {
    ConnectionPool pool(2, 3);
    auto a1 = pool.Take("a", 0), a2 = pool.Take("a", 0);
    ASSERT_TRUE(a1 && a2);
    EXPECT_FALSE(pool.Take("a", 0));  // two to one server at most
    auto b1 = pool.Take("b", 0);
    ASSERT_TRUE(b1);
    EXPECT_FALSE(pool.Take("c", 0));  // three in all, every one in use
    // A connection kept for another server makes room: it is closed.
    Use(*b1);
    pool.Give(std::move(b1), true);
    EXPECT_EQ(pool.KeptCount(), 1u);
    auto c1 = pool.Take("c", 0);
    ASSERT_TRUE(c1);
    EXPECT_FALSE(c1->Used());
    EXPECT_EQ(pool.KeptCount(), 0u);
    // A kept connection of the server itself counts toward its bound and is reused.
    Use(*a1);
    pool.Give(std::move(a1), true);
    auto a3 = pool.Take("a", 0);
    ASSERT_TRUE(a3);
    EXPECT_TRUE(a3->Used());
    EXPECT_FALSE(pool.Take("a", 0));
    pool.Give(std::move(a2), false);
    pool.Give(std::move(a3), false);
    pool.Give(std::move(c1), false);
}

TEST(ConnectionPool, ATakeAtTheBoundSleepsUntilOneIsGivenBackOrItsTimeRunsOut) {
    ConnectionPool pool(1, 4);
    auto held = pool.Take("a", 0);
    ASSERT_TRUE(held);
    Use(*held);
    HttpConnection* heldAt = held.get();
    std::atomic<bool> given{false};
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        given = true;
        pool.Give(std::move(held), true);
    });
    auto waited = pool.Take("a", 10);
    EXPECT_TRUE(given);
    ASSERT_EQ(waited.get(), heldAt);
    giver.join();
    // Nobody gives one back: the wait ends empty.
    EXPECT_FALSE(pool.Take("a", 1));
    pool.Give(std::move(waited), false);
    EXPECT_TRUE(pool.Take("a", 0));
}

TEST(ConnectionPool, ManyThreadsNeverHoldMoreThanTheBounds) {
    constexpr size_t kPerServer = 2, kTotal = 3;
    ConnectionPool pool(kPerServer, kTotal);
    std::atomic<int> inUse[2] = {0, 0};
    std::atomic<int> worst[2] = {0, 0};
    std::atomic<int> all{0}, worstAll{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const int s = (t + i) % 2;
                auto c = pool.Take(s == 0 ? "a" : "b", 10);
                ASSERT_TRUE(c);
                int now = ++inUse[s], nowAll = ++all;
                for (int seen = worst[s]; now > seen && !worst[s].compare_exchange_weak(seen, now);) {}
                for (int seen = worstAll; nowAll > seen && !worstAll.compare_exchange_weak(seen, nowAll);) {}
                if (!c->Used()) Use(*c);
                --inUse[s];
                --all;
                pool.Give(std::move(c), i % 3 != 0);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_LE(worst[0], static_cast<int>(kPerServer));
    EXPECT_LE(worst[1], static_cast<int>(kPerServer));
    EXPECT_LE(worstAll, static_cast<int>(kTotal));
    EXPECT_LE(pool.KeptCount(), kTotal);
}

// The crawl's own fetch, which every later outcome waits for, takes the
// next connection given back before the workers already sleeping for one,
// and a wait until given back has no time limit of its own.
TEST(ConnectionPool, TheFirstTurnIsServedBeforeTakersAlreadyWaiting) {
    ConnectionPool pool(2, 2);
    auto a = pool.Take("a", 0), b = pool.Take("b", 0);
    ASSERT_TRUE(a && b);
    std::mutex orderLock;
    std::vector<std::string> order;
    auto taker = [&](std::string who, ConnectionPool::Turn turn) {
        return std::thread([&, who, turn] {
            auto c = pool.Take("c", ConnectionPool::kUntilGiven, turn);
            {
                std::lock_guard lock(orderLock);
                order.push_back(who + (c ? "" : " (none)"));
            }
            pool.Give(std::move(c), false);
        });
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.push_back(taker("worker", ConnectionPool::Turn::InLine));
    EXPECT_TRUE(SleepersReach(pool, 4));
    std::thread crawl = taker("crawl", ConnectionPool::Turn::First);
    EXPECT_TRUE(SleepersReach(pool, 5));
    // One given back: the first turn has it before any worker.
    pool.Give(std::move(a), false);
    crawl.join();
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(order, (std::vector<std::string>{"crawl", "worker", "worker", "worker", "worker"}));
    pool.Give(std::move(b), false);
    EXPECT_EQ(pool.SleepingCount(), 0u);
}
