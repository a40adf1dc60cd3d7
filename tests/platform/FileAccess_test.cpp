// Whether a job's files can be written, asked before the job runs: as the
// test's user and as an ordinary one (nobody, when the tests run as root).
#include "platform/FileAccess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/ChildRun.h"
#include "support/TempDir.h"

using platform::FolderExists;
using platform::PermissionBits;
using platform::WriteProblem;
using txtest::TempDir;

TEST(FileAccess, WhatStandsInTheWay) {
    TempDir t;
    t.Write("file.txt", "x");
    t.Write("dir/Log.txt", "x");
    t.Write("ro.txt", "x");
    chmod((t / "ro.txt").c_str(), 0444);
    struct Case {
        std::string path;
        bool folder;
        std::string problem;
    } cases[] = {
        {t / "dir", true, ""},
        {t / "new/deeper/still", true, ""},  // made on the way
        {t / "dir/log.txt", false, ""},      // found without regard to case
        {t / "new/job.log", false, ""},
        {t / "file.txt", true, t / "file.txt is not a folder"},
        {t / "file.txt/job.log", false, t / "file.txt is not a folder"},
        {t / "file.txt/a/b", true, t / "file.txt is not a folder"},
        {t / "dir", false, "Is a directory"},
        {t / "ro.txt", false, "Permission denied (the file is read-only)"},
    };
    for (const Case& c : cases) EXPECT_EQ(WriteProblem(c.path, c.folder), c.problem) << c.path;
}

TEST(FileAccess, AFolderAnOrdinaryUserMayNotWrite) {
    TempDir t;
    t.Write("locked/old.log", "x");
    chmod(t.Path().c_str(), 0755);
    chmod((t / "locked").c_str(), 0555);
    chmod((t / "locked/old.log").c_str(), 0666);
    auto outcome = txtest::RunInChild(
        [&] {
            return WriteProblem(t / "locked/new.log", false) + "|" + WriteProblem(t / "locked/sub/x", true) + "|" +
                   WriteProblem(t / "locked/old.log", false);
        },
        txtest::ChildUser::Unprivileged);
    EXPECT_EQ(outcome.result, "Permission denied (in " + t.Path() + "/locked)|Permission denied (in " + t.Path() +
                                  "/locked)|");  // the file itself may still be appended to
    chmod((t / "locked").c_str(), 0755);
}

TEST(FileAccess, FoldersAndPermissionBits) {
    TempDir t;
    t.Write("Sub/f.ini", "x");
    chmod((t / "Sub/f.ini").c_str(), 0640);
    EXPECT_TRUE(FolderExists(t / "sub"));
    EXPECT_TRUE(FolderExists(""));
    EXPECT_FALSE(FolderExists(t / "sub/f.ini"));
    EXPECT_FALSE(FolderExists(t / "none"));
    EXPECT_EQ(PermissionBits(t / "SUB/F.INI"), 0640u);
    EXPECT_EQ(PermissionBits(t / "none"), std::nullopt);
}
