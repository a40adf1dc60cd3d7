#include "platform/FileSink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace platform;
using txtest::TempDir;
namespace fs = std::filesystem;

namespace {

// The names below a folder that are temporary files of the sinks.
std::vector<std::string> Temporaries(const std::string& root) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (IsTemporaryFileName(e.path().filename().string()))
            found.push_back(fs::relative(e.path(), root).string());
    return found;
}

// Every entry below root with its bytes ("<folder>" for folders, "-> target" for links).
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string rel = fs::relative(it->path(), root).string();
        if (it->is_symlink())
            entries[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[rel] = "<folder>";
        else
            entries[rel] = txtest::ReadFile(it->path().string());
    }
    return entries;
}

LocalTime Time(int year, int month, int day) {
    LocalTime t;
    t.year = static_cast<uint16_t>(year);
    t.month = static_cast<uint16_t>(month);
    t.day = static_cast<uint16_t>(day);
    t.hour = 10;
    return t;
}

}  // namespace

TEST(FileSink, CommitPutsTheWholeFileInPlaceWithItsDate) {
    TempDir t;
    t.Write("site/Page.HTML", "old");
    DestinationFolder folder(t / "site");
    ASSERT_TRUE(folder.Ready());
    FileSink sink;
    ASSERT_TRUE(sink.Begin(folder, "page.html")) << sink.Problem();
    EXPECT_TRUE(sink.Active());
    ASSERT_TRUE(sink.Write("new "));
    ASSERT_TRUE(sink.Write(std::string(100000, 'x')));
    EXPECT_EQ(t.Read("site/Page.HTML"),
              "old");  // nothing under the target's name before the commit
    EXPECT_EQ(Temporaries(t.Path()).size(), 1u);
    File back;
    ASSERT_EQ(sink.ReadBack(back).Text(), "no error");
    EXPECT_EQ(back.OpenedSize(), 100004);
    ASSERT_EQ(sink.SetLastWriteTime(Time(2001, 2, 3)).Text(), "no error");
    EXPECT_EQ(sink.ShownTarget(), t.Path() + "/site/page.html");
    ASSERT_EQ(sink.Commit().Text(), "no error");
    EXPECT_FALSE(sink.Active());
    // The entry of another case takes the content under its own spelling.
    EXPECT_EQ(t.Read("site/Page.HTML"), "new " + std::string(100000, 'x'));
    EXPECT_FALSE(t.Exists("site/page.html"));
    LocalTime stamped;
    ASSERT_EQ(GetFileTime(t / "site/Page.HTML", stamped).Text(), "no error");
    EXPECT_EQ(stamped.year, 2001);
    EXPECT_EQ(stamped.day, 3);
    // A new name keeps its spelling; its folders are made, found in other cases on the way.
    ASSERT_TRUE(sink.Begin(folder, "SITE2/Deeper\\New.Txt"));
    ASSERT_TRUE(sink.Write("n"));
    ASSERT_EQ(sink.Commit().Text(), "no error");
    EXPECT_EQ(t.Read("site/SITE2/Deeper/New.Txt"), "n");
    EXPECT_TRUE(Temporaries(t.Path()).empty());
}

TEST(FileSink, AbortedOrDroppedTheTargetStaysAsItWas) {
    TempDir t;
    t.Write("kept.txt", "earlier");
    DestinationFolder folder(t.Path());
    {
        FileSink sink;
        ASSERT_TRUE(sink.Begin(folder, "kept.txt"));
        ASSERT_TRUE(sink.Write("half"));
        sink.Abort();
        EXPECT_FALSE(sink.Active());
        EXPECT_TRUE((sink.Commit()).Failed());
        ASSERT_TRUE(sink.Begin(folder, "kept.txt"));
        ASSERT_TRUE(sink.Write("half again"));
    }  // dropped without a commit
    EXPECT_EQ(t.Read("kept.txt"), "earlier");
    EXPECT_TRUE(Temporaries(t.Path()).empty());
}

// A folder or a read-only file in the target's place is never replaced.
TEST(FileSink, AFolderOrAReadOnlyFileKeepsItsPlace) {
    TempDir t;
    t.Write("dir/inside", "in");
    t.Write("ro.txt", "read-only");
    chmod((t / "ro.txt").c_str(), 0444);
    DestinationFolder folder(t.Path());
    for (const char* target : {"dir", "RO.TXT"}) {
        FileSink sink;
        ASSERT_TRUE(sink.Begin(folder, target)) << target;
        ASSERT_TRUE(sink.Write("new"));
        EXPECT_EQ(sink.Commit().Text(), std::string(target) == "dir" ? "is a directory" : "permission denied") << target;
        EXPECT_FALSE(sink.Active());
    }
    EXPECT_EQ(t.Read("dir/inside"), "in");
    EXPECT_EQ(t.Read("ro.txt"), "read-only");
    EXPECT_TRUE(Temporaries(t.Path()).empty());
}

