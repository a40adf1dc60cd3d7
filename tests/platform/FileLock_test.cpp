// One holder of a file's lock at a time: a second process is told it is
// taken, or waits until the first gives it back.
#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/ChildRun.h"
#include "support/TempDir.h"

using platform::FileLock;
using platform::LockResult;
using txtest::TempDir;

namespace {

const char* Name(LockResult r) {
    switch (r) {
        case LockResult::Taken: return "taken";
        case LockResult::Busy: return "busy";
        case LockResult::Failed: return "failed";
    }
    return "?";
}

}  // namespace

TEST(FileLock, ASecondProcessIsToldOrWaits) {
    TempDir t;
    t.Write("job.ini", "[MAIN]\n[END]\n");
    FileLock held;
    ASSERT_EQ(held.Take(t / "JOB.INI", false), LockResult::Taken);  // found without regard to case
    auto tryOnce = [&] {
        held = FileLock{};  // the child's copy of the descriptor goes; the parent's lock stays
        FileLock mine;
        return std::string(Name(mine.Take(t / "job.ini", false)));
    };
    EXPECT_EQ(txtest::RunInChild(tryOnce).result, "busy");

    // A waiting child gets the lock once the holder gives it back.
    std::string waited;
    std::thread child([&] {
        waited = txtest::RunInChild([&] {
                     held = FileLock{};
                     FileLock mine;
                     return std::string(Name(mine.Take(t / "job.ini", true)));
                 }).result;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held = FileLock{};
    child.join();
    EXPECT_EQ(waited, "taken");
    EXPECT_EQ(txtest::RunInChild(tryOnce).result, "taken");
}

TEST(FileLock, AFileThatIsNotThereFails) {
    TempDir t;
    FileLock lock;
    EXPECT_EQ(lock.Take(t / "absent.ini", false), LockResult::Failed);
    EXPECT_EQ(lock.Problem(), "No such file or directory");
    EXPECT_FALSE(lock.Held());
}
