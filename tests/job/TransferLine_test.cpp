// TRANSFER values: fields as they stand, option words, the size limit
// carried from line to line, exclusions, semaphores, the direction, and
// the faults that keep a line from being carried out as written.
#include "job/TransferLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tx::TransferOptions;
using Dir = tx::TransferDirection;

struct Case {
    const char* value;
    std::int64_t previousMaxSizeKb;
    const char* source;
    const char* destination;
    Dir direction;
    TransferOptions flags = {};
    std::int64_t maxSizeKb = 0;
    std::vector<std::string> excludes = {};
    const char* semaphore = "";
    const char* fault = "";  // a part of the one fault the line has; "" for none
};

// Flag sets, named for the table: i(fmod) o(verwrite) d(elete) s(ynch) t(ree).
TransferOptions Flags(std::string_view letters) {
    TransferOptions f;
    f.ifModified = letters.find('i') != std::string_view::npos;
    f.overwrite = letters.find('o') != std::string_view::npos;
    f.deleteSource = letters.find('d') != std::string_view::npos;
    f.synchronise = letters.find('s') != std::string_view::npos;
    f.tree = letters.find('t') != std::string_view::npos;
    return f;
}

const std::vector<Case> kCases = {
    // Direction: "/" in the destination uploads, "\" downloads, SYNCH synchronises.
    {"C:\\OUT\\*.TXT,/pub/in,OVERWRITE|DELETE", 0, "C:\\OUT\\*.TXT", "/pub/in/", Dir::Upload, Flags("od")},
    {"/pub/reports/*.ZIP,C:\\IN,IFMOD|OVERWRITE", 0, "/pub/reports/*.ZIP", "C:\\IN\\", Dir::Download, Flags("io")},
    {"/pub/*.zip,\\srv\\in\\,IFMOD|OVERWRITE", 0, "/pub/*.zip", "\\srv\\in\\", Dir::Download, Flags("io")},
    {"\\srv\\out\\*.*,/in/,TREE", 0, "\\srv\\out\\*.*", "/in/", Dir::Upload, Flags("t")},
    {"a,/x\\y", 0, "a", "/x\\y/", Dir::Upload},
    {"a,pub", 0, "a", "pub", Dir::Unknown, {}, 0, {}, "", "no direction"},
    {"a", 0, "a", "", Dir::Unknown, {}, 0, {}, "", "no direction"},
    {",/b", 0, "", "/b/", Dir::Upload, {}, 0, {}, "", "no source"},
    {"C:\\DATA\\,/pub/data/,SYNCH", 0, "C:\\DATA\\", "/pub/data/", Dir::Synchronise, Flags("s")},
    {"C:\\DATA\\A.TXT,/pub/A.TXT,synch", 0, "C:\\DATA\\A.TXT", "/pub/A.TXT", Dir::Synchronise, Flags("s")},
    {"a,pub,SYNCH", 0, "a", "pub", Dir::Synchronise, Flags("s")},
    // Fields exactly as they stand: a blank after a comma or a bar belongs to what follows.
    {"*.TXT, /pub/", 0, "*.TXT", " /pub/", Dir::Upload},
    {"*.TXT,/pub/, TREE", 0, "*.TXT", "/pub/", Dir::Upload, {}, 0, {}, "", "belongs to the word: write TREE"},
    {"a,/b/,IFMOD| TREE", 0, "a", "/b/", Dir::Upload, Flags("i"), 0, {}, "", "\" TREE\""},
    {"a,b\\c,tree|ifmod|Overwrite|DELETE|SYNCH", 0, "a", "b\\c", Dir::Synchronise, Flags("iodst")},
    {"a,/b,IFMOD|SEM=X|TREE,DELETE", 0, "a", "/b/", Dir::Upload, Flags("it"), 0, {}, "X"},
    {"a,/b,IFMOD||NOPE|TREE|", 0, "a", "/b/", Dir::Upload, Flags("it"), 0, {}, "", "unknown option \"NOPE\""},
    {"a,/b,IFMOD||TREE|", 0, "a", "/b/", Dir::Upload, Flags("it")},  // empty words mean nothing
    {"a,/b,TRE", 0, "a", "/b/", Dir::Upload, {}, 0, {}, "", "\"TRE\" (did you mean TREE?)"},
    {"a,/b,OVERWIRTE", 0, "a", "/b/", Dir::Upload, {}, 0, {}, "", "(did you mean OVERWRITE?)"},
    {"a,/b,MAXSIZ=5", 0, "a", "/b/", Dir::Upload, {}, 0, {}, "", "(did you mean MAXSIZE=?)"},
    // MAXSIZE=: read up to the first other character, kept from the line before.
    {"a,/b,MAXSIZE=50", 0, "a", "/b/", Dir::Upload, {}, 50},
    {"a,/b", 50, "a", "/b/", Dir::Upload, {}, 50},
    {"a,/b,IFMOD", 50, "a", "/b/", Dir::Upload, Flags("i"), 50},
    {"a,/b,maxsize=100K", 7, "a", "/b/", Dir::Upload, {}, 100},
    {"a,/b,MAXSIZE=-5", 0, "a", "/b/", Dir::Upload, {}, -5},
    {"a,/b,MAXSIZE=0", 50, "a", "/b/", Dir::Upload, {}, 0},
    {"a,/b,MAXSIZE=", 50, "a", "/b/", Dir::Upload, {}, 0, {}, "", "a size in KB is expected"},
    {"a,/b,MAXSIZE=K", 50, "a", "/b/", Dir::Upload, {}, 0, {}, "", "a size in KB is expected"},
    {"a,/b,MAXSIZE=100M", 0, "a", "/b/", Dir::Upload, {}, 100, {}, "", "\"MAXSIZE=100M\": a size in KB"},
    {"a,/b,MAXSIZE=  +12", 0, "a", "/b/", Dir::Upload, {}, 12},
    {"a,/b,MAXSIZE=$1F", 0, "a", "/b/", Dir::Upload, {}, 31},
    // Past 32 bits: refused with its range, not capped to another limit than the one written.
    {"a,/b,MAXSIZE=2147483647", 0, "a", "/b/", Dir::Upload, {}, 2147483647},
    {"a,/b,MAXSIZE=-2147483647K", 0, "a", "/b/", Dir::Upload, {}, -2147483647},
    {"a,/b,MAXSIZE=99999999999999999999", 0, "a", "/b/", Dir::Upload, {}, 2147483647, {}, "",
     "\"MAXSIZE=99999999999999999999\" is out of range: a size in KB of -2147483647 to 2147483647 is expected"},
    {"a,/b,MAXSIZE=2147483648K", 0, "a", "/b/", Dir::Upload, {}, 2147483647, {}, "", "is out of range"},
    {"a,/b,MAXSIZE=-2147483648", 0, "a", "/b/", Dir::Upload, {}, -2147483647, {}, "", "is out of range"},
    {"a,/b,MAXSIZE=$100000000", 0, "a", "/b/", Dir::Upload, {}, 2147483647, {}, "", "is out of range"},
    // EXCLUDE=: pieces at ";", an empty piece between two kept (the exclusion list ignores it).
    {"a,/b,EXCLUDE=*.TMP;*.BAK", 0, "a", "/b/", Dir::Upload, {}, 0, {"*.TMP", "*.BAK"}},
    {"a,/b,exclude=*.tmp", 0, "a", "/b/", Dir::Upload, {}, 0, {"*.TMP"}},
    {"a,/b,EXCLUDE=A.TXT;;B.TXT", 0, "a", "/b/", Dir::Upload, {}, 0, {"A.TXT", "", "B.TXT"}},
    {"a,/b,EXCLUDE=A.TXT;", 0, "a", "/b/", Dir::Upload, {}, 0, {"A.TXT"}},
    {"a,/b,EXCLUDE=", 0, "a", "/b/", Dir::Upload, {}, 0, {}},
    {"a,/b,EXCLUDE=X|EXCLUDE=Y", 0, "a", "/b/", Dir::Upload, {}, 0, {"X", "Y"}},
    {"a,/b,EXCLUDE=X;SEM=Y", 0, "a", "/b/", Dir::Upload, {}, 0, {"X", "SEM=Y"}},
    // SEM=: the rest of the word, upper-cased like the whole field.
    {"a,/b,SEM=run.flg", 0, "a", "/b/", Dir::Upload, {}, 0, {}, "RUN.FLG"},
    {"a,/b,SEM=A|SEM=B", 0, "a", "/b/", Dir::Upload, {}, 0, {}, "B"},
    // The prefix's length is removed from the front wherever the prefix stands.
    {"a,/b,XSEM=Y", 0, "a", "/b/", Dir::Upload, {}, 0, {}, "=Y", "unknown option \"XSEM=Y\""},
    {"a,/b,MAXSIZE=5EXCLUDE=X", 0, "a", "/b/", Dir::Upload, {}, 5, {"=X"}, "", "\"MAXSIZE=5EXCLUDE=X\": a size in KB"},
    {"a,/b,SYNCH", 0, "a", "/b", Dir::Synchronise, Flags("s")},
    {",/b,SYNCH", 0, "", "/b", Dir::Synchronise, Flags("s"), 0, {}, "", "SYNCH needs a local side"},
    {"a,,SYNCH", 0, "a", "", Dir::Synchronise, Flags("s"), 0, {}, "", "SYNCH needs a local side"},
};

