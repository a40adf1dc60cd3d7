#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>

#include "support/ChildRun.h"
#include "support/TempDir.h"
#include "support/TimeZoneScope.h"

using namespace platform;
using txtest::TempDir;

TEST(NativePath, MapsSeparatorsDrivesAndCaseThroughEveryLevel) {
    TempDir t;
    t.Write("Alpha/Beta/gamma.TXT", "x");
    EXPECT_EQ(NativePath("C:" + t.Path() + "\\ALPHA\\beta\\GAMMA.txt"), t / "Alpha/Beta/gamma.TXT");
    // A missing last component keeps its spelling; its parents are still found.
    EXPECT_EQ(NativePath(t.Path() + "\\alpha\\BETA\\New.Txt"), t / "Alpha/Beta/New.Txt");
    // The exact spelling wins over another case; among others the first in byte order.
    t.Write("Alpha/Beta/same", "1");
    t.Write("Alpha/Beta/SAME", "2");
    t.Write("Alpha/Beta/Same", "3");
    EXPECT_EQ(NativePath(t.Path() + "/alpha/beta/Same"), t / "Alpha/Beta/Same");
    EXPECT_EQ(NativePath(t.Path() + "/alpha/beta/sAmE"), t / "Alpha/Beta/SAME");
}

TEST(NativePath, RelativePathsStayRelative) {
    TempDir t;
    txtest::CurrentDirScope cd(t.Path());
    t.Write("Jobs/Nightly.ini", "");
    EXPECT_EQ(NativePath("JOBS\\NIGHTLY.INI"), "Jobs/Nightly.ini");
    EXPECT_EQ(NativePath(".\\jobs\\x"), "./Jobs/x");
}

TEST(FileSystem, CreationKeepsItsSpellingAndOpensCaseInsensitively) {
    TempDir t;
    File f;
    ASSERT_EQ(f.Create(t.Path() + "\\MiXed.Dat").Text(), "no error");
    ASSERT_TRUE(f.Write("hello"));
    f.Close();
    EXPECT_TRUE(t.Exists("MiXed.Dat"));
    ASSERT_EQ(f.OpenRead(t.Path() + "\\MIXED.DAT").Text(), "no error");
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5u);
    EXPECT_STREQ(buf, "hello");
}

TEST(FileSystem, ResultCodes) {
    TempDir t;
    t.Write("dir/file", "x");
    File f;
    EXPECT_EQ(f.OpenRead(t / "dir/missing").Text(), "file not found");
    EXPECT_EQ(f.OpenRead(t / "nodir/missing").Text(), "folder not found");
    EXPECT_EQ(f.OpenRead(t / "dir/file/below").Text(), "not a directory");
    EXPECT_EQ(f.Create(t / "dir").Text(), "is a directory");
    EXPECT_EQ(f.OpenAppend(t / "dir/new").Text(), "file not found");
}

TEST(FileSystem, ReadOnlyByOwnerWriteBitEvenForRoot) {
    TempDir t;
    t.Write("ro.txt", "keep");
    ASSERT_EQ(SetAttributes(t / "RO.TXT", faReadOnly).Text(), "no error");
    uint16_t a = 0;
    ASSERT_EQ(GetAttributes(t / "ro.txt", a).Text(), "no error");
    EXPECT_EQ(a, faReadOnly | faArchive);
    File f;
    EXPECT_EQ(f.Create(t / "ro.txt").Text(), "permission denied");
    EXPECT_EQ(f.OpenAppend(t / "ro.txt").Text(), "permission denied");
    EXPECT_EQ(EraseFile(t / "ro.txt").Text(), "permission denied");
    EXPECT_EQ(t.Read("ro.txt"), "keep");
    ASSERT_EQ(SetAttributes(t / "ro.txt", 0).Text(), "no error");
    EXPECT_EQ(EraseFile(t / "ro.txt").Text(), "no error");
}

