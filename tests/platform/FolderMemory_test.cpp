#include "platform/FolderMemory.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace platform;

namespace {

FolderStamp Stamp(uint64_t inode, int64_t modified) {
    FolderStamp s;
    s.device = 7;
    s.inode = inode;
    s.changedSeconds = modified;
    s.modifiedSeconds = modified;
    return s;
}

}  // namespace

TEST(FolderMemory, NamesAreTrustedOnlyAtTheStampTheyWereTakenAt) {
    FolderMemory memory;
    memory.Remember(Stamp(1, 100), {".", "..", "Index.HTML", "img"});
    struct Case { FolderStamp stamp; const char* name; std::optional<bool> answer; } cases[] = {
        {Stamp(1, 100), "index.html", true},   // another case of a listed name
        {Stamp(1, 100), "IMG", true},
        {Stamp(1, 100), "new.html", false},    // certainly not there
        {Stamp(1, 101), "new.html", std::nullopt},  // the folder changed since
        {Stamp(2, 100), "new.html", std::nullopt},  // another folder
    };
    for (const Case& c : cases) EXPECT_EQ(memory.MayHold(c.stamp, c.name), c.answer) << c.name;
}

TEST(FolderMemory, OwnChangesKeepTheListingTrue) {
    FolderMemory memory;
    memory.Remember(Stamp(1, 100), {"a.part"});
    memory.Changed(Stamp(1, 100), Stamp(1, 101), "Page.html", "a.part");
    EXPECT_EQ(memory.MayHold(Stamp(1, 101), "PAGE.HTML"), true);
    EXPECT_EQ(memory.MayHold(Stamp(1, 101), "a.part"), false);
    EXPECT_EQ(memory.MayHold(Stamp(1, 100), "page.html"), std::nullopt);
    // A change seen from a stamp that was no longer current: the folder is forgotten.
    memory.Changed(Stamp(1, 100), Stamp(1, 102), "b", "");
    EXPECT_EQ(memory.MayHold(Stamp(1, 101), "page.html"), std::nullopt);
    EXPECT_EQ(memory.MayHold(Stamp(1, 102), "b"), std::nullopt);
    EXPECT_TRUE(memory.Empty());
}

TEST(FolderMemory, TwoCasesOfANameCountTwice) {
    FolderMemory memory;
    memory.Remember(Stamp(1, 100), {"x", "X"});
    memory.Changed(Stamp(1, 100), Stamp(1, 101), "", "x");
    EXPECT_EQ(memory.MayHold(Stamp(1, 101), "x"), true);  // "X" is still there
}

TEST(FolderMemory, ForgetsEverythingPastItsBound) {
    FolderMemory memory;
    memory.Remember(Stamp(1, 100), {"kept"});
    std::vector<std::string> many(FolderMemory::kMaxNames);
    for (size_t i = 0; i < many.size(); ++i) many[i] = "n" + std::to_string(i);
    memory.Remember(Stamp(2, 100), many);
    EXPECT_EQ(memory.MayHold(Stamp(1, 100), "kept"), std::nullopt);
    EXPECT_EQ(memory.MayHold(Stamp(2, 100), "n5"), true);
    EXPECT_LE(memory.NameCount(), FolderMemory::kMaxNames);
}

// The guess by path: which folder was last remembered under a path, and
// whether it lacked the name then. It follows this process's own changes,
// the folder a path leads to now, and forgets with the memory.
TEST(FolderMemory, TheGuessByPathFollowsWhatWasLastRemembered) {
    FolderMemory memory;
    memory.Remember(Stamp(1, 100), {"Index.HTML"}, "out/sec03");
    memory.Remember(Stamp(3, 100), {"x"});  // remembered without a path: no guess for it
    struct Case { const char* path; const char* name; bool lacks; } before[] = {
        {"out/sec03", "new.html", true},
        {"out/sec03", "INDEX.html", false},  // another case of a remembered name
        {"out/other", "new.html", false},    // never remembered under this path
        {"", "new.html", false},
    };
    for (const Case& c : before) EXPECT_EQ(memory.LikelyLacks(c.path, c.name), c.lacks) << c.path << " " << c.name;

    memory.Changed(Stamp(1, 100), Stamp(1, 101), "new.html", "Index.HTML");
    EXPECT_FALSE(memory.LikelyLacks("out/sec03", "NEW.HTML"));
    EXPECT_TRUE(memory.LikelyLacks("out/sec03", "index.html"));

    // The path leads to another folder now (removed and made again).
    memory.Remember(Stamp(2, 200), {"new.html", "index.html"}, "out/sec03");
    EXPECT_FALSE(memory.LikelyLacks("out/sec03", "index.html"));
    EXPECT_TRUE(memory.LikelyLacks("out/sec03", "other.html"));

    // A change seen from a stale stamp forgets the folder, and with it the guess.
    memory.Changed(Stamp(2, 100), Stamp(2, 300), "b", "");
    EXPECT_FALSE(memory.LikelyLacks("out/sec03", "other.html"));
}

TEST(FolderMemory, ForgetsEverythingPastItsBoundOfPaths) {
    FolderMemory memory;
    for (size_t i = 0; i < FolderMemory::kMaxPaths; ++i)
        memory.Remember(Stamp(i + 1, 100), {}, "folder" + std::to_string(i));
    EXPECT_TRUE(memory.LikelyLacks("folder0", "x"));
    memory.Remember(Stamp(FolderMemory::kMaxPaths + 1, 100), {}, "one more");
    EXPECT_FALSE(memory.LikelyLacks("folder0", "x"));
    EXPECT_EQ(memory.MayHold(Stamp(1, 100), "x"), std::nullopt);
    EXPECT_TRUE(memory.LikelyLacks("one more", "x"));
}

// A folder's times move in coarse steps: a listing taken (or kept by an own
// change) within moments of the folder's last change may miss a name another
// process made in the same step, so its "no" is not settled; an older one is.
TEST(FolderMemory, AListingOfARecentlyChangedFolderIsNotSettled) {
    const int64_t now = static_cast<int64_t>(time(nullptr));
    FolderMemory memory;
    struct Case { FolderStamp stamp; bool settled; } cases[] = {
        {Stamp(1, now), false},       // changed just now
        {Stamp(2, now + 60), false},  // a clock set back: never taken as settled
        {Stamp(3, now - 60), true},   // a minute ago
        {Stamp(4, 100), true},
    };
    for (const Case& c : cases) {
        memory.Remember(c.stamp, {"a.html"});
        EXPECT_EQ(memory.Settled(c.stamp), c.settled) << c.stamp.inode;
        EXPECT_EQ(memory.MayHold(c.stamp, "b.html"), false) << c.stamp.inode;  // still answered
    }
    EXPECT_FALSE(memory.Settled(Stamp(4, 101)));  // not remembered at that stamp
    memory.Changed(Stamp(3, now - 60), Stamp(3, now), "b.html", "");
    EXPECT_FALSE(memory.Settled(Stamp(3, now)));  // an own change is recent by itself
}
