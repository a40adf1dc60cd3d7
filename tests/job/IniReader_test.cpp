#include "job/IniReader.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {

// A schema of one section T: PORT word, LEVEL byte, FLAG boolean, TEXT
// string of width 5, and K declared twice (two slots).
struct Fixture {
    TempDir dir;
    IniReader engine;
    Fixture() {
        IniSection s;
        s.Init("T");
        EXPECT_TRUE(s.AddKey("PORT", IniKeyType::Word, 2));
        EXPECT_TRUE(s.AddKey("LEVEL", IniKeyType::Byte, 1));
        EXPECT_TRUE(s.AddKey("FLAG", IniKeyType::Boolean, 1));
        EXPECT_TRUE(s.AddKey("TEXT", IniKeyType::String, 5));
        EXPECT_TRUE(s.AddKey("K", IniKeyType::String, 3));
        EXPECT_TRUE(s.AddKey("K", IniKeyType::String, 3));
        IniSchema schema;
        schema.Init();
        EXPECT_TRUE(schema.AddSection(s));
        engine.Init();
        engine.SetSchema(schema);
    }
    // Loads the file text; returns ReadSection's result of the first T section.
    int Load(const std::string& text, std::vector<uint8_t>& rec, std::string& name) {
        dir.Write("t.ini", text);
        EXPECT_TRUE(engine.OpenFile(dir / "t.ini"));
        engine.FirstSection(name);
        if (name.empty()) return -1;
        return engine.ReadSection(rec);
    }
    uint32_t Num(const std::vector<uint8_t>& rec, size_t slot) { return RecordNumber(rec, engine.Current()->Keys[slot]); }
    std::string Str(const std::vector<uint8_t>& rec, size_t slot) { return RecordString(rec, engine.Current()->Keys[slot]); }
};

}  // namespace

TEST(IniReader, RecordLayoutFollowsDeclaration) {
    IniSection s;
    s.Init("X");
    ASSERT_TRUE(s.AddKey("A", IniKeyType::Word, 2));
    ASSERT_TRUE(s.AddKey("B", IniKeyType::String, 80));
    ASSERT_TRUE(s.AddKey("C", IniKeyType::Byte, 1));
    EXPECT_EQ(s.Keys[1].Offset, 2);
    EXPECT_EQ(s.Keys[2].Offset, 83);
    EXPECT_EQ(s.RecordSize, 84);
    for (int i = 3; i < 1024; ++i) ASSERT_TRUE(s.AddKey("K", IniKeyType::Byte, 1));
    EXPECT_FALSE(s.AddKey("K", IniKeyType::Byte, 1));
}

