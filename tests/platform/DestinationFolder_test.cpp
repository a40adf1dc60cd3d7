/*
 * Tests DestinationFolder, a handle on one folder through which names are opened, looked up, made,
 * moved, linked and erased. Names may use backslashes or slashes, and each component is matched
 * without regard to case, preferring the exact spelling. Every operation stays below the folder:
 * names with dot components or NUL are refused by their spelling, and links are followed only
 * while they stay inside. Results come back as problem objects whose Text, Failed and similar
 * checks the tests compare. A kernel without openat2 makes the folder refuse itself, so nothing is
 * written.
 */
#include "platform/DestinationFolder.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>

#include "platform/FileSink.h"
#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace platform;
using txtest::TempDir;
namespace fs = std::filesystem;

TEST(DestinationFolder, OpensMadeOrThroughALinkAndRefusesWhatIsMissing) {
    TempDir t;
    // Without the second argument, a missing folder is refused and nothing is made, not even the
    // first level "a".
    DestinationFolder missing(t / "a/b");
    EXPECT_FALSE(missing.Ready());
    EXPECT_EQ(missing.Error().Text(), "folder not found");
    EXPECT_FALSE(t.Exists("a"));

    // With true, the folders are made. Backslashes and a trailing separator are accepted, and
    // Shown gives the path with slashes and no trailing one.
    DestinationFolder made(t.Path() + "\\a\\b\\", true);
    ASSERT_TRUE(made.Ready());
    EXPECT_TRUE(fs::is_directory(t / "a/b"));
    EXPECT_EQ(made.Shown(), t.Path() + "/a/b");
    EXPECT_EQ(made.ShownPath("c\\d.html"), t.Path() + "/a/b/c/d.html");

    // A folder named through a link is the folder it leads to; found without regard to case.
    fs::create_directory_symlink(t / "a", t / "Link");
    // "LINK/B" reaches a/b through the symlink "Link": case is ignored for each component, and the
    // link is followed because it stays inside.
    DestinationFolder linked(t / "LINK/B");
    ASSERT_TRUE(linked.Ready());
    ASSERT_EQ(linked.MakeFolders("new").Text(), "no error");
    EXPECT_TRUE(fs::is_directory(t / "a/b/new"));

    TempDir cwd;
    txtest::CurrentDirScope here(cwd.Path());
    // An empty path is the current directory, and ShownPath then returns the name alone.
    DestinationFolder current("");
    ASSERT_TRUE(current.Ready());
    EXPECT_EQ(current.ShownPath("x"), "x");
    ASSERT_EQ(current.MakeFolders("x/y").Text(), "no error");
    EXPECT_TRUE(fs::is_directory(cwd / "x/y"));
}

// Names are found as the file layer finds them: the exact spelling first,
// else the first other case in byte order; new ones keep their spelling.
TEST(DestinationFolder, NamesFoundWithoutRegardToCase) {
    TempDir t;
    t.Write("Sub/Page.HTML", "page");
    t.Write("Sub/same", "1");
    t.Write("Sub/SAME", "2");
    t.Write("Sub/Same", "3");
    DestinationFolder folder(t.Path());
    ASSERT_TRUE(folder.Ready());
    File f;
    ASSERT_EQ(folder.OpenRead("sub/page.html", f).Text(), "no error");
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, sizeof buf), 4u);
    EXPECT_STREQ(buf, "page");
    auto read = [&](const char* name) {
        File g;
        if (folder.OpenRead(name, g).Failed()) return std::string("-");
        char c = 0;
        return g.Read(&c, 1) == 1 ? std::string(1, c) : std::string("?");
    };
    // SUB has no exact spelling, so Sub is used, and Same matches exactly, giving "3". For sAmE
    // there is no exact match; in byte order 'A' (0x41) sorts before 'a' (0x61), so SAME comes
    // before Same and same, giving "2".
    EXPECT_EQ(read("SUB/Same"), "3");
    EXPECT_EQ(read("sub/sAmE"), "2");
    EXPECT_EQ(read("sub/none"), "-");
    // Status accepts backslashes. A file shows faArchive and a folder faDirectory; a missing name
    // gives an empty optional.
    std::optional<EntryStatus> status = folder.Status("SUB\\PAGE.html");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->size, 4);
    EXPECT_TRUE(status->attr & faArchive);
    EXPECT_TRUE(folder.Status("sub")->attr & faDirectory);
    EXPECT_FALSE(folder.Status("sub/none"));

    // The existing Sub is reused, while New and Deeper are made with the spelling given. No SUB
    // folder appears.
    ASSERT_EQ(folder.MakeFolders("SUB/New/Deeper").Text(), "no error");
    EXPECT_TRUE(fs::is_directory(t / "Sub/New/Deeper"));
    EXPECT_FALSE(t.Exists("SUB"));
}

