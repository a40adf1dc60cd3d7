#include "job/IniReader.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

#include "job/IniKeyRule.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {

// A record of one section T: PORT 16-bit, LEVEL 8-bit, FLAG boolean, TEXT
// cut to 5, K taken twice (cut to 3), WHOLE taken whole up to 300, SMALL
// 0 to 10.
struct TestRecord {
    uint16_t port = 0;
    uint8_t level = 0;
    bool flag = false;
    std::string text;
    std::array<std::string, 2> k;
    std::string whole;
    uint32_t small = 0;
};

const IniKeyRule<TestRecord> kRules[] = {
    {"PORT", 1, [](TestRecord& r, const IniEntry& e, size_t) { return TakeNumber(e.value, r.port); }},
    {"LEVEL", 1, [](TestRecord& r, const IniEntry& e, size_t) { return TakeNumber(e.value, r.level); }},
    {"FLAG", 1, [](TestRecord& r, const IniEntry& e, size_t) { return TakeBoolean(e.value, r.flag); }},
    {"TEXT", 1, [](TestRecord& r, const IniEntry& e, size_t) { TakeText(e.value, 5, r.text); return true; }},
    {"K", 2, [](TestRecord& r, const IniEntry& e, size_t n) { TakeText(e.value, 3, r.k[n]); return true; }},
    {"WHOLE", 1, [](TestRecord& r, const IniEntry& e, size_t) { return TakeWholeText(e, 300, r.whole); }},
    {"SMALL", 1, [](TestRecord& r, const IniEntry& e, size_t) { return TakeNumber(e.value, r.small, 10); }},
};

// What reading the first T section of a file gave.
struct Outcome {
    int result = -1;  // -1 no T section found, 0 read, else the faulty line
    IniHeader header;
    TestRecord record;
};

struct Fixture {
    TempDir dir;
    std::optional<IniReader> reader;

    Outcome Load(const std::string& text) {
        dir.Write("t.ini", text);
        reader = IniReader::Open(dir / "t.ini", {"T"});
        EXPECT_TRUE(reader.has_value());
        return Next();
    }
    Outcome Next() {
        Outcome o;
        std::optional<IniHeader> h = reader->NextSection();
        if (!h) return o;
        o.header = *h;
        o.result = static_cast<int>(TakeSection<TestRecord>(reader->ReadSection(), kRules, o.record));
        return o;
    }
};

}  // namespace

// A key may have a range of its own below its field's.
TEST(IniReader, ANumberKeepsToItsKeysRange) {
    for (const auto& [value, result, small] : {std::tuple{"10", 0, 10u}, {"0", 0, 0u}, {"11", 2, 0u}, {"$B", 2, 0u}}) {
        Fixture f;
        Outcome o = f.Load(std::string("[T]\nSMALL=") + value + "\n[END]\n");
        EXPECT_EQ(o.result, result) << value;
        EXPECT_EQ(o.record.small, small) << value;
    }
}