TEST(ParseTransferLine, ReadsFieldsOptionsAndDirection) {
    for (size_t row = 0; row < kCases.size(); ++row) {
        const Case& c = kCases[row];
        SCOPED_TRACE("row " + std::to_string(row) + ": " + c.value);
        auto line = tx::ParseTransferLine(c.value, c.previousMaxSizeKb);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->source, c.source);
        EXPECT_EQ(line->destination, c.destination);
        EXPECT_EQ(line->direction, c.direction);
        EXPECT_EQ(line->flags.ifModified, c.flags.ifModified);
        EXPECT_EQ(line->flags.overwrite, c.flags.overwrite);
        EXPECT_EQ(line->flags.deleteSource, c.flags.deleteSource);
        EXPECT_EQ(line->flags.synchronise, c.flags.synchronise);
        EXPECT_EQ(line->flags.tree, c.flags.tree);
        EXPECT_EQ(line->maxSizeKb, c.maxSizeKb);
        EXPECT_EQ(line->excludes, c.excludes);
        EXPECT_EQ(line->semaphore, c.semaphore);
        if (*c.fault == '\0') {
            EXPECT_TRUE(line->faults.empty()) << line->faults.front();
        } else {
            ASSERT_EQ(line->faults.size(), 1u);
            EXPECT_NE(line->faults[0].find(c.fault), std::string::npos) << line->faults[0];
        }
    }
}