TEST(DestinationFolder, MoveNeverReplacesAndEraseNeverTakesAFolder) {
    TempDir t;
    t.Write("a.orig", "original");
    t.Write("taken", "someone's");
    t.Write("dir/inside", "");
    DestinationFolder folder(t.Path());
    ASSERT_TRUE(folder.Ready());
    // "TAKEN" finds "taken" without regard to case, so the move is refused and the target is left
    // untouched.
    EXPECT_EQ(folder.Move("a.orig", "TAKEN").Text(), "file exists");
    EXPECT_EQ(t.Read("taken"), "someone's");
    // The source is found without regard to case, and the target's missing folders kept/sub are
    // made.
    ASSERT_EQ(folder.Move("A.ORIG", "kept/sub/a.html").Text(), "no error");
    EXPECT_EQ(t.Read("kept/sub/a.html"), "original");
    EXPECT_FALSE(t.Exists("a.orig"));
    EXPECT_EQ(folder.Move("a.orig", "b").Text(), "file not found");
    // Erase refuses a folder, even a non-empty one, and leaves its contents in place.
    EXPECT_EQ(folder.Erase("dir").Text(), "is a directory");
    EXPECT_TRUE(t.Exists("dir/inside"));
    EXPECT_EQ(folder.Erase("Taken").Text(), "no error");
    EXPECT_FALSE(t.Exists("taken"));
}

// A second name for a plain file: no byte copied, never over an entry,
// never for a folder or a link, never through a link that leads outside.
TEST(DestinationFolder, LinkGivesAPlainFileASecondNameOnly) {
    TempDir t;
    t.Write("in/kept/page", "original");
    t.Write("in/taken", "someone's");
    t.Write("outside/secret", "secret");
    fs::create_symlink("kept/page", t / "in/page-link");
    fs::create_directory_symlink(t / "outside", t / "in/up");
    DestinationFolder folder(t / "in");
    ASSERT_TRUE(folder.Ready());
    ASSERT_TRUE(folder.Link("kept/page", "new/page.html").Ok());
    EXPECT_EQ(t.Read("in/new/page.html"), "original");
    // A link count of 2 shows that a hard link was made, not a copy.
    EXPECT_EQ(fs::hard_link_count(t / "in/kept/page"), 2u);
    EXPECT_TRUE(folder.Link("kept/page", "taken").AlreadyExists());
    EXPECT_EQ(t.Read("in/taken"), "someone's");
    // A folder or a symbolic link as the source is refused with "operation not permitted".
    EXPECT_EQ(folder.Link("kept", "folder-link").Text(), "operation not permitted");
    EXPECT_EQ(folder.Link("page-link", "link-link").Text(), "operation not permitted");
    EXPECT_TRUE(folder.Link("gone", "b").FileNotFound());
    // The link is refused when either the target or the source goes through "up", which leads
    // outside.
    EXPECT_TRUE(folder.Link("kept/page", "up/page").Failed());
    EXPECT_TRUE(folder.Link("up/secret", "secret").Failed());
    EXPECT_FALSE(t.Exists("in/folder-link") || t.Exists("in/link-link") || t.Exists("in/secret"));
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "outside"), fs::directory_iterator()), 1);
}