TEST(IniReader, ValueSyntaxTable) {
    struct Case { const char* body; int result; uint32_t port, level, flag; const char* text; } cases[] = {
        {"  PORT = 0x50  \n", 0, 80, 0, 0, ""},
        {"port=$1F\nlevel=300\n", 0, 31, 44, 0, ""},  // the low byte of 300 is 44
        {"PORT=-1\n", 0, 65535, 0, 0, ""},
        {"FLAG=yes\n", 0, 0, 0, 1, ""},
        {"FLAG=No\n", 0, 0, 0, 0, ""},
        {"FLAG=Y\n", 3, 0, 0, 0, ""},
        {"FLAG\n", 3, 0, 0, 0, ""},
        {"LEVEL=abc\n", 3, 0, 0, 0, ""},
        {"LEVEL=\n", 3, 0, 0, 0, ""},
        {"TEXT\n", 0, 0, 0, 0, ""},
        {"TEXT=a=b\n", 0, 0, 0, 0, "a=b"},
        {"TEXT=abcdefgh\n", 0, 0, 0, 0, "abcde"},  // cut to the key's width
        {"TEXT=first\nTEXT=second\n", 0, 0, 0, 0, "first"},
        {"; PORT=1\n\nUNKNOWN=7\nTEXT=\tx\n", 0, 0, 0, 0, "\tx"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Fixture f;
        std::vector<uint8_t> rec;
        std::string name;
        int r = f.Load(std::string("; comment\n[T]\n") + cases[i].body + "[end]\n", rec, name);
        EXPECT_EQ(name, "T") << "row " << i;
        EXPECT_EQ(r, cases[i].result) << "row " << i;
        if (r != 0) continue;
        EXPECT_EQ(f.Num(rec, 0), cases[i].port) << "row " << i;
        EXPECT_EQ(f.Num(rec, 1), cases[i].level) << "row " << i;
        EXPECT_EQ(f.Num(rec, 2), cases[i].flag) << "row " << i;
        EXPECT_EQ(f.Str(rec, 3), cases[i].text) << "row " << i;
    }
}

TEST(IniReader, RepeatedKeyFillsItsSlotsInOrderPerSection) {
    Fixture f;
    std::vector<uint8_t> rec;
    std::string name;
    ASSERT_EQ(f.Load("[T]\nK=a\nK=b\nK=c\n[END]\n[T]\nK=z\n[END]\n", rec, name), 0);
    EXPECT_EQ(f.Str(rec, 4), "a");
    EXPECT_EQ(f.Str(rec, 5), "b");
    f.engine.NextSection(name);
    ASSERT_EQ(name, "T");
    ASSERT_EQ(f.engine.ReadSection(rec), 0);
    EXPECT_EQ(f.Str(rec, 4), "z");
    EXPECT_EQ(f.Str(rec, 5), "");
}

TEST(IniReader, HeadersConditionsAndLineNumbers) {
    Fixture f;
    std::vector<uint8_t> rec;
    std::string name;
    // Line 1 text, 2 an unknown section, 3 its body, 4 a header with a comment
    // behind (no header), 5 the real header with a condition.
    ASSERT_EQ(f.Load("junk\n[OTHER::c:\\x]\nPORT=1\n[T] ; no\n[ t::!c:\\flag.flg ]\nLEVEL=x\n[END]\n", rec, name), 6);
    EXPECT_EQ(f.engine.Condition, "!C:\\FLAG.FLG");
    Fixture g;
    EXPECT_EQ(g.Load("[T ::X]\n[END]\n", rec, name), -1);  // the name "T " is no section
}

TEST(IniReader, MissingEndReportsTheLastLine) {
    Fixture f;
    std::vector<uint8_t> rec;
    std::string name;
    EXPECT_EQ(f.Load("[T]\nPORT=1\n[T]\nLEVEL=2\n", rec, name), 4);
}

TEST(IniReader, LineEndsOfEveryKindAndCtrlZ) {
    for (const char* eol : {"\r\n", "\r", "\n"}) {
        Fixture f;
        std::vector<uint8_t> rec;
        std::string name;
        std::string text = std::string("[T]") + eol + "PORT=7" + eol + "[END]" + eol;
        ASSERT_EQ(f.Load(text, rec, name), 0) << "line end " << int(eol[0]) << int(eol[1]);
        EXPECT_EQ(f.Num(rec, 0), 7u);
        EXPECT_EQ(f.engine.LineNumber, 3u);
    }
    Fixture f;
    std::vector<uint8_t> rec;
    std::string name;
    EXPECT_EQ(f.Load("[T]\nPORT=7\n\x1a[END]\n", rec, name), 2);  // the file ends at Ctrl-Z
}

TEST(IniReader, LongLinesKeep255Characters) {
    Fixture f;
    std::vector<uint8_t> rec;
    std::string name;
    ASSERT_EQ(f.Load("[T]\nTEXT=" + std::string(300, 'q') + "\nPORT=5\n[END]\n", rec, name), 0);
    EXPECT_EQ(f.Str(rec, 3), "qqqqq");
    EXPECT_EQ(f.Num(rec, 0), 5u);
}