TEST(IniReader, ValueSyntaxTable) {
    const std::string u300(300, 'u');
    struct Case {
        std::string body;
        int result;
        uint32_t port, level, flag;
        std::string text, whole;
    } cases[] = {
        {"  PORT = 0x50  \n", 0, 80, 0, 0, "", ""},
        // A number beyond its field is refused, never wrapped into its low
        // bytes (300 would be 44, 70000 would be 4464, -1 the largest).
        {"port=$1F\nlevel=255\n", 0, 31, 255, 0, "", ""},
        {"port=65535\nlevel=0\n", 0, 65535, 0, 0, "", ""},
        {"port=$1F\nlevel=300\n", 4, 0, 0, 0, "", ""},
        {"LEVEL=256\n", 3, 0, 0, 0, "", ""},
        {"PORT=-1\n", 3, 0, 0, 0, "", ""},
        {"PORT=70000\n", 3, 0, 0, 0, "", ""},
        {"PORT=65536\n", 3, 0, 0, 0, "", ""},
        {"LEVEL=-1\n", 3, 0, 0, 0, "", ""},
        {"LEVEL=0x100\n", 3, 0, 0, 0, "", ""},
        {"LEVEL=-0\n", 0, 0, 0, 0, "", ""},
        {"PORT=0xFFFFFFFF\n", 3, 0, 0, 0, "", ""},
        {"PORT=0xFFFF\nLEVEL=+7\n", 0, 65535, 7, 0, "", ""},
        {"PORT=0x100000000\n", 3, 0, 0, 0, "", ""},  // more than 32 bits
        {"PORT=2147483648\n", 3, 0, 0, 0, "", ""},
        {"PORT=12 \t\n", 3, 0, 0, 0, "", ""},  // a tab is no blank
        {"FLAG=yes\n", 0, 0, 0, 1, "", ""},
        {"FLAG=No\n", 0, 0, 0, 0, "", ""},
        {"FLAG=Y\n", 3, 0, 0, 0, "", ""},
        {"FLAG\n", 3, 0, 0, 0, "", ""},
        {"LEVEL=abc\n", 3, 0, 0, 0, "", ""},
        {"LEVEL=\n", 3, 0, 0, 0, "", ""},
        {"LEVEL=2\nLEVEL=abc\n", 0, 0, 2, 0, "", ""},  // a repetition past the key's lines is not looked at
        {"UNKNOWN=abc\nFLAG=maybe\n", 4, 0, 0, 0, "", ""},
        {"TEXT\n", 0, 0, 0, 0, "", ""},
        {"TEXT=a=b\n", 0, 0, 0, 0, "a=b", ""},
        {"TEXT=abcdefgh\n", 0, 0, 0, 0, "abcde", ""},  // cut to the key's width
        {"TEXT=first\nTEXT=second\n", 0, 0, 0, 0, "first", ""},
        {"; PORT=1\n\nUNKNOWN=7\nTEXT=\tx\n", 0, 0, 0, 0, "\tx", ""},
        {" text = ab \n", 0, 0, 0, 0, "ab", ""},
        {"WHOLE= " + u300 + " \n", 0, 0, 0, 0, "", u300},  // past the 255 characters of a line
        {"WHOLE=" + u300 + "v\n", 3, 0, 0, 0, "", ""},      // one over its length: faulty, not cut
        {"WHOLE=x" + std::string(5000, ' ') + "\n", 0, 0, 0, 0, "", "x"},
        {"WHOLE=x" + std::string(5000, ' ') + "y\n", 3, 0, 0, 0, "", ""},  // far past the held line
        {"WHOLE" + std::string(300, ' ') + "=w\n", 0, 0, 0, 0, "", "w"},
        {"WHOLE=a=b\n", 0, 0, 0, 0, "", "a=b"},
        {"WHOLE\n", 0, 0, 0, 0, "", ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Fixture f;
        Outcome o = f.Load("; comment\n[T]\n" + c.body + "[end]\n");
        EXPECT_EQ(o.header.name, "T") << "row " << i;
        EXPECT_EQ(o.result, c.result) << "row " << i;
        if (o.result != 0) continue;
        EXPECT_EQ(o.record.port, c.port) << "row " << i;
        EXPECT_EQ(o.record.level, c.level) << "row " << i;
        EXPECT_EQ(o.record.flag, c.flag != 0) << "row " << i;
        EXPECT_EQ(o.record.text, c.text) << "row " << i;
        EXPECT_EQ(o.record.whole, c.whole) << "row " << i;
    }
}

TEST(IniReader, RepeatedKeyFillsItsSlotsInOrderPerSection) {
    Fixture f;
    Outcome o = f.Load("[T]\nK=a\nK=bcde\nK=c\n[END]\n[T]\nK=z\n[END]\n");
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.record.k[0], "a");
    EXPECT_EQ(o.record.k[1], "bcd");
    o = f.Next();
    ASSERT_EQ(o.header.name, "T");
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.record.k[0], "z");
    EXPECT_EQ(o.record.k[1], "");
}

TEST(IniReader, HeadersConditionsAndLineNumbers) {
    Fixture f;
    // Line 1 text, 2 an unknown section, 3 its body, 4 a header with a comment
    // behind (no header), 5 the real header with a condition.
    Outcome o = f.Load("junk\n[OTHER::c:\\x]\nPORT=1\n[T] ; no\n[ t::!c:\\flag.flg ]\nLEVEL=x\n[END]\n");
    EXPECT_EQ(o.result, 6);
    EXPECT_EQ(o.header.line, 5u);
    EXPECT_EQ(o.header.condition, "!C:\\FLAG.FLG");
    Fixture g;
    EXPECT_EQ(g.Load("[T ::X]\n[END]\n").result, -1);  // the name "T " is no section
    // A condition met on the way to a header without one stays with it.
    Fixture h;
    o = h.Load("[OTHER::a.flg]\n[T]\n[END]\n[T]\n[END]\n");
    EXPECT_EQ(o.header.condition, "A.FLG");
    EXPECT_EQ(h.Next().header.condition, "");
    // A bracketed line inside an unknown section is a header; one inside a
    // known section is an (unknown) key.
    Fixture k;
    o = k.Load("[OTHER]\n[T]\nPORT=9\n[T]\nLEVEL=2\n[END]\n");
    EXPECT_EQ(o.header.line, 2u);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.record.port, 9u);
    EXPECT_EQ(o.record.level, 2u);
}

TEST(IniReader, MissingEndReportsTheLastLineUnlessAValueIsFaultyFirst) {
    Fixture f;
    EXPECT_EQ(f.Load("[T]\nPORT=1\n[T]\nLEVEL=2\n").result, 4);
    Fixture g;
    EXPECT_EQ(g.Load("[T]\nPORT=1\nLEVEL=x\nTEXT=a\n").result, 3);
}

