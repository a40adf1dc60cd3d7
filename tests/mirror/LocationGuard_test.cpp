#include "mirror/LocationGuard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "common/Strings.h"
#include "job/JobFile.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {

// Sets HOME for the life of the object, then gives the old value back.
class HomeScope {
public:
    explicit HomeScope(const std::string& home) {
        if (const char* old = std::getenv("HOME")) saved_ = old;
        setenv("HOME", home.c_str(), 1);
    }
    ~HomeScope() {
        if (saved_) setenv("HOME", saved_->c_str(), 1);
        else unsetenv("HOME");
    }

private:
    std::optional<std::string> saved_;
};

// A throw-away tree: base/home (HOME), base/work (the current folder, with
// the debug log below work/debug), base/jobs/job.ini (the job file, not in
// the current folder), base/logs/tovalex/job.log (the job log, not written
// yet), base/mirror (an ordinary folder), base/homelink -> base/home,
// base/mirrorlink -> base/mirror.
struct Tree {
    TempDir dir;
    std::string base = std::filesystem::canonical(dir.Path()).string();
    std::string jobFile = base + "/jobs/job.ini";

    Tree() {
        dir.Write("home/.profile", "x");
        dir.Write("work/a/file.txt", "x");
        dir.Write("work/debug/old.txt", "x");
        dir.Write("mirror/index.html", "x");
        dir.Write("jobs/job.ini", "[MAIN]\nLOG=" + base + "/logs/tovalex/job.log\nDEBUG_LOG=debug\\dbg.log\n[END]\n");
        EXPECT_EQ(symlink((base + "/home").c_str(), (base + "/homelink").c_str()), 0);
        EXPECT_EQ(symlink("mirror", (base + "/mirrorlink").c_str()), 0);
    }
};

// The line that says why the location is kept, or "" when it may be emptied.
std::string Reason(std::string_view location, const ProtectedPaths& keep) {
    return WhyLocationMayNotBeEmptied(location, keep).value_or("");
}

}  // namespace

TEST(LocationGuard, FoldersThatAreNeverEmptied) {
    Tree t;
    HomeScope home(t.base + "/home");
    txtest::CurrentDirScope cd(t.base + "/work");
    JobFileResult loaded = LoadJobFile(t.jobFile);
    ASSERT_EQ(loaded.status, JobFileStatus::Loaded);
    ProtectedPaths keep = ProtectedPathsOfThisRun(loaded.openedName, loaded.job.settings);
    const std::string& b = t.base;
    struct Case {
        std::string location;
        std::string reason;  // "" when the folder may be emptied
    } cases[] = {
        {".", "Location . is the current folder " + b + "/work: not emptied"},
        {".\\", "Location ./ is the current folder " + b + "/work: not emptied"},
        {"", "Location (empty) is the current folder " + b + "/work: not emptied"},
        {"a/..", "Location a/.. is the current folder " + b + "/work: not emptied"},
        {"new/..\\", "Location new/../ is the current folder " + b + "/work: not emptied"},
        {"/.", "Location /. is the root folder: not emptied"},
        {"//", "Location // is the root folder: not emptied"},
        {"\\", "Location / is the root folder: not emptied"},
        {"../../../../../../../../../../..", "Location ../../../../../../../../../../.. is the root folder: not emptied"},
        {b + "/jobs", "Location " + b + "/jobs holds the job file " + t.jobFile + ": not emptied"},
        {b + "\\JOBS\\", "Location " + b + "/JOBS/ holds the job file " + t.jobFile + ": not emptied"},
        {b + "//jobs/./", "Location " + b + "//jobs/./ holds the job file " + t.jobFile + ": not emptied"},
        {b + "/homelink\\", "Location " + b + "/homelink/ is the home folder " + b + "/home: not emptied"},
        {b + "/home", "Location " + b + "/home is the home folder " + b + "/home: not emptied"},
        {b, "Location " + b + " holds the current folder " + b + "/work: not emptied"},
        {b + "/logs", "Location " + b + "/logs holds the job log " + b + "/logs/tovalex/job.log: not emptied"},
        {"debug", "Location debug holds the debug log " + b + "/work/debug/dbg.log: not emptied"},
        {"../work/debug/dbg.log", "Location ../work/debug/dbg.log is the debug log " + b + "/work/debug/dbg.log: not emptied"},
        {b + "/mirror\\", ""},
        // A link is used as the folder it leads to, never emptied.
        {b + "/mirrorlink", "Location " + b + "/mirrorlink is a symbolic link to " + b + "/mirror: not emptied"},
        {b + "/MIRRORLINK\\\\", "Location " + b + "/MIRRORLINK// is a symbolic link to " + b + "/mirror: not emptied"},
        {b + "/mirrorlink/sub", ""},  // below it: a folder of its own
        {"a", ""},
        {"site/new/deeper\\", ""},  // not there yet
        {b + "/homelink/site", ""},  // below the home folder, not the home folder
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Reason(cases[i].location, keep), cases[i].reason) << "row " << i << ": " << cases[i].location;
}