// Whatever a name holds and whatever links lie on its way, nothing is
// created or changed outside the folder. A file link in the target's place
// is replaced as a name, the file it led to untouched.
TEST(FileSink, NothingIsWrittenOutsideTheFolder) {
    TempDir t;
    t.Write("outside/secret", "secret");
    t.Write("in/keep", "keep");
    fs::create_directory_symlink(t / "outside", t / "in/up");
    fs::create_directory_symlink("../outside", t / "in/rel");
    fs::create_directory_symlink("loop", t / "in/loop");
    fs::create_symlink(t / "outside/secret", t / "in/secret-link");
    DestinationFolder folder(t / "in");
    ASSERT_TRUE(folder.Ready());
    const auto outside = Tree(t / "outside");
    struct Case {
        const char* name;
        bool stored;
        const char* problem;
    } cases[] = {
        {"../escaped", false, "a name that is not allowed"},
        {"a/../../escaped", false, "a name that is not allowed"},
        {"..\\escaped", false, "a name that is not allowed"},
        {"./x", false, "a name that is not allowed"},
        {"up/secret", false, "cannot be made: a link on its way leads outside"},
        {"up/new", false, "cannot be made: a link on its way leads outside"},
        {"rel/new", false, "cannot be made: a link on its way leads outside"},
        {"loop/new", false, "cannot be made: "},
        {"", false, "a name that is not allowed"},
        {"/etc/passwd", true, ""},  // a leading separator names nothing above: inside
        {"C:\\x", true, ""},        // no drive: a folder "C:" inside
        {"secret-link", true, ""},
    };
    for (const Case& c : cases) {
        FileSink sink;
        bool begun = sink.Begin(folder, c.name);
        EXPECT_EQ(begun, c.stored) << c.name;
        if (!begun) {
            EXPECT_NE(sink.Problem().find(c.problem), std::string::npos)
                << c.name << ": " << sink.Problem();
            continue;
        }
        ASSERT_TRUE(sink.Write("from the server"));
        EXPECT_EQ(sink.Commit().Text(), "no error") << c.name;
    }
    EXPECT_EQ(Tree(t / "outside"), outside);
    EXPECT_EQ(t.Read("in/etc/passwd"), "from the server");
    EXPECT_EQ(t.Read("in/C:/x"), "from the server");
    EXPECT_FALSE(fs::is_symlink(t / "in/secret-link"));
    EXPECT_EQ(t.Read("in/secret-link"), "from the server");
    EXPECT_TRUE(Temporaries(t.Path()).empty());
}

TEST(FileSink, WhyABeginFails) {
    TempDir t;
    t.Write("afile", "a file");
    DestinationFolder folder(t.Path());
    FileSink sink;
    EXPECT_FALSE(sink.Begin(folder, "afile/deeper/x.txt"));
    EXPECT_EQ(sink.Problem(), "its folder " + t.Path() + "/afile cannot be made: Not a directory");
    EXPECT_EQ(sink.Error().Text(), "not a directory");
    EXPECT_EQ(t.Read("afile"), "a file");
    DestinationFolder closed(t / "none");
    EXPECT_FALSE(sink.Begin(closed, "x.txt"));
    EXPECT_FALSE(sink.Problem().empty());

    // Folders the user may not write to, as an ordinary user (root may write anywhere).
    t.Write("ro/earlier", "earlier");
    chmod(t.Path().c_str(), 0755);
    chmod((t / "ro").c_str(), 0555);
    auto outcome = txtest::RunInChild(
        [&] {
            DestinationFolder inside(t.Path());
            FileSink child;
            std::string out = child.Begin(inside, "ro/earlier") ? "begun" : child.Problem();
            out += " | " +
                   (child.Begin(inside, "ro/new/x.txt") ? std::string("begun") : child.Problem());
            return out;
        },
        txtest::ChildUser::Unprivileged);
    EXPECT_EQ(outcome.result, "permission denied | its folder " + t.Path() +
                                  "/ro/new cannot be made: Permission denied");
    EXPECT_EQ(t.Read("ro/earlier"), "earlier");
    EXPECT_TRUE(Temporaries(t.Path()).empty());
}

// The first sink in a folder removes what sinks of ended processes left
// there, a killed one's too, and never a live sink's file.
TEST(FileSink, TemporariesOfEndedProcessesGoLiveOnesStay) {
    TempDir t;
    // A live sink of this process, through a folder handle of its own.
    DestinationFolder other(t / "site", true);
    FileSink live;
    ASSERT_TRUE(live.Begin(other, "live.html"));
    // A run killed while its sink was writing.
    auto killed = txtest::RunInChild([&] {
        DestinationFolder folder(t / "site");
        FileSink sink;
        if (!sink.Begin(folder, "page.html") || !sink.Write("half"))
            return std::string("not begun");
        kill(getpid(), SIGKILL);
        return std::string("alive");
    });
    EXPECT_EQ(killed.signal, SIGKILL);
    t.Write("site/.tovalex-old123.part", "left by an old run");
    t.Write("site/.tovalex-ABCDEF12.part", "left too");
    t.Write("site/.tovalex-x.part.html", "a page, not ours");
    t.Write("site/sub/.tovalex-deep12.part", "in a folder nothing is written to");
    ASSERT_EQ(Temporaries(t / "site").size(), 5u);

    DestinationFolder folder(t / "site");
    FileSink sink;
    ASSERT_TRUE(sink.Begin(folder, "page.html"));
    ASSERT_TRUE(sink.Write("whole"));
    ASSERT_EQ(sink.Commit().Text(), "no error");
    std::vector<std::string> left = Temporaries(t / "site");
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1], "sub/.tovalex-deep12.part");
    ASSERT_TRUE(live.Write("still here"));
    ASSERT_EQ(live.Commit().Text(), "no error");
    EXPECT_EQ(t.Read("site/live.html"), "still here");
    EXPECT_EQ(t.Read("site/page.html"), "whole");
    EXPECT_EQ(t.Read("site/.tovalex-x.part.html"), "a page, not ours");
}

