// The one error value of the file functions: each kind of failure in the
// system's words, the predicates the callers act on, and the failures of
// the cases people meet (a folder they may not write, a file where a
// folder should be, a folder where a file should be, a write that fails
// only at close) told for what they are.
#include "platform/FileError.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/DestinationFolder.h"
#include "platform/FileSink.h"
#include "platform/FileSystem.h"
#include "support/ChildRun.h"
#include "support/TempDir.h"

using namespace platform;
using txtest::TempDir;

TEST(FileError, EachKindInTheSystemsWordsTable) {
    struct Case {
        FileError error;
        const char* text;
        bool fileNotFound, pathNotFound, accessDenied, alreadyExists;
    } cases[] = {
        {FileError(), "no error", false, false, false, false},
        {FileError(ENOENT, FileOperation::Open), "file not found", true, false, false, false},
        {FileError::MissingFolder(FileOperation::Open), "folder not found", false, true, false, false},
        {FileError(ENOTDIR, FileOperation::MakeFolder), "not a directory", false, true, false, false},
        {FileError(EACCES, FileOperation::Create), "permission denied", false, false, true, false},
        {FileError(EPERM, FileOperation::Remove), "operation not permitted", false, false, true, false},
        {FileError(EROFS, FileOperation::Create), "read-only file system", false, false, true, false},
        {FileError(EISDIR, FileOperation::Rename), "is a directory", false, false, true, false},
        {FileError(EEXIST, FileOperation::Create), "file exists", false, false, true, true},
        {FileError(ENOTEMPTY, FileOperation::Remove), "directory not empty", false, false, true, false},
        {FileError(ENOSPC, FileOperation::Write), "no space left on device", false, false, false, false},
        {FileError(EDQUOT, FileOperation::Write), "disk quota exceeded", false, false, false, false},
        {FileError(EIO, FileOperation::Write), "input/output error", false, false, false, false},
        // The close is named: a failure there follows writes that all went well.
        {FileError(EIO, FileOperation::Close), "input/output error when closing", false, false, false, false},
        {FileError(ENAMETOOLONG, FileOperation::Create), "file name too long", false, false, false, false},
        {FileError(ELOOP, FileOperation::Open), "too many levels of symbolic links", false, false, false, false},
        {FileError(EINVAL, FileOperation::Rename), "invalid argument", false, false, false, false},
    };
    int row = 0;
    for (const Case& c : cases) {
        const std::string where = "row " + std::to_string(row++) + " (" + c.text + ")";
        EXPECT_EQ(c.error.Text(), c.text) << where;
        EXPECT_EQ(c.error.Ok(), std::string(c.text) == "no error") << where;
        EXPECT_EQ(c.error.Failed(), !c.error.Ok()) << where;
        EXPECT_EQ(c.error.FileNotFound(), c.fileNotFound) << where;
        EXPECT_EQ(c.error.PathNotFound(), c.pathNotFound) << where;
        EXPECT_EQ(c.error.NotFound(), c.fileNotFound || c.pathNotFound) << where;
        EXPECT_EQ(c.error.AccessDenied(), c.accessDenied) << where;
        EXPECT_EQ(c.error.AlreadyExists(), c.alreadyExists) << where;
    }
}

// A write the system takes only at close fails there, with its own reason
// (the number that once stood for "access denied" was EIO's).
TEST(FileError, AFailureAtCloseKeepsItsReason) {
    File full;
    ASSERT_TRUE(full.Create("/dev/full").Ok());
    ASSERT_TRUE(full.Write("a few bytes, buffered"));
    const FileError closed = full.Close();
    EXPECT_EQ(closed.SystemError(), ENOSPC);
    EXPECT_EQ(closed.Operation(), FileOperation::Close);
    EXPECT_EQ(closed.Text(), "no space left on device when closing");
}

// A file where a folder should be, and a folder where a file should be.
TEST(FileError, AFileAndAFolderInEachOthersPlace) {
    TempDir t;
    t.Write("afile", "a file where a folder should be");
    t.Write("adir/inside", "");
    DestinationFolder below(t / "afile/mirror", true);
    EXPECT_FALSE(below.Ready());
    EXPECT_EQ(below.Error().Text(), "not a directory");
    EXPECT_TRUE(below.Error().PathNotFound());
    File f;
    EXPECT_EQ(f.Create(t / "afile/x.log").Text(), "not a directory");
    EXPECT_EQ(f.Create(t / "adir").Text(), "is a directory");
    EXPECT_TRUE(f.Create(t / "adir").AccessDenied());  // what the callers that act on it ask
    DestinationFolder folder(t.Path());
    FileSink sink;
    ASSERT_TRUE(sink.Begin(folder, "adir"));
    ASSERT_TRUE(sink.Write("new"));
    EXPECT_EQ(sink.Commit().Text(), "is a directory");
    EXPECT_EQ(t.Read("afile"), "a file where a folder should be");
    EXPECT_EQ(t.Read("adir/inside"), "");
}

// A folder the user may not write to, as an ordinary user (root may write
// anywhere): a location that cannot be made there, a file that cannot be
// created there, say "permission denied", never "not found".
TEST(FileError, AFolderTheUserMayNotWrite) {
    TempDir t;
    t.Write("ro/kept", "");
    chmod(t.Path().c_str(), 0755);
    chmod((t / "ro").c_str(), 0555);
    auto outcome = txtest::RunInChild(
        [&] {
            DestinationFolder location(t / "ro/mirror/deeper", true);
            File f;
            std::string out = location.Ready() ? "ready" : location.Error().Text();
            out += " | " + f.Create(t / "ro/new.txt").Text();
            out += " | " + MakeDir(t / "ro/made").Text();
            return out;
        },
        txtest::ChildUser::Unprivileged);
    EXPECT_EQ(outcome.result, "permission denied | permission denied | permission denied");
    EXPECT_FALSE(t.Exists("ro/mirror"));
    EXPECT_FALSE(t.Exists("ro/new.txt"));
}
