#include "html/ScannerEngine.h"

#include <gtest/gtest.h>

#include "html/TextPieces.h"
#include "support/TempDir.h"

using namespace tx;
using txtest::TempDir;

namespace {
// Every character the reader gives for the file's bytes, up to the end.
std::string ReadAll(const std::string& bytes) {
    TempDir d;
    d.Write("f", bytes);
    ScannerEngine s;
    EXPECT_EQ(s.Input.OpenRead(d / "f"), 0);
    std::string out;
    for (int i = 0; i < 10000; ++i) {
        char c = s.ReadChar();
        if (c == '\0') break;
        out += c;
    }
    return out;
}
}  // namespace

TEST(ScannerEngine, LineCases) {
    const std::string l300(300, 'x'), l255(255, 'y');
    struct Case { std::string bytes, chars; } cases[] = {
        {"", ""},
        {"A\r\n", "A\n\n"},
        {"A", "A\n"},
        {"\r\nB", "B\n"},
        // A long line keeps its one line end: none is put inside it.
        {l300 + "\r\nB", l300 + "\nB\n"},
        {l300, l300 + "\n"},
        {l255, l255 + "\n"},
        {std::string(2000, 'w') + "\n", std::string(2000, 'w') + "\n\n"},
        {l255 + "\r\nB", l255 + "\nB\n"},
        {"a\rb\r", "a\nb\n\n"},
        {"a\nb\n", "a\nb\n\n"},
        {"a\n\rb\n\r", "a\nb\n\n"},
        {"a\r\n\r\nb", "a\n\nb\n"},
        {std::string("a\0b", 3), "a\nb\n"},
        // Ctrl-Z is an ordinary character wherever it stands.
        {"\x1a" "abc", "\x1a" "abc\n"},
        {"ab\x1a" "cd", "ab\x1a" "cd\n"},
        {l255 + "\x1a" "z", l255 + "\x1a" "z\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(ReadAll(cases[i].bytes), cases[i].chars) << "row " << i;
}

TEST(TextPieces, PiecesLinesAndPositions) {
    TempDir d;
    d.Write("f", "abc\r\ndef\n\rghi");
    platform::File f;
    ASSERT_EQ(f.OpenRead(d / "f"), 0);
    std::string t;
    ReadTextPiece(f, t, 2);
    EXPECT_EQ(t, "ab");
    SkipTextLine(f, t);
    EXPECT_EQ(t, "c");
    EXPECT_EQ(GetTextPos(f), 5);
    ReadTextPiece(f, t);
    EXPECT_EQ(t, "def");
    SkipTextLine(f, t);
    EXPECT_EQ(GetTextPos(f), 10);
    f.Close();
    ASSERT_EQ(f.OpenRead(d / "f"), 0);
    SetTextPos(f, 10);
    ReadTextPiece(f, t);
    EXPECT_EQ(t, "ghi");
}