// A source written with the destination's separator alone may have been
// meant the other way round; one written with the other side's separator,
// or without any, may not.
TEST(ParseTransferLine, AmbiguousDirections) {
    struct Row {
        const char* value;
        Dir direction;
        bool ambiguous;
    } rows[] = {
        {"/pub/*.zip,/srv/in/", Dir::Upload, true},      // a download written with "/" on the local side
        {"/srv/out/*.txt,/incoming/", Dir::Upload, true},
        {"\\srv\\out\\*.txt,/incoming/", Dir::Upload, false},
        {"*.txt,/incoming/", Dir::Upload, false},
        {"/pub/*.zip,\\srv\\in\\", Dir::Download, false},
        {"\\pub\\a.zip,\\srv\\in\\", Dir::Download, true},
        {"a.zip,\\srv\\in\\", Dir::Download, false},
        {"\\srv\\x\\,/x/,SYNCH", Dir::Synchronise, false},
    };
    for (const Row& r : rows) {
        auto line = tx::ParseTransferLine(r.value, 0);
        ASSERT_TRUE(line) << r.value;
        EXPECT_EQ(line->direction, r.direction) << r.value;
        EXPECT_EQ(line->ambiguous, r.ambiguous) << r.value;
        EXPECT_TRUE(line->faults.empty()) << r.value;
    }
}

TEST(ParseTransferLine, AnEmptyValueEndsTheList) {
    EXPECT_FALSE(tx::ParseTransferLine("", 0));
    EXPECT_FALSE(tx::ParseTransferLine("", 50));
    EXPECT_TRUE(tx::ParseTransferLine(",", 0)) << "two empty fields are still a line";
}

TEST(ParseTransferLine, TheOptionFieldIsKeptUpperCased) {
    auto line = tx::ParseTransferLine("a,/b,ifmod|sem=x.flg,rest", 0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->options, "IFMOD|SEM=X.FLG");
}

// The limit of one line holds for the lines after it until another MAXSIZE= changes it.
TEST(ParseTransferLine, SizeLimitCarriesOverLines) {
    const char* lines[] = {"a,/b", "a,/b,MAXSIZE=50", "c,/d,IFMOD", "e,\\f", "g,/h,MAXSIZE=0", "i,/j"};
    const std::int64_t expected[] = {0, 50, 50, 50, 0, 0};
    std::int64_t limit = 0;
    for (size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(lines[i]);
        auto line = tx::ParseTransferLine(lines[i], limit);
        ASSERT_TRUE(line);
        limit = line->maxSizeKb;
        EXPECT_EQ(limit, expected[i]);
    }
}

}  // namespace
