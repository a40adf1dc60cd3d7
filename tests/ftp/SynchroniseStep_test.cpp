// The transfers of a SYNCH line, by the kinds of its two sides.
#include "ftp/SynchroniseStep.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tx::SynchroniseStep;

SynchroniseStep Up(const char* from, const char* to, bool tree = false) { return {true, from, to, tree}; }
SynchroniseStep Down(const char* from, const char* to, bool tree = false) { return {false, from, to, tree}; }

std::string Describe(const std::vector<SynchroniseStep>& steps) {
    std::string out;
    for (const SynchroniseStep& s : steps)
        out += std::string(s.upload ? "up " : "down ") + s.from + " -> " + s.to + (s.tree ? " tree" : "") + "; ";
    return out;
}

TEST(PlanSynchronise, ByTheKindsOfBothSides) {
    struct Case {
        const char* local;
        const char* remote;
        bool localIsDirectory, remoteIsDirectory, tree;
        std::vector<SynchroniseStep> steps;
    } cases[] = {
        // Two directories: everything up, then everything down.
        {"C:\\DATA\\", "/pub/data/", true, true, false,
         {Up("C:\\DATA\\*.*", "/pub/data/"), Down("/pub/data/*.*", "C:\\DATA\\")}},
        {"\\srv\\data", "/pub/data", true, true, false,
         {Up("\\srv\\data\\*.*", "/pub/data/"), Down("/pub/data/*.*", "\\srv\\data\\")}},
        // With TREE the whole trees, both ways: the upload walks the directory itself.
        {"\\srv\\data\\", "/pub/data/", true, true, true,
         {Up("\\srv\\data\\", "/pub/data/", true), Down("/pub/data/*.*", "\\srv\\data\\", true)}},
        // Two files: each into the other's directory.
        {"C:\\DATA\\A.TXT", "/pub/A.TXT", false, false, false, {Up("C:\\DATA\\A.TXT", "/pub/"), Down("/pub/A.TXT", "C:\\DATA\\")}},
        {"/srv/data/a.txt", "/pub/a.txt", false, false, false, {Up("/srv/data/a.txt", "/pub/"), Down("/pub/a.txt", "/srv/data/")}},
        // Without a separator a path lies in the current directory.
        {"A.TXT", "A.TXT", false, false, false, {Up("A.TXT", ""), Down("A.TXT", "")}},
        // TREE means nothing for a single file.
        {"C:\\DATA\\A.TXT", "/pub/A.TXT", false, false, true, {Up("C:\\DATA\\A.TXT", "/pub/"), Down("/pub/A.TXT", "C:\\DATA\\")}},
        // One side a directory: one transfer only.
        {"C:\\DATA\\A.TXT", "/pub/in/", false, true, false, {Up("C:\\DATA\\A.TXT", "/pub/in/")}},
        {"C:\\DATA\\A.TXT", "/pub/in", false, true, true, {Up("C:\\DATA\\A.TXT", "/pub/in/")}},
        {"C:\\DATA\\", "/pub/A.TXT", true, false, false, {Down("/pub/A.TXT", "C:\\DATA\\")}},
        {"\\srv\\data", "/pub/A.TXT", true, false, false, {Down("/pub/A.TXT", "\\srv\\data\\")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.local) + " with " + c.remote + (c.tree ? " TREE" : ""));
        auto steps = tx::PlanSynchronise(c.local, c.remote, c.localIsDirectory, c.remoteIsDirectory, c.tree);
        EXPECT_EQ(Describe(steps), Describe(c.steps));
        EXPECT_EQ(steps, c.steps);
    }
}

}  // namespace
