#pragma once
// A few threads that run jobs for the one thread that owns the pool: the
// owner hands out jobs, sleeps until results (or notices) come, and takes
// them, so that every decision stays with the owner while the waiting for
// servers and disks happens side by side. A job's result comes back with
// the ticket its Run gave; jobs may also post notices (a line to show at
// once) while they run. Every wait sleeps on a condition variable with a
// deadline. The owner's calls come from one thread; Post and Wake from any.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tx {

template <class Result, class Notice>
class WorkerPool {
public:
    using Ticket = uint64_t;
    using Job = std::function<Result(size_t worker)>;  // worker: 0 .. Threads()-1, the thread it runs on
    using Clock = std::chrono::steady_clock;

    explicit WorkerPool(size_t threads) {
        if (threads == 0) threads = 1;
        for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Serve(i); });
    }
    // Jobs not begun are dropped; those under way end first (each is bounded
    // by the time-outs of what it waits for).
    ~WorkerPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            jobs_.clear();
        }
        jobAdded_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    size_t Threads() const { return threads_.size(); }

    // Queues a job; the first free thread runs it.
    Ticket Run(Job job) {
        Ticket ticket;
        {
            std::lock_guard lock(mutex_);
            ticket = nextTicket_++;
            jobs_.push_back({ticket, std::move(job)});
            ++unfinished_;
        }
        jobAdded_.notify_one();
        return ticket;
    }
    // Jobs queued or running whose results have not been taken.
    size_t Unfinished() const {
        std::lock_guard lock(mutex_);
        return unfinished_;
    }

    // Sleeps until a result or a notice is there to take, Wake was called,
    // or the deadline passed.
    void Wait(Clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        ownerCalled_.wait_until(lock, deadline, [this] { return woken_ || !ended_.empty() || !notices_.empty(); });
        woken_ = false;
    }
    // The results of the jobs that ended since the last call, in the order they ended.
    std::vector<std::pair<Ticket, Result>> TakeEnded() {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<Ticket, Result>> out(std::make_move_iterator(ended_.begin()),
                                                   std::make_move_iterator(ended_.end()));
        unfinished_ -= ended_.size();
        ended_.clear();
        return out;
    }
    std::vector<Notice> TakeNotices() {
        std::lock_guard lock(mutex_);
        std::vector<Notice> out(std::make_move_iterator(notices_.begin()), std::make_move_iterator(notices_.end()));
        notices_.clear();
        return out;
    }

    // From a job: a notice for the owner, who is woken.
    void Post(Notice notice) {
        {
            std::lock_guard lock(mutex_);
            notices_.push_back(std::move(notice));
        }
        ownerCalled_.notify_one();
    }
    // Wakes the owner's Wait.
    void Wake() {
        {
            std::lock_guard lock(mutex_);
            woken_ = true;
        }
        ownerCalled_.notify_one();
    }

private:
    struct Queued {
        Ticket ticket;
        Job job;
    };

    void Serve(size_t worker) {
        for (;;) {
            Queued next;
            {
                std::unique_lock lock(mutex_);
                jobAdded_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
                if (stopping_) return;
                next = std::move(jobs_.front());
                jobs_.pop_front();
            }
            Result result = next.job(worker);
            {
                std::lock_guard lock(mutex_);
                ended_.emplace_back(next.ticket, std::move(result));
            }
            ownerCalled_.notify_one();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable jobAdded_, ownerCalled_;
    std::deque<Queued> jobs_;
    std::vector<std::pair<Ticket, Result>> ended_;
    std::vector<Notice> notices_;
    Ticket nextTicket_ = 0;
    size_t unfinished_ = 0;
    bool woken_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // last: they start once the rest is ready
};

}  // namespace tx
