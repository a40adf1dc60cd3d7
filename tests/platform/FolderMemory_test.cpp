#include "platform/FolderMemory.h"

#include <gtest/gtest.h>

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