TEST(FileSystem, AttributesOfKinds) {
    TempDir t;
    t.Write(".hidden", "");
    t.Write("sub/x", "");
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    struct Case { const char* name; uint16_t attr; } cases[] = {
        {".hidden", faHidden | faArchive}, {"sub", faDirectory}, {"fifo", faSysFile}, {"sub/x", faArchive}};
    for (const Case& c : cases) {
        uint16_t a = 0;
        ASSERT_EQ(GetAttributes(t / c.name, a).Text(), "no error") << c.name;
        EXPECT_EQ(a, c.attr) << c.name;
    }
}

TEST(FileSystem, SearchOrderAndAttributeFilter) {
    TempDir t;
    t.Write("b.txt", "22");
    t.Write("A.TXT", "1");
    t.Write("c.dat", "");
    t.Write(".h.txt", "");
    t.Write("d.txt/inner", "");
    auto names = [](const std::vector<DirEntry>& v) {
        std::string s;
        for (auto& e : v) s += e.name + ";";
        return s;
    };
    EXPECT_EQ(names(FindFiles(t.Path() + "\\*.TXT", 0)), "A.TXT;b.txt;");
    EXPECT_EQ(names(FindFiles(t.Path() + "\\*.txt", faHidden)), ".h.txt;A.TXT;b.txt;");
    EXPECT_EQ(names(FindFiles(t.Path() + "\\*.*", faDirectory)), "A.TXT;b.txt;c.dat;d.txt;");
    EXPECT_EQ(names(FindFiles(t.Path() + "\\?.dat", 0)), "c.dat;");
    EXPECT_EQ(FindFiles(t.Path() + "\\b.txt", 0).at(0).size, 2);
}

TEST(FileSystem, FileTimesAreLocalAndSettable) {
    TempDir t;
    t.Write("f", "");
    LocalTime in;
    in.year = 2001; in.month = 3; in.day = 5; in.hour = 9; in.minute = 5; in.second = 6;
    ASSERT_EQ(SetFileTime(t / "F", in).Text(), "no error");
    LocalTime out;
    ASSERT_EQ(GetFileTime(t / "f", out).Text(), "no error");
    EXPECT_EQ(out.year, 2001); EXPECT_EQ(out.month, 3); EXPECT_EQ(out.day, 5);
    EXPECT_EQ(out.hour, 9); EXPECT_EQ(out.minute, 5); EXPECT_EQ(out.second, 6);
}

TEST(FileSystem, RenameNeverReplaces) {
    TempDir t;
    t.Write("a", "A");
    t.Write("b", "B");
    EXPECT_EQ(RenameFile(t / "a", t / "B").Text(), "file exists");
    EXPECT_EQ(t.Read("b"), "B");
    EXPECT_EQ(RenameFile(t / "A", t / "c").Text(), "no error");
    EXPECT_EQ(t.Read("c"), "A");
}

