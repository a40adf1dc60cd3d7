#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "support/TempDir.h"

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
    ASSERT_EQ(f.Create(t.Path() + "\\MiXed.Dat"), 0);
    ASSERT_TRUE(f.Write("hello"));
    f.Close();
    EXPECT_TRUE(t.Exists("MiXed.Dat"));
    ASSERT_EQ(f.OpenRead(t.Path() + "\\MIXED.DAT"), 0);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5u);
    EXPECT_STREQ(buf, "hello");
}

TEST(FileSystem, ResultCodes) {
    TempDir t;
    t.Write("dir/file", "x");
    File f;
    EXPECT_EQ(f.OpenRead(t / "dir/missing"), ioFileNotFound);
    EXPECT_EQ(f.OpenRead(t / "nodir/missing"), ioPathNotFound);
    EXPECT_EQ(f.OpenRead(t / "dir/file/below"), ioPathNotFound);
    EXPECT_EQ(f.Create(t / "dir"), ioAccessDenied);
    EXPECT_EQ(f.OpenAppend(t / "dir/new"), ioFileNotFound);
}

TEST(FileSystem, ReadOnlyByOwnerWriteBitEvenForRoot) {
    TempDir t;
    t.Write("ro.txt", "keep");
    ASSERT_EQ(SetAttributes(t / "RO.TXT", faReadOnly), 0);
    uint16_t a = 0;
    ASSERT_EQ(GetAttributes(t / "ro.txt", a), 0);
    EXPECT_EQ(a, faReadOnly | faArchive);
    File f;
    EXPECT_EQ(f.Create(t / "ro.txt"), ioAccessDenied);
    EXPECT_EQ(f.OpenAppend(t / "ro.txt"), ioAccessDenied);
    EXPECT_EQ(EraseFile(t / "ro.txt"), ioAccessDenied);
    EXPECT_EQ(t.Read("ro.txt"), "keep");
    ASSERT_EQ(SetAttributes(t / "ro.txt", 0), 0);
    EXPECT_EQ(EraseFile(t / "ro.txt"), 0);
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
        ASSERT_EQ(GetAttributes(t / c.name, a), 0) << c.name;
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
    ASSERT_EQ(SetFileTime(t / "F", in), 0);
    LocalTime out;
    ASSERT_EQ(GetFileTime(t / "f", out), 0);
    EXPECT_EQ(out.year, 2001); EXPECT_EQ(out.month, 3); EXPECT_EQ(out.day, 5);
    EXPECT_EQ(out.hour, 9); EXPECT_EQ(out.minute, 5); EXPECT_EQ(out.second, 6);
}

TEST(FileSystem, RenameNeverReplaces) {
    TempDir t;
    t.Write("a", "A");
    t.Write("b", "B");
    EXPECT_EQ(RenameFile(t / "a", t / "B"), ioAccessDenied);
    EXPECT_EQ(t.Read("b"), "B");
    EXPECT_EQ(RenameFile(t / "A", t / "c"), 0);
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
    EXPECT_NE(GetAttributes(t / "Alpha/Beta/gamma.TXT/", a), 0);
    EXPECT_EQ(GetAttributes(t / "Alpha/Beta/", a), 0);
    EXPECT_EQ(a, faDirectory);
}

TEST(NativePath, NamesMadeByThisProcessAndByOthersAreFoundInAnyCase) {
    TempDir t;
    ASSERT_EQ(MakeDir(t / "made"), 0);
    File f;
    ASSERT_EQ(f.Create(t / "made/Page.HTML"), 0);
    f.Close();
    EXPECT_EQ(NativePath(t / "MADE/page.html"), t / "made/Page.HTML");
    EXPECT_EQ(NativePath(t / "made/other.html"), t / "made/other.html");
    ASSERT_EQ(RenameFile(t / "made/page.html", t / "made/Renamed.Html"), 0);
    EXPECT_EQ(NativePath(t / "made/renamed.html"), t / "made/Renamed.Html");
    EXPECT_EQ(NativePath(t / "made/page.html"), t / "made/page.html");
    ASSERT_EQ(f.CreateNew(t / "made/.Part"), 0);
    f.Close();
    ASSERT_EQ(ReplaceFile(t / "made/.part", t / "made/RENAMED.HTML"), 0);
    EXPECT_EQ(NativePath(t / "made/renamed.html"), t / "made/Renamed.Html");
    EXPECT_EQ(t.Read("made/Renamed.Html"), "");
    ASSERT_EQ(MakeDir(t / "made/Sub"), 0);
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
    ASSERT_EQ(SetAttributes(t / "ro", faReadOnly), 0);
    t.Write("dir/x", "");
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    struct Case { const char* name; bool readWrite; } cases[] = {
        {"RW", true}, {"ro", false}, {"dir", false}, {"missing", false}, {"dir/missing", false}, {"fifo", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsReadWriteFile(t / c.name), c.readWrite) << c.name;
        File f;  // the same answer as opening it for reading and writing
        EXPECT_EQ(f.OpenReadWrite(t / c.name) == ioOk, c.readWrite) << c.name;
    }
}