TEST(IniReader, LineEndsOfEveryKindAndCtrlZ) {
    for (const char* eol : {"\r\n", "\r", "\n"}) {
        Fixture f;
        std::string text = std::string("[T]") + eol + "PORT=7" + eol + "[END]" + eol;
        Outcome o = f.Load(text);
        ASSERT_EQ(o.result, 0) << "line end " << int(eol[0]) << int(eol[1]);
        EXPECT_EQ(o.record.port, 7u);
        EXPECT_EQ(f.reader->LineNumber(), 3u);
    }
    Fixture f;
    EXPECT_EQ(f.Load("[T]\nPORT=7\n\x1a[END]\n").result, 2);  // the file ends at Ctrl-Z
    Fixture g;
    EXPECT_EQ(g.Load("[T]\nPORT=7\n[END]\x1a\n[T]\n").result, 0);
    EXPECT_EQ(g.Next().result, -1);  // nothing after the Ctrl-Z is read
    Fixture lf;
    EXPECT_EQ(lf.Load("[T]\n\rPORT=7\r[END]\r").result, 0);  // LF-CR: two line ends
    EXPECT_EQ(lf.reader->LineNumber(), 4u);
}

TEST(IniReader, LongLinesKeep255Characters) {
    Fixture f;
    Outcome o = f.Load("[T]\nTEXT=" + std::string(300, 'q') + "\nPORT=5\n[END]\n");
    ASSERT_EQ(o.result, 0);
    EXPECT_EQ(o.record.text, "qqqqq");
    EXPECT_EQ(o.record.port, 5u);
    // Only the first 255 characters decide what a line is.
    Fixture g;
    o = g.Load(std::string(300, ' ') + "[T]\n[T]\n" + std::string(260, ' ') + "PORT=5\n[END]\n");
    EXPECT_EQ(o.header.line, 2u);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.record.port, 0u);
}

TEST(IniReader, EncodingsAndNulBytes) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        int result;          // as Outcome::result
        uint32_t stoppedAt;  // where reading stopped; 0: it did not
        bool utf16;
        uint32_t port;
    } cases[] = {
        {"\xEF\xBB\xBF[T]\nPORT=7\n[END]\n", 0, 0, false, 7},  // a UTF-8 mark is passed over
        {"\xEF\xBB\xBF", -1, 0, false, 0},
        {"\xEF\xBB[T]\nPORT=7\n[END]\n", -1, 0, false, 0},  // no mark: the first line is no header
        {"\xFF\xFE[\0T\0]\0\n\0"s, -1, 1, true, 0},
        {"\xFE\xFF\0[\0T\0]\0\n"s, -1, 1, true, 0},
        {"[\0T\0]\0\n\0P\0"s, -1, 1, true, 0},  // UTF-16 without a mark
        {"[T]\nPORT=7\0/../x\n[END]\n"s, 2, 2, false, 0},  // nothing behind a NUL is ever taken
        {"[T]\nPORT=7\n\0\n[END]\n"s, 3, 3, false, 7},  // the record keeps what came before
        {"[T]\nPORT=7\n;\0 a comment\n[END]\n"s, 3, 3, false, 7},
        {"[T]\nPORT=7\n[END]\0\n"s, 3, 3, false, 7},
        {"[T]\0\nPORT=7\n[END]\n"s, -1, 1, false, 0},  // the header of a known section
        {"[X]\n[OTHER::A\0B]\n[T]\nPORT=7\n[END]\n"s, -1, 2, false, 0},  // a condition the next header takes
        {"[X]\n[\0\0]\n[T]\nPORT=7\n[END]\n"s, 0, 0, false, 7},  // a header that counts for nothing
        {"[T]\nPORT=x\nA=\0\n[END]\n"s, 2, 3, false, 0},  // a faulty value before it comes first
        {"[T]\nPORT=7\n[END]\njunk\0\n[OTHER]\nA=\0\n[END]\n"s, 0, 0, false, 7},  // text nobody reads
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Fixture f;
        Outcome o = f.Load(cases[i].bytes);
        EXPECT_EQ(o.result, cases[i].result) << "row " << i;
        if (o.result == 0) {
            EXPECT_EQ(f.Next().result, -1) << "row " << i;
        }
        EXPECT_EQ(f.reader->StoppedAt(), cases[i].stoppedAt) << "row " << i;
        EXPECT_EQ(f.reader->IsUtf16(), cases[i].utf16) << "row " << i;
        EXPECT_EQ(o.record.port, cases[i].port) << "row " << i;
    }
    Fixture f;
    EXPECT_EQ(f.Load("\xEF\xBB\xBF[T]\nPORT=x\n[END]\n").result, 2);  // the mark is no line
}

TEST(IniReader, AFileThatCannotBeOpened) {
    TempDir d;
    EXPECT_FALSE(IniReader::Open(d / "missing.ini", {"T"}).has_value());
    EXPECT_FALSE(IniReader::Open(d.Path(), {"T"}).has_value());  // a folder
}