// No name and no link leads outside: every look-up, read, folder, move and
// removal below the folder is refused there, and nothing outside changes.
TEST(DestinationFolder, NothingOutsideIsReachedByAnyName) {
    TempDir t;
    t.Write("outside/secret", "secret");
    t.Write("in/file", "in");
    fs::create_directory_symlink(t / "outside", t / "in/up");        // absolute, leads out
    fs::create_directory_symlink("../outside", t / "in/rel");        // relative, leads out
    fs::create_directory_symlink(".", t / "in/self");                // stays inside
    fs::create_symlink(t / "outside/secret", t / "in/secret-link");  // a file outside
    DestinationFolder folder(t / "in");
    ASSERT_TRUE(folder.Ready());
    // "./file" names a file inside but is still refused for its dot component, as is the self/..
    // route. The other names lead out by "..", by a link, or to a file outside.
    for (const char* name : {"../outside/secret", "..\\outside\\secret", "up/secret", "rel/secret",
                             "./file", "self/../../outside/secret", "secret-link"}) {
        File f;
        EXPECT_TRUE((folder.OpenRead(name, f)).Failed()) << name;
        // Status may return a value for such a name, but never one marked as a file.
        EXPECT_FALSE(folder.Status(name) && (folder.Status(name)->attr & faArchive)) << name;
    }
    File f;
    EXPECT_EQ(folder.OpenRead("self/file", f).Text(), "no error");  // a link that stays inside is followed
    // On failure, the FolderProblem records the folder where making stopped and gives a text
    // naming it.
    FolderProblem problem;
    EXPECT_TRUE((folder.MakeFolders("up/made", &problem)).Failed());
    EXPECT_EQ(problem.folder, t.Path() + "/in/up");
    EXPECT_EQ(problem.Text(),
              "its folder " + t.Path() + "/in/up cannot be made: a link on its way leads outside");
    EXPECT_TRUE((folder.MakeFolders("rel/made")).Failed());
    EXPECT_TRUE((folder.MakeFolders("../made")).Failed());
    EXPECT_TRUE((folder.Move("file", "up/file")).Failed());
    EXPECT_TRUE((folder.Move("up/secret", "taken")).Failed());
    EXPECT_TRUE((folder.Erase("up/secret")).Failed());
    EXPECT_TRUE((folder.Erase("../outside/secret")).Failed());
    EXPECT_EQ(t.Read("outside/secret"), "secret");
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "outside"), fs::directory_iterator()), 1);
    EXPECT_EQ(t.Read("in/file"), "in");
}

// The names refused for their spelling alone, before any look-up.
TEST(DestinationFolder, AcceptsNamesWithoutDotComponentsOrNul) {
    const struct {
        std::string_view name;
        bool accepted;
    } cases[] = {
        {"a/b.html", true},  {"a\\b", true},     {"..a/b..", true}, {"a//b/", true},
        {"%2e%2e/x", true},  {"", true},         {"../x", false},   {"a/./b", false},
        {"a\\..\\b", false}, {"a/..", false},    {".", false},      {std::string_view("a\0b", 3), false},
    };
    // Only "." and ".." components, after either separator, and NUL bytes are refused. "..a",
    // "%2e%2e" (left undecoded), empty names and doubled slashes pass.
    for (const auto& c : cases) EXPECT_EQ(DestinationFolder::AcceptsName(c.name), c.accepted) << c.name;
}

// A kernel without openat2 (before Linux 5.6) could not keep names inside:
// the folder is refused and nothing is written. Played in a child process
// whose openat2 fails as such a kernel's does.
TEST(DestinationFolder, WithoutOpenat2NothingIsWritten) {
    TempDir t;
    auto outcome = txtest::RunInChild([&] {
        // A seccomp filter that loads the system call number. For openat2 it falls through to
        // returning ENOSYS; for any other call the jump skips one instruction to allow it.
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        // PR_SET_NO_NEW_PRIVS lets an unprivileged process install the filter. If either call
        // fails, "no filter" is returned, and the expectation below fails visibly.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return std::string("no filter");
        DestinationFolder folder(t / "made", true);
        FileSink sink;
        // The refusal carries ENOSYS as its system error, and a FileSink cannot begin a file in a
        // refused folder.
        std::string out = folder.Ready() ? "ready" : "refused " + std::to_string(folder.Error().SystemError());
        out += sink.Begin(folder, "x.txt") ? " | begun" : " | not begun";
        return out;
    });
    EXPECT_EQ(outcome.result, "refused " + std::to_string(ENOSYS) + " | not begun");
    EXPECT_FALSE(t.Exists("made/x.txt"));
}