TEST(FileSystem, RealPathResolvesDotsSeparatorsLinksAndMissingEnds) {
    TempDir t;
    const std::string base = std::filesystem::canonical(t.Path()).string();  // the temporary folder may lie below a link
    t.Write("work/a/b/file.txt", "x");
    ASSERT_EQ(symlink((base + "/work/a").c_str(), (base + "/link").c_str()), 0);
    ASSERT_EQ(symlink((base + "/loop").c_str(), (base + "/loop").c_str()), 0);
    txtest::CurrentDirScope cd(base + "/work");
    struct Case {
        std::string path;
        std::optional<std::string> resolved;
    } cases[] = {
        {"", base + "/work"},
        {".", base + "/work"},
        {"a/..", base + "/work"},
        {"missing/..", base + "/work"},
        {"A\\B\\", base + "/work/a/b"},  // as NativePath finds it
        {base + "//work//a///b/", base + "/work/a/b"},
        {base + "/work/./a/b/../b", base + "/work/a/b"},
        {"/.", "/"},
        {"//", "/"},
        {"\\", "/"},
        {"/../..", "/"},
        {base + "/link", base + "/work/a"},
        {base + "/link/new/deeper\\", base + "/work/a/new/deeper"},  // missing below a link
        {base + "/work/a/missing/../../x", base + "/work/x"},
        {"a/missing/../../..", base},
        {"a/b/file.txt/sub", base + "/work/a/b/file.txt/sub"},
        {base + "/loop/x", std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(RealPath(cases[i].path), cases[i].resolved) << "row " << i << ": " << cases[i].path;
}

TEST(NativePath, ExactSpellingsKeepTheirFormWhateverTheSeparators) {
    TempDir t;
    t.Write("Alpha/Beta/gamma.TXT", "x");
    struct Case { std::string path, native; } cases[] = {
        {t.Path() + "//Alpha///Beta/", t / "Alpha/Beta/"},
        {t.Path() + "\\Alpha\\Beta\\gamma.TXT", t / "Alpha/Beta/gamma.TXT"},
        {t.Path() + "/Alpha/./Beta/../Beta/gamma.TXT", t / "Alpha/./Beta/../Beta/gamma.TXT"},
        {t.Path() + "/Alpha/missing/../Beta", t / "Alpha/missing/../Beta"},  // kept: the walk never resolves ".."
    };
    for (const Case& c : cases) EXPECT_EQ(NativePath(c.path), c.native) << c.path;
    // A trailing separator asks for a folder: a file named so is not found.
    uint16_t a = 0;
    EXPECT_TRUE(GetAttributes(t / "Alpha/Beta/gamma.TXT/", a).Failed());
    EXPECT_EQ(GetAttributes(t / "Alpha/Beta/", a).Text(), "no error");
    EXPECT_EQ(a, faDirectory);
}

TEST(NativePath, NamesMadeByThisProcessAndByOthersAreFoundInAnyCase) {
    TempDir t;
    ASSERT_EQ(MakeDir(t / "made").Text(), "no error");
    File f;
    ASSERT_EQ(f.Create(t / "made/Page.HTML").Text(), "no error");
    f.Close();
    EXPECT_EQ(NativePath(t / "MADE/page.html"), t / "made/Page.HTML");
    EXPECT_EQ(NativePath(t / "made/other.html"), t / "made/other.html");
    ASSERT_EQ(RenameFile(t / "made/page.html", t / "made/Renamed.Html").Text(), "no error");
    EXPECT_EQ(NativePath(t / "made/renamed.html"), t / "made/Renamed.Html");
    EXPECT_EQ(NativePath(t / "made/page.html"), t / "made/page.html");
    ASSERT_EQ(f.CreateNew(t / "made/.Part").Text(), "no error");
    f.Close();
    ASSERT_EQ(ReplaceFile(t / "made/.part", t / "made/RENAMED.HTML").Text(), "no error");
    EXPECT_EQ(NativePath(t / "made/renamed.html"), t / "made/Renamed.Html");
    EXPECT_EQ(t.Read("made/Renamed.Html"), "");
    ASSERT_EQ(MakeDir(t / "made/Sub").Text(), "no error");
    EXPECT_EQ(NativePath(t / "made/SUB/x"), t / "made/Sub/x");
    // Another program's entries in a folder this process made or listed.
    t.Write("made/Theirs.txt", "1");
    t.Write("made/Sub/Deeper.txt", "2");
    EXPECT_EQ(NativePath(t / "made/theirs.TXT"), t / "made/Theirs.txt");
    EXPECT_EQ(NativePath(t / "made/sub/deeper.TXT"), t / "made/Sub/Deeper.txt");
    // The folder removed and made again by another program holds other names.
    std::filesystem::remove_all(t / "made/Sub");
    t.Write("made/Sub/X", "3");
    EXPECT_EQ(NativePath(t / "made/sub/x"), t / "made/Sub/X");
}

TEST(FileSystem, FindEntryIsTheEntryNativePathNames) {
    TempDir t;
    t.Write("dir/Same", "12");
    t.Write("dir/SAME", "1");
    t.Write("dir/.hidden", "");
    ASSERT_EQ(symlink((t / "dir/Same").c_str(), (t / "dir/link").c_str()), 0);
    ASSERT_EQ(symlink((t / "dir/none").c_str(), (t / "dir/dangling").c_str()), 0);
    struct Case { const char* path; const char* name; uint16_t attr; int64_t size; bool link; } cases[] = {
        {"dir/Same", "Same", faArchive, 2, false},   // the exact spelling before "SAME"
        {"dir/same", "SAME", faArchive, 1, false},   // else the first other case in byte order
        {"DIR", "dir", faDirectory, 0, false},
        {"dir/.HIDDEN", ".hidden", faHidden | faArchive, 0, false},
        {"dir/link", "link", faArchive, 2, true},
        {"dir/dangling", "dangling", faSysFile, 0, true},  // as FindFiles shows it
    };
    for (const Case& c : cases) {
        std::optional<DirEntry> e = FindEntry(t / c.path);
        ASSERT_TRUE(e) << c.path;
        EXPECT_EQ(e->name, c.name) << c.path;
        EXPECT_EQ(e->attr, c.attr) << c.path;
        if (c.attr & faArchive) {
            EXPECT_EQ(e->size, c.size) << c.path;
        }
        EXPECT_EQ(e->isLink, c.link) << c.path;
    }
    for (const char* none : {"dir/missing", "dir/", "dir\\", "dir/.", "dir/.."})
        EXPECT_FALSE(FindEntry(t / none)) << none;
}

TEST(FileSystem, ReadWriteFileTestOpensNothing) {
    TempDir t;
    t.Write("rw", "x");
    t.Write("ro", "x");
    ASSERT_EQ(SetAttributes(t / "ro", faReadOnly).Text(), "no error");
    t.Write("dir/x", "");
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    struct Case { const char* name; bool readWrite; } cases[] = {
        {"RW", true}, {"ro", false}, {"dir", false}, {"missing", false}, {"dir/missing", false}, {"fifo", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsReadWriteFile(t / c.name), c.readWrite) << c.name;
        File f;  // the same answer as opening it for reading and writing
        EXPECT_EQ(f.OpenReadWrite(t / c.name).Ok(), c.readWrite) << c.name;
    }
}

namespace {

// The calendar fields of a local time, to compare in one go.
std::array<int, 6> Shown(const LocalTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second}; }

int64_t ModifiedSeconds(const std::string& native) {
    struct stat st{};
    return stat(native.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

}  // namespace

// A file time is a local time: set by name, by name of a read/write file,
// or on the open file, it is the same moment in winter, in summer and in
// the hour the change back shows twice, and reads back as given.
TEST(FileSystem, FileTimesAcrossSummerTimeEveryWayTheyAreSet) {
    txtest::TimeZoneScope zone(txtest::kCentralEurope);
    enum class Way { ByName, ByNameOfReadWriteFile, OnTheOpenFile };
    struct Time {
        LocalTime local;
        int64_t utc;  // the moment, seconds since 1970
    };
    auto local = [](int y, int mo, int d, int h, int mi, int s) {
        LocalTime t;
        t.year = static_cast<uint16_t>(y), t.month = static_cast<uint16_t>(mo), t.day = static_cast<uint16_t>(d);
        t.hour = static_cast<uint16_t>(h), t.minute = static_cast<uint16_t>(mi), t.second = static_cast<uint16_t>(s);
        return t;
    };
    const Time times[] = {
        {local(2024, 1, 15, 12, 0, 0), 1705316400},   // winter: 11:00 UTC
        {local(2024, 7, 15, 12, 0, 0), 1721037600},   // summer: 10:00 UTC
        {local(2024, 10, 27, 2, 30, 0), 1729989000},  // shown twice: the summer one, 00:30 UTC
    };
    for (Way way : {Way::ByName, Way::ByNameOfReadWriteFile, Way::OnTheOpenFile}) {
        for (size_t i = 0; i < std::size(times); ++i) {
            TempDir t;
            File f;
            ASSERT_EQ(f.Create(t / "page.html").Text(), "no error");
            ASSERT_TRUE(f.Write("body"));
            if (way == Way::OnTheOpenFile) {
                ASSERT_EQ(f.SetLastWriteTime(times[i].local).Text(), "no error");
                EXPECT_EQ(f.Close().Text(), "no error");  // closing writes nothing more: the time stays
            } else {
                ASSERT_EQ(f.Close().Text(), "no error");
                FileError rc = way == Way::ByName ? SetFileTime(t / "PAGE.HTML", times[i].local)
                                            : SetReadWriteFileTime(t / "PAGE.HTML", times[i].local);
                ASSERT_EQ(rc.Text(), "no error");
            }
            const std::string row = "way " + std::to_string(static_cast<int>(way)) + ", time " + std::to_string(i);
            EXPECT_EQ(ModifiedSeconds(t / "page.html"), times[i].utc) << row;
            EXPECT_EQ(t.Read("page.html"), "body") << row;
            LocalTime back;
            ASSERT_EQ(GetFileTime(t / "page.html", back).Text(), "no error");
            EXPECT_EQ(Shown(back), Shown(times[i].local)) << row;
            LocalTime checked;
            EXPECT_TRUE(IsReadWriteFile(t / "page.html", &checked)) << row;
            EXPECT_EQ(Shown(checked), Shown(times[i].local)) << row;
        }
    }
}

TEST(FileSystem, OnlyAReadWriteFileGetsItsTimeSetByThatCall) {
    TempDir t;
    t.Write("ro", "x");
    ASSERT_EQ(SetAttributes(t / "ro", faReadOnly).Text(), "no error");
    t.Write("dir/x", "");
    const int64_t before = ModifiedSeconds(t / "ro");
    LocalTime old;
    old.year = 1999, old.month = 1, old.day = 2;
    struct Case { const char* name; const char* reason; } cases[] = {
        {"ro", "permission denied"}, {"dir", "is a directory"}, {"missing", "file not found"}, {"nodir/missing", "folder not found"}};
    for (const Case& c : cases) EXPECT_EQ(SetReadWriteFileTime(t / c.name, old).Text(), c.reason) << c.name;
    EXPECT_EQ(ModifiedSeconds(t / "ro"), before);
}

// Peeked bytes, reads, seeks and the offset the file counts, mixed as a
// scanner mixes them; the offset never counts a byte that was only peeked.
TEST(File, PeeksReadsSeeksAndOffsetsTable) {
    TempDir t;
    t.Write("f", "abcde");
    // p: Peekc, g: Getc, t: Tell, rN: Read N bytes, sN: Seek to N; E stands for EOF.
    struct Case { const char* ops; const char* trace; } cases[] = {
        {"p p g t", "a a a 1"},             // peeking twice gives the same byte; taking it counts it
        {"p t r3 t", "a 0 abc 3"},          // a peeked byte is the first a read gives
        {"g s4 p t g g t", "a e 4 e E 5"},  // after a seek, up to the end
        {"r9 t p g", "abcde 5 E E"},        // the end stays the end
        {"p s0 g t", "a a 1"},              // a seek drops the peeked byte
        {"s2 p s1 r2 t", "c bc 3"},
        {"g g p g p g p g p g t", "a b c c d d e e E E 5"},
    };
    for (const Case& c : cases) {
        File f;
        ASSERT_EQ(f.OpenRead(t / "F").Text(), "no error");
        EXPECT_EQ(f.OpenedSize(), 5);
        std::string trace;
        auto show = [](int ch) { return ch == EOF ? std::string("E") : std::string(1, static_cast<char>(ch)); };
        for (size_t i = 0; c.ops[i];) {
            char op = c.ops[i++];
            int n = 0;
            while (c.ops[i] >= '0' && c.ops[i] <= '9') n = n * 10 + (c.ops[i++] - '0');
            if (c.ops[i] == ' ') ++i;
            if (op == 's') {  // a seek shows nothing
                EXPECT_TRUE(f.Seek(n)) << c.ops;
                continue;
            }
            if (!trace.empty()) trace += ' ';
            if (op == 'p') trace += show(f.Peekc());
            if (op == 'g') trace += show(f.Getc());
            if (op == 't') trace += std::to_string(f.Tell());
            if (op == 'r') {
                std::string buf(static_cast<size_t>(n), '\0');
                buf.resize(f.Read(buf.data(), buf.size()));
                trace += buf;
            }
        }
        EXPECT_EQ(trace, c.trace) << c.ops;
    }
}

namespace {

// Another process (not this one, whose own changes the folder memory
// follows) writes or removes a file.
void OtherProcessWrites(const std::string& native, const std::string& content) {
    auto outcome = txtest::RunInChild([&] {
        txtest::WriteFile(native, content);
        return std::string("written");
    });
    ASSERT_EQ(outcome.result, "written");
}

void OtherProcessRemoves(const std::string& native) {
    auto outcome = txtest::RunInChild([&] { return std::string(unlink(native.c_str()) == 0 ? "removed" : "kept"); });
    ASSERT_EQ(outcome.result, "removed");
}

}  // namespace

// Once the memory has learned a folder (made, listed and changed by this
// process, so it expects "theirs.txt" to be missing there and "Mine.txt"
// to be there), another process adds "Theirs.TXT" and removes "Mine.txt".
// Every kind of look-up sees the folder as it is now, in any case.
TEST(FileSystem, AFolderChangedByAnotherProcessAfterTheMemoryLearnedIt) {
    struct Case {
        const char* what;
        std::function<std::string(const TempDir&)> act;
        const char* expected;
    } cases[] = {
        {"NativePath", [](const TempDir& t) { return NativePath(t / "made/THEIRS.txt").substr(t.Path().size()); },
         "/made/Theirs.TXT"},
        {"FindEntry", [](const TempDir& t) { return FindEntry(t / "made/theirs.txt")->name; }, "Theirs.TXT"},
        {"OpenRead",
         [](const TempDir& t) {
             File f;
             if (f.OpenRead(t / "made/theirs.txt").Failed()) return std::string("not opened");
             std::string text(16, '\0');
             text.resize(f.Read(text.data(), text.size()));
             return text;
         },
         "their text"},
        {"CreateNew",
         [](const TempDir& t) {
             File f;
             FileError rc = f.CreateNew(t / "made/theirs.txt");
             return rc.Text() + " " + t.Read("made/Theirs.TXT");
         },
         "file exists their text"},
        {"ReplaceFile onto it",
         [](const TempDir& t) {
             t.Write("made/new.part", "mine");
             FileError rc = ReplaceFile(t / "made/new.part", t / "made/THEIRS.TXT");
             return rc.Text() + " " + t.Read("made/Theirs.TXT") + " " +
                    std::to_string(t.Exists("made/THEIRS.TXT"));  // no second file in another case
         },
         "no error mine 0"},
        {"RenameFile onto it", [](const TempDir& t) {
             t.Write("made/new.part", "mine");
             return RenameFile(t / "made/new.part", t / "made/theirs.txt").Text();
         },
         "file exists"},
        {"EraseFile",
         [](const TempDir& t) {
             FileError rc = EraseFile(t / "made/THEIRS.txt");
             return rc.Text() + " " + std::to_string(t.Exists("made/Theirs.TXT"));
         },
         "no error 0"},
        {"removed: OpenRead",
         [](const TempDir& t) {
             File f;
             return f.OpenRead(t / "made/mine.txt").Text();
         },
         "file not found"},
        {"removed: CreateNew takes the name again",
         [](const TempDir& t) {
             File f;
             FileError rc = f.CreateNew(t / "made/MINE.TXT");
             f.Close();
             return rc.Text() + " " + NativePath(t / "made/mine.txt").substr(t.Path().size());
         },
         "no error /made/MINE.TXT"},
        {"removed: FindEntry", [](const TempDir& t) { return std::to_string(FindEntry(t / "made/Mine.txt").has_value()); },
         "0"},
    };
    for (const Case& c : cases) {
        TempDir t;
        ASSERT_EQ(MakeDir(t / "made").Text(), "no error");
        File mine;
        ASSERT_EQ(mine.CreateNew(t / "made/Mine.txt").Text(), "no error");
        mine.Close();
        // Learned: this name is missing (asked twice, so the second look-up goes by the folder's stamp).
        EXPECT_EQ(NativePath(t / "made/theirs.txt"), t / "made/theirs.txt");
        File absent;
        EXPECT_EQ(absent.OpenRead(t / "made/THEIRS.TXT").Text(), "file not found");
        OtherProcessWrites(t / "made/Theirs.TXT", "their text");
        OtherProcessRemoves(t / "made/Mine.txt");
        EXPECT_EQ(c.act(t), c.expected) << c.what;
    }
}

// A name the process created exclusively in a folder it may not write to:
// refused, nothing left behind, and the folder's memory still right once
// the folder may be written again.
TEST(FileSystem, ExclusiveCreationInAReadOnlyFolder) {
    TempDir t;
    ASSERT_EQ(MakeDir(t / "ro").Text(), "no error");
    t.Write("ro/Earlier.html", "earlier");
    chmod(t.Path().c_str(), 0755);
    chmod((t / "ro").c_str(), 0555);
    auto outcome = txtest::RunInChild(
        [&] {
            File f;
            FileError rc = f.CreateNew(t / "ro/.tovalex-abc123.part");
            FileError again = f.CreateNew(t / "ro/earlier.HTML");
            return rc.Text() + " | " + again.Text();
        },
        txtest::ChildUser::Unprivileged);
    EXPECT_EQ(outcome.result, "permission denied | file exists");
    chmod((t / "ro").c_str(), 0755);
    EXPECT_FALSE(t.Exists("ro/.tovalex-abc123.part"));
    File f;
    EXPECT_EQ(f.CreateNew(t / "ro/EARLIER.HTML").Text(), "file exists");
    EXPECT_EQ(f.CreateNew(t / "ro/.tovalex-abc123.part").Text(), "no error");
    EXPECT_TRUE(t.Exists("ro/.tovalex-abc123.part"));
}

// An erase by this process keeps the folder's memory true: the erased name
// is gone in every case, another case of it stays found.
TEST(FileSystem, AnEraseKeepsTheFolderMemoryTrue) {
    TempDir t;
    for (const char* name : {"made/same", "made/SAME", "made/Other"}) t.Write(name, "");
    EXPECT_EQ(NativePath(t / "made/new"), t / "made/new");  // the folder is listed and remembered
    ASSERT_EQ(EraseFile(t / "made/same").Text(), "no error");
    EXPECT_EQ(NativePath(t / "made/Same"), t / "made/SAME");
    ASSERT_EQ(EraseFile(t / "made/SAME").Text(), "no error");
    EXPECT_EQ(NativePath(t / "made/Same"), t / "made/Same");
    EXPECT_EQ(EraseFile(t / "made/same").Text(), "file not found");
    EXPECT_EQ(NativePath(t / "made/OTHER"), t / "made/Other");
    File f;
    EXPECT_EQ(f.CreateNew(t / "made/sAmE").Text(), "no error");
    EXPECT_EQ(NativePath(t / "made/same"), t / "made/sAmE");
}
