/*
 * Drives a pool whose jobs return strings and post int notices. Run hands back a ticket; the owner
 * blocks in Wait until a deadline, then collects with TakeEnded and TakeNotices. Ending the pool
 * lets the running job finish but drops queued ones.
 */
#include "common/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <set>
#include <string>

using namespace tx;

namespace {

using Pool = WorkerPool<std::string, int>;

// A Wait deadline ms milliseconds ahead on the steady clock.
std::chrono::steady_clock::time_point In(int ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

TEST(WorkerPool, EveryJobsResultComesBackWithItsTicketAndNoMoreRunAtOnceThanThreads) {
    constexpr int kJobs = 200;
    // running counts jobs inside their body right now; most keeps the highest count seen, so it
    // passes 3 only if more jobs overlapped.
    std::atomic<int> running{0}, most{0};
    std::map<Pool::Ticket, std::string> expected, got;
    std::set<size_t> workers;
    std::mutex workersLock;
    {
        Pool pool(3);
        EXPECT_EQ(pool.Threads(), 3u);
        for (int i = 0; i < kJobs; ++i) {
            Pool::Ticket t = pool.Run([&, i](size_t worker) {
                int now = ++running;
                // Raises most to now unless another job set it higher; a failed exchange reloads
                // seen and retries.
                for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {}
                {
                    std::lock_guard hold(workersLock);
                    workers.insert(worker);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --running;
                return "job " + std::to_string(i);
            });
            expected[t] = "job " + std::to_string(i);
        }
        // Each Wait ends once something is ready, so results are gathered in batches until all 200
        // are in.
        while (got.size() < kJobs) {
            pool.Wait(In(5000));
            auto ended = pool.TakeEnded();
            ASSERT_FALSE(ended.empty());  // each wait ends with a result, long before its deadline
            for (auto& [ticket, result] : ended) got[ticket] = result;
        }
        EXPECT_EQ(pool.Unfinished(), 0u);
    }
    EXPECT_EQ(got, expected);
    EXPECT_LE(most, 3);
    for (size_t w : workers) EXPECT_LT(w, 3u);
}

TEST(WorkerPool, NoticesWakeTheOwnerWhileTheJobRuns) {
    Pool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pool.Run([&pool, released](size_t) {
        pool.Post(7);
        pool.Post(8);
        (void)released.wait_for(std::chrono::seconds(5));
        return std::string("done");
    });
    pool.Wait(In(5000));
    std::vector<int> notices = pool.TakeNotices();
    // Both notices need not come in one wake: the first Wait can return after 7 alone.
    if (notices.size() < 2) {
        pool.Wait(In(5000));
        for (int n : pool.TakeNotices()) notices.push_back(n);
    }
    EXPECT_EQ(notices, (std::vector<int>{7, 8}));
    EXPECT_TRUE(pool.TakeEnded().empty());  // the job still runs
    EXPECT_EQ(pool.Unfinished(), 1u);
    release.set_value();
    pool.Wait(In(5000));
    auto ended = pool.TakeEnded();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].second, "done");
    // Woken by hand, or at the deadline, with nothing to take.
    pool.Wake();
    pool.Wait(In(5000));
    pool.Wait(In(20));
    EXPECT_TRUE(pool.TakeEnded().empty());
    EXPECT_TRUE(pool.TakeNotices().empty());
}

TEST(WorkerPool, ItsEndLetsTheRunningJobEndAndDropsTheQueuedOnes) {
    std::atomic<int> ran{0};
    std::promise<void> begun, release;
    std::shared_future<void> released = release.get_future().share();
    std::thread releaser;
    {
        Pool pool(1);
        pool.Run([released, &ran, &begun](size_t) {
            begun.set_value();
            (void)released.wait_for(std::chrono::seconds(5));
            ++ran;
            return std::string();
        });
        for (int i = 0; i < 10; ++i) pool.Run([&ran](size_t) {
            ++ran;
            return std::string();
        });
        // Ending the pool only once the first job has begun keeps the single thread busy and the
        // ten others queued.
        ASSERT_EQ(begun.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
        // Releases the job from another thread, since the destructor below blocks this one until
        // that job ends.
        releaser = std::thread([&release] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            release.set_value();
        });
    }  // waits for the first job, drops the other ten
    releaser.join();
    // Only the job already running counted; the queued ten never started.
    EXPECT_EQ(ran, 1);
}
