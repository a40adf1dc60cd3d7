/*
 * Checks the file helpers against real temporary folders: wildcard matching, making folders with
 * backslash or slash separators, emptying a folder, and looking up existence, size, attributes and
 * dates. It also covers text files that create their own folders and the error text given when a
 * path cannot be made. Names are looked up without regard to case, so many rows spell a name
 * differently from the file on disk.
 */
#include "common/FileHelpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/DosTime.h"
#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

// The rows fix rules that differ from shell globbing. A pattern without a dot may match a longer
// name (abc matches abcdef), "*.*" matches a name with no dot, a doubled star before a letter
// matches nothing, and the empty pattern matches everything.
TEST(WildMatch, Table) {
    struct Case { const char* pattern; const char* name; bool match; } cases[] = {
        {"*", "abc", true},          {"*", "a.b.c", true},        {"*.*", "abc", true},
        {"*.*", "a.b", true},        {"*.", "abc.txt", true},     {"*.TXT", "abc.txt", true},
        {"*.TXT", "abc.txtx", true}, {"*.TXT", "abc.tx", false},  {"abc", "abcdef", true},
        {"abc", "abc.txt", true},    {"abc.", "abc", true},       {"abc.", "abc.txt", false},
        {"a*c", "abc", true},        {"a*c", "abcd", true},       {"a*c", "ac", true},
        {"a?c", "abc", true},        {"a?c", "ac", false},        {"f*1.zip", "file1.zip", true},
        {"*.GIF", "pic.gif.bak", false}, {"*.GIF", "logo.gif", true},
        {"*cgi*", "HTTP://WWW.HOST.COM/CGI-BIN/X", false},
        {"*cgi*", "/cgi-bin/x", true},   {"**x", "x", false},     {"**x", "abx", false},
        {"", "", true},              {"", "anything.at.all", true}, {"b*", "abc", false},
        {"*.tar.gz", "x.tar.gz", true}, {"*.tar.gz", "x.tar.bz", false}, {"*.zip", "x", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(WildMatch(cases[i].pattern, cases[i].name, false), cases[i].match)
            << "row " << i << ": " << cases[i].pattern << " ~ " << cases[i].name;
    // Passing true makes the comparison case-sensitive, so the upper-case pattern no longer
    // matches the lower-case name.
    EXPECT_FALSE(WildMatch("*.TXT", "abc.txt", true));
    EXPECT_TRUE(WildMatch("*.txt", "abc.txt", true));
}

TEST(FileHelpers, ForceDirectoryMakesParentsAndKeepsCurrentDirectory) {
    TempDir t;
    std::string before = std::filesystem::current_path().string();
    // The parents and the last folder are all made by one call, and a trailing separator is
    // allowed.
    EXPECT_TRUE(ForceDirectory(t.Path() + "\\a\\b\\"));
    EXPECT_TRUE(std::filesystem::is_directory(t / "a/b"));
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    // A folder that already exists under another case counts as made.
    EXPECT_TRUE(ForceDirectory(t.Path() + "\\A\\B"));  // exists, other case
    t.Write("file", "");
    // A file standing in the path makes the call fail.
    EXPECT_FALSE(ForceDirectory(t.Path() + "\\file\\sub"));
    txtest::CurrentDirScope cd(t.Path());
    // A relative path is made below the current folder, which is the temporary one here.
    EXPECT_TRUE(ForceDirectory("rel\\deep\\"));
    EXPECT_TRUE(std::filesystem::is_directory(t / "rel/deep"));
    // An empty path is reported as success.
    EXPECT_TRUE(ForceDirectory(""));
}

TEST(FileHelpers, ForceDirectoryMakesParentsWhateverTheirNames) {
    // Every row starts from an empty folder, so all parents are missing.
    struct Case { const char* path, *made; } cases[] = {
        {"out\\www.site.com\\docs", "out/www.site.com/docs"},
        {"out/www.site.com/docs/", "out/www.site.com/docs"},
        {"v1.2\\docs", "v1.2/docs"},
        {"logs.d\\job", "logs.d/job"},
        {"a.b.c\\d.e\\f", "a.b.c/d.e/f"},
        {".hidden\\x", ".hidden/x"},
        {"plain\\deep\\er", "plain/deep/er"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TempDir t;
        txtest::CurrentDirScope cd(t.Path());
        // Each row starts in a new empty folder, so every parent, including those with dots in
        // their names, must be made by this one call.
        EXPECT_TRUE(ForceDirectory(cases[i].path)) << "row " << i << ": " << cases[i].path;
        EXPECT_TRUE(std::filesystem::is_directory(t / cases[i].made)) << "row " << i << ": " << cases[i].path;
    }
}

TEST(FileHelpers, FilesCreatedWithTheirFoldersBelowDottedNames) {
    struct Case { const char* name, *native; } cases[] = {
        {"logs.d\\job", "logs.d/job"},  // a log file without extension
        {"v1.2\\docs\\x.txt", "v1.2/docs/x.txt"},
        {"out/www.site.com/docs/index.html", "out/www.site.com/docs/index.html"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TempDir t;
        File f;
        // "no error" is the text of a successful result.
        ASSERT_EQ(AppendTextCreating(f, t.Path() + "/" + cases[i].name).Text(), "no error") << "row " << i << ": " << cases[i].name;
        EXPECT_TRUE(f.Write("text"));
        EXPECT_EQ(f.Close().Text(), "no error");
        EXPECT_EQ(t.Read(cases[i].native), "text") << "row " << i;
    }
}

TEST(FileHelpers, ClearDirectoryEmptiesButKeepsTheDirectory) {
    TempDir t;
    TempDir outside;
    outside.Write("precious", "keep");
    t.Write("loc/a.html", "");
    t.Write("loc/.hidden", "");
    t.Write("loc/sub/deep/b.gif", "");
    t.Write("loc/ro.txt", "");
    std::filesystem::permissions(t / "loc/ro.txt", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    std::filesystem::create_directory_symlink(outside.Path(), t / "loc/link");
    // The path is given in another case and with a backslash. Hidden, nested and read-only entries
    // are all removed, and loc/link is removed as a link.
    ClearDirectory(t.Path() + "\\LOC");
    EXPECT_TRUE(std::filesystem::is_directory(t / "loc"));
    EXPECT_TRUE(std::filesystem::is_empty(t / "loc"));
    EXPECT_EQ(outside.Read("precious"), "keep");  // a link is removed, not followed
}

TEST(FileHelpers, ClearDirectoryRefusesRootsAndEmptyPaths) {
    TempDir t;
    t.Write("keep.txt", "x");
    txtest::CurrentDirScope cd(t.Path());
    // The temporary folder is current, so any of these names resolved against it could reach
    // keep.txt. Each one must be refused and leave the file in place.
    for (const char* root : {"", "\\", "/", "C:", "C:\\", "c:/", "\\\\"}) {
        ClearDirectory(root);
        EXPECT_TRUE(t.Exists("keep.txt")) << "'" << root << "'";
    }
}

TEST(FileHelpers, ExistenceAttributesSizesAndErase) {
    TempDir t;
    t.Write("f.txt", "12345");
    t.Write("ro.txt", "1");
    t.Write(".h", "123");
    SetFileAttr(t / "ro.txt", platform::faReadOnly);
    EXPECT_TRUE(FileExists(t.Path() + "\\F.TXT"));
    // A read-only file is not reported as existing, and neither is a folder.
    EXPECT_FALSE(FileExists(t / "ro.txt"));
    EXPECT_FALSE(FileExists(t.Path()));
    EXPECT_FALSE(FileExists(t / "none"));
    // Only f.txt (5 bytes) and ro.txt (1 byte) match the pattern; f.txt comes first in byte order,
    // so the result is 5.
    EXPECT_EQ(GetFileSize(t / "*.txt"), 5);
    EXPECT_EQ(GetFileSize(t / ".h"), 0);  // hidden files are not considered
    EXPECT_EQ(GetFileSize(t / "none"), 0);
    // Setting read-only leaves the archive bit set beside it.
    EXPECT_EQ(GetFileAttr(t / "ro.txt"), platform::faReadOnly | platform::faArchive);
    EXPECT_EQ(GetFileAttr(t / "none"), 0);
    // A read-only file can still be erased.
    EXPECT_EQ(EraseFile(t / "ro.txt").Text(), "no error");
    EXPECT_FALSE(t.Exists("ro.txt"));
    EXPECT_EQ(EraseFile(t / "none").Text(), "file not found");
}

TEST(FileHelpers, FileDates) {
    TempDir t;
    t.Write("f", "");
    // Even seconds are used because the packed word keeps two-second steps, so the date read back
    // is equal.
    uint32_t p = PackDosTime({1999, 11, 5, 14, 7, 32});
    // The name is given in upper case, while the file on disk is "f".
    EXPECT_TRUE(SetFileDate(t / "F", p));
    EXPECT_EQ(GetFileDate(t / "f"), p);
    EXPECT_EQ(GetFileDate(t / "missing"), 0u);
    EXPECT_FALSE(SetFileDate(t / "missing", p));
}

TEST(FileHelpers, TextFilesCreateTheirFolders) {
    TempDir t;
    File f;
    ASSERT_EQ(AppendTextCreating(f, t.Path() + "\\x\\y\\a.log").Text(), "no error");
    ASSERT_TRUE(f.Write("1"));
    f.Close();
    // The second open appends, so the file ends up holding "12".
    ASSERT_EQ(AppendTextCreating(f, t.Path() + "\\x\\y\\a.log").Text(), "no error");
    ASSERT_TRUE(f.Write("2"));
    f.Close();
    EXPECT_EQ(t.Read("x/y/a.log"), "12");
    ASSERT_EQ(AppendTextCreating(f, t.Path() + "\\new\\b.log").Text(), "no error");
    f.Close();
    EXPECT_TRUE(t.Exists("new/b.log"));
    // Opening a missing file for reading reports "file not found" and does not create the file.
    EXPECT_EQ(OpenTextRead(f, t / "none").Text(), "file not found");
}

TEST(FileHelpers, SizeAndAttributesOfANameOrOfAPattern) {
    TempDir t;
    t.Write("Same.txt", "12");
    t.Write("SAME.TXT", "1");
    t.Write("sub/x", "");
    t.Write(".h", "123");
    SetFileAttr(t / "SAME.TXT", platform::faReadOnly);
    struct Case { const char* name; int64_t size; uint16_t attr; } cases[] = {
        {"Same.txt", 2, platform::faArchive},                          // the exact spelling
        {"same.txt", 1, platform::faReadOnly | platform::faArchive},   // the first other case
        {"S*.txt", 1, platform::faReadOnly | platform::faArchive},     // a pattern: the first in byte order
        {"SUB", 0, platform::faDirectory},                             // folders have attributes, no size
        {".H", 0, platform::faHidden | platform::faArchive},
        {"none", 0, 0},
    };
    // Two files differ only in case. The exact spelling wins; "same.txt" falls to SAME.TXT; and
    // "S*.txt" picks SAME.TXT because 'A' sorts before 'a'.
    for (const Case& c : cases) {
        EXPECT_EQ(GetFileSize(t / c.name), c.size) << c.name;
        EXPECT_EQ(GetFileAttr(t / c.name), c.attr) << c.name;
    }
}

// A log that cannot be made says why: the folder in its way (a file), or
// a folder the user may not write (as an ordinary user: root may write
// anywhere), never "folder not found" for a folder that could not be made.
TEST(FileHelpers, ALogThatCannotBeMadeSaysWhy) {
    TempDir t;
    t.Write("afile", "a file where a folder should be");
    t.Write("ro/earlier.log", "earlier");
    File f;
    platform::FileError failure;
    // A file in the path gives "not a directory" both when opening a log and through
    // ForceDirectory's optional error argument.
    EXPECT_EQ(AppendTextCreating(f, t / "afile/logs/nightly.log").Text(), "not a directory");
    EXPECT_FALSE(ForceDirectory(t / "afile/logs", &failure));
    EXPECT_EQ(failure.Text(), "not a directory");
    EXPECT_FALSE(ForceDirectory(t / "afile", &failure));  // the name itself is a file
    EXPECT_EQ(failure.Text(), "not a directory");
    // The temporary folder must be searchable by the unprivileged child. ro is set to read and
    // search only, so nothing can be created inside it.
    chmod(t.Path().c_str(), 0755);
    chmod((t / "ro").c_str(), 0555);
    // The child runs as an ordinary user. Each of its four attempts, including the append to the
    // existing earlier.log, must say "permission denied".
    auto outcome = txtest::RunInChild(
        [&] {
            File log;
            platform::FileError why;
            std::string out = AppendTextCreating(log, t / "ro/logs/nightly.log").Text();
            out += " | " + AppendTextCreating(log, t / "ro/nightly.log").Text();
            out += " | " + AppendTextCreating(log, t / "ro/earlier.log").Text();
            out += " | " + std::string(ForceDirectory(t / "ro/a/b", &why) ? "made" : why.Text());
            return out;
        },
        txtest::ChildUser::Unprivileged);
    EXPECT_EQ(outcome.result, "permission denied | permission denied | permission denied | permission denied");
    // Nothing was left behind by the failed attempts, and the earlier log keeps its text.
    EXPECT_FALSE(t.Exists("ro/logs"));
    EXPECT_FALSE(t.Exists("ro/nightly.log"));
    EXPECT_EQ(t.Read("ro/earlier.log"), "earlier");
}