TEST(LocationGuard, ARunFromTheHomeFolderNamesTheCurrentFolder) {
    // Under cron the current folder is the home folder: a location that is
    // that folder is named as the current folder, whatever its spelling.
    Tree t;
    HomeScope home(t.base + "/work");
    txtest::CurrentDirScope cd(t.base + "/work");
    ProtectedPaths keep = ProtectedPathsOfThisRun(t.jobFile, JobSettings{});
    const std::string reason = " is the current folder " + t.base + "/work: not emptied";
    EXPECT_EQ(Reason("", keep), "Location (empty)" + reason);
    EXPECT_EQ(Reason(".", keep), "Location ." + reason);
    EXPECT_EQ(Reason(t.base + "/work/", keep), "Location " + t.base + "/work/" + reason);
    EXPECT_EQ(Reason(t.base, keep), "Location " + t.base + " holds the current folder " + t.base + "/work: not emptied");
}

TEST(LocationGuard, LongLocationsAreJudgedWhole) {
    // "./././.../" of prefixLength characters names the current folder; the
    // name behind it makes a new folder below it. Cut to 80 characters, as
    // locations once were, the longer ones named the current folder itself.
    struct Case {
        size_t prefixLength, nameLength;
    } cases[] = {{78, 1}, {78, 2}, {80, 1}, {80, 220}};  // 79, 80, 81 and 300 characters
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Tree t;
        HomeScope home(t.base + "/home");
        txtest::CurrentDirScope cd(t.base + "/work");
        std::string prefix = ".";
        while (prefix.size() + 2 < c.prefixLength) prefix += "/.";
        prefix += "/";
        ASSERT_EQ(prefix.size(), c.prefixLength);
        std::string location = prefix + std::string(c.nameLength, 's');
        t.dir.Write("jobs/job.ini", "[HTTP]\nLOCATION=" + location + "\n[END]\n");
        JobFileResult loaded = LoadJobFile(t.jobFile);
        ASSERT_EQ(loaded.status, JobFileStatus::Loaded) << "row " << i;
        ASSERT_EQ(loaded.job.http.size(), 1u);
        const std::string& kept = loaded.job.http[0].Location;
        EXPECT_EQ(kept, location + "\\") << "row " << i;  // whole, with its separator
        ProtectedPaths keep = ProtectedPathsOfThisRun(loaded.openedName, loaded.job.settings);
        EXPECT_EQ(Reason(kept, keep), "") << "row " << i;
        if (location.size() > kFieldWidth) {
            EXPECT_EQ(Reason(CutTo(kept, kFieldWidth), keep),
                      "Location " + prefix + " is the current folder " + t.base + "/work: not emptied")
                << "row " << i;
        }
    }
}

TEST(LocationGuard, WhatCannotBeResolvedIsKept) {
    ProtectedPaths keep{"/home/u", "/srv/work", {{"job file", "/etc/tovalex/job.ini"}}};
    auto none = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(WhyLocationMayNotBeEmptied("out", keep, none), "Location out cannot be resolved to a folder: not emptied");
    // Only the job file cannot be resolved: it might lie in the folder.
    auto allButJobFile = [](std::string_view p) -> std::optional<std::string> {
        if (p == "/etc/tovalex/job.ini") return std::nullopt;
        return std::string(p);
    };
    EXPECT_EQ(WhyLocationMayNotBeEmptied("/srv/out", keep, allButJobFile),
              "Location /srv/out may hold the job file /etc/tovalex/job.ini: not emptied");
    // A folder whose name only begins like a protected one holds nothing of it.
    auto same = [](std::string_view p) -> std::optional<std::string> { return std::string(p); };
    EXPECT_EQ(WhyLocationMayNotBeEmptied("/srv/wor", keep, same), std::nullopt);
    EXPECT_EQ(WhyLocationMayNotBeEmptied("/home/u2", keep, same), std::nullopt);
    EXPECT_EQ(WhyLocationMayNotBeEmptied("/home", keep, same), "Location /home holds the home folder /home/u: not emptied");
}