TEST(FileSink, LiveTemporariesAreRemovedWhenTheRunIsStopped) {
    TempDir t;
    t.Write("a.txt", "earlier");
    DestinationFolder folder(t.Path());
    FileSink first, second;
    ASSERT_TRUE(first.Begin(folder, "a.txt"));
    ASSERT_TRUE(second.Begin(folder, "sub/b.txt"));
    ASSERT_TRUE(first.Write("new"));
    ASSERT_EQ(Temporaries(t.Path()).size(), 2u);
    RemoveLiveTemporaryFiles();
    EXPECT_TRUE(Temporaries(t.Path()).empty());
    EXPECT_TRUE((first.Commit()).Failed());
    EXPECT_EQ(t.Read("a.txt"), "earlier");
    EXPECT_FALSE(t.Exists("sub/b.txt"));
}

TEST(FileSink, TheNamesOfTemporaryFiles) {
    struct Case {
        const char* name;
        bool temporary;
    } cases[] = {
        {".tovalex-abc123.part", true}, {".TOVALEX-ABCDEF12.PART", true},
        {".tovalex-x.part", true},      {".tovalex-.part", false},
        {".tovalex-ab.c.part", false},  {".tovalex-abc.part_", false},
        {"tovalex-abc.part", false},    {".tovalex-abc.parts", false},
        {"a.html.orig~tovalex", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTemporaryFileName(c.name), c.temporary) << c.name;
}

// A body received before its place was known goes there in one rename, to
// any folder below the sink's own folder: the same guarantees as Commit.
TEST(FileSink, CommitAsPutsTheFileUnderAnotherNameBelowTheSameFolder) {
    TempDir t;
    t.Write("outside/secret", "secret");
    t.Write("in/Existing.TXT", "old");
    t.Write("in/dir/inside", "in");
    t.Write("in/ro.txt", "read-only");
    chmod((t / "in/ro.txt").c_str(), 0444);
    fs::create_directory_symlink(t / "outside", t / "in/up");
    DestinationFolder folder(t / "in"), other(t / "in");
    const auto outside = Tree(t / "outside");
    struct Case {
        const char* name;
        const char* reason;  // the commit's
        const char* holds;  // what the name holds afterwards (read through the way it is spelled on disk)
    } cases[] = {
        {"a/b/moved.html", "no error", "a/b/moved.html"},
        {"existing.txt", "no error", "Existing.TXT"},
        {"dir", "is a directory", nullptr},
        {"RO.txt", "permission denied", nullptr},
        {"../escaped", "invalid argument", nullptr},
        {"up/secret", "invalid cross-device link", nullptr},  // leads outside: openat2 says EXDEV
    };
    for (const Case& c : cases) {
        FileSink sink;
        ASSERT_TRUE(sink.Begin(folder, ".state/incoming")) << sink.Problem();
        ASSERT_TRUE(sink.Write(std::string("body of ") + c.name));
        ASSERT_EQ(sink.SetLastWriteTime(Time(2003, 4, 5)).Text(), "no error");
        EXPECT_EQ(sink.CommitAs(folder, c.name).Text(), c.reason) << c.name;
        EXPECT_FALSE(sink.Active()) << c.name;
        if (!c.holds) continue;
        EXPECT_EQ(t.Read(std::string("in/") + c.holds), std::string("body of ") + c.name);
        LocalTime stamped;
        ASSERT_EQ(GetFileTime(t / (std::string("in/") + c.holds), stamped).Text(), "no error");
        EXPECT_EQ(stamped.year, 2003) << c.name;
    }
    EXPECT_FALSE(t.Exists("in/existing.txt"));
    EXPECT_EQ(t.Read("in/dir/inside"), "in");
    EXPECT_EQ(t.Read("in/ro.txt"), "read-only");
    EXPECT_FALSE(t.Exists("escaped"));
    EXPECT_EQ(Tree(t / "outside"), outside);
    // Only the folder the sink began in: another handle is refused.
    FileSink sink;
    ASSERT_TRUE(sink.Begin(folder, ".state/incoming"));
    EXPECT_EQ(sink.CommitAs(other, "x.html").Text(), "invalid argument");
    EXPECT_FALSE(t.Exists("in/x.html"));
    EXPECT_TRUE(Temporaries(t.Path()).empty());
}
