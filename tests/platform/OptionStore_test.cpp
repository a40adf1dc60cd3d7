/*
 * Tests reading and writing boolean options in a sectioned text store, addressed by section and
 * key names matched in any case. ReadOptionBool returns -1 when the store or section cannot be
 * opened, 1 when no usable value is there, and 0 when it sets the value; when asked, it creates a
 * missing section. WriteOptionBool replaces the whole file and keeps every other section and key.
 * OptionStorePathFrom picks the store's location from three candidate folders.
 */
#include "platform/OptionStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"

using namespace platform;
using txtest::TempDir;

// Without create, a missing store gives -1. With create, the section header is written, 1 is
// returned and the value stays as passed in.
TEST(OptionStore, AMissingKeyIsCreatedAndTheBoxStaysUnchecked) {
    TempDir d;
    std::string store = d / "cfg/tovalex/registry";
    bool value = true;
    EXPECT_EQ(ReadOptionBool(store, "Software\\Tovalex", "hangup", false, value), -1);
    EXPECT_EQ(ReadOptionBool(store, "Software\\Tovalex", "hangup", true, value), 1);
    EXPECT_TRUE(value);  // untouched
    EXPECT_EQ(d.Read("cfg/tovalex/registry"), "[Software\\Tovalex]\n");
    // The section made by the previous call is found in another case, but the key is still absent,
    // so the result stays 1.
    EXPECT_EQ(ReadOptionBool(store, "software\\tovalex", "HANGUP", false, value), 1);
}

TEST(OptionStore, WritesReadBackAndAnyNonZeroIsTrue) {
    TempDir d;
    std::string store = d / "registry";
    ASSERT_EQ(WriteOptionBool(store, "Software\\Tovalex", "hangup", true, true), 0);
    bool value = false;
    ASSERT_EQ(ReadOptionBool(store, "Software\\Tovalex", "hangup", true, value), 0);
    EXPECT_TRUE(value);
    // A write in another case updates the same key: the file keeps the section's first spelling
    // and the key's newest one.
    ASSERT_EQ(WriteOptionBool(store, "SOFTWARE\\TOVALEX", "HangUp", true, false), 0);
    ASSERT_EQ(ReadOptionBool(store, "Software\\Tovalex", "hangup", true, value), 0);
    EXPECT_FALSE(value);
    EXPECT_EQ(d.Read("registry"), "[Software\\Tovalex]\nHangUp=0\n");
    // A same-named key in another section is ignored; any integer other than 0 reads true, even
    // with spaces around '='. A non-number or an absent key gives 1 and leaves v unset.
    struct Case { const char* text; int rc; bool value; } cases[] = {
        {"hangup=1", 0, true}, {"hangup=7", 0, true}, {"hangup = -1", 0, true}, {"hangup=0", 0, false},
        {"hangup=yes", 1, false}, {"other=1", 1, false}};
    for (const Case& c : cases) {
        d.Write("preset", std::string("[Other]\nhangup=1\n[Software\\Tovalex]\n") + c.text + "\n");
        bool v = false;
        EXPECT_EQ(ReadOptionBool(d / "preset", "Software\\Tovalex", "hangup", true, v), c.rc) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(OptionStore, AReplaceIsAtomicAndKeepsOtherKeys) {
    TempDir d;
    d.Write("registry", "[Other]\nx=5\n[Software\\Tovalex]\nhangup=0\n");
    ASSERT_EQ(WriteOptionBool(d / "registry", "Software\\Tovalex", "hangup", true, true), 0);
    EXPECT_EQ(d.Read("registry"), "[Other]\nx=5\n[Software\\Tovalex]\nhangup=1\n");
    std::vector<std::string> names;
    // A listing of the whole folder shows whether the replace left any temporary file behind.
    for (auto& e : std::filesystem::directory_iterator(d.Path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"registry"});  // no temporary file left behind
    // A store that cannot be read behaves as a key that cannot be opened, and stays as it is.
    std::filesystem::create_directory(d / "dir-store");
    bool v = false;
    EXPECT_EQ(ReadOptionBool(d / "dir-store", "Software\\Tovalex", "hangup", true, v), -1);
    EXPECT_EQ(WriteOptionBool(d / "dir-store", "Software\\Tovalex", "hangup", true, true), -1);
    EXPECT_TRUE(std::filesystem::is_directory(d / "dir-store"));
}

TEST(OptionStore, ReadingWithoutCreateLeavesNoFile) {
    TempDir d;
    bool value = false;
    EXPECT_EQ(ReadOptionBool(d / "cfg/tovalex/registry", "Software\\Tovalex", "hangup", false, value), -1);
    EXPECT_FALSE(d.Exists("cfg"));
}

TEST(OptionStore, PathFollowsXdgConfigHomeThenHomeThenThePasswordDatabase) {
    // A non-empty XDG value is used only if absolute; otherwise the home value, then the password
    // database's, gets ".config" appended.
    struct Case { const char* xdg, *home, *password, *path; } cases[] = {
        {"/x/cfg", "/h", "/pw", "/x/cfg/tovalex/registry"},
        {"", "/h", "/pw", "/h/.config/tovalex/registry"},
        {"relative/cfg", "/h", "/pw", "/h/.config/tovalex/registry"},  // not absolute: ignored
        {"", "", "/pw", "/pw/.config/tovalex/registry"},
        {"/x/cfg", "", "/pw", "/x/cfg/tovalex/registry"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(OptionStorePathFrom(cases[i].xdg, cases[i].home, cases[i].password), cases[i].path) << "row " << i;
}
