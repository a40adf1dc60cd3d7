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
    EXPECT_EQ(s.Input.OpenRead(d / "f").Text(), "no error");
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
    ASSERT_EQ(f.OpenRead(d / "f").Text(), "no error");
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
    ASSERT_EQ(f.OpenRead(d / "f").Text(), "no error");
    SetTextPos(f, 10);
    ReadTextPiece(f, t);
    EXPECT_EQ(t, "ghi");
}

TEST(ScannerEngine, LinesAcrossBlocks) {
    // The input is read a block at a time: a line end split between two
    // blocks, or a block of nothing but line ends, reads as any other.
    const size_t block = ScannerEngine::kBlockSize;
    const std::string x(block - 1, 'x');
    struct Case { std::string bytes, chars; } cases[] = {
        {x + "\r\nB", x + "\nB\n"},
        {x + "\n\rB", x + "\nB\n"},
        {x + "\r\rB", x + "\n\nB\n"},
        {x + std::string("\0\nB", 3), x + "\n\nB\n"},
        {x + "y\r\nB", x + "y\nB\n"},
        {x + "\r", x + "\n\n"},
        {std::string(block, '\n') + "B", std::string(block - 1, '\n') + "B\n"},
        {"\r\n" + std::string(block, '\r'), std::string(block + 1, '\n')},
        {std::string(2 * block + 3, 'z'), std::string(2 * block + 3, 'z') + "\n"},
        {x + "\x1a" + x, x + "\x1a" + x + "\n"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        TempDir d;
        d.Write("f", cases[i].bytes);
        ScannerEngine s;
        ASSERT_EQ(s.Input.OpenRead(d / "f").Text(), "no error");
        std::string out;
        for (size_t n = 0; n <= cases[i].bytes.size() + 2; ++n) {
            char c = s.ReadChar();
            if (c == '\0') break;
            out += c;
        }
        EXPECT_EQ(out.size(), cases[i].chars.size()) << "row " << i;
        EXPECT_TRUE(out == cases[i].chars) << "row " << i;
        EXPECT_EQ(s.ReadChar(), '\0') << "row " << i;
    }
}

TEST(ScannerEngine, ResetReadsANewInputFromItsStart) {
    // A scanner stopped in the middle of one file reads the next from its
    // first byte, with the first line end of that file swallowed again.
    TempDir d;
    d.Write("a", std::string(3 * ScannerEngine::kBlockSize, 'a'));
    d.Write("b", "\r\nb\r\n");
    ScannerEngine s;
    ASSERT_EQ(s.Input.OpenRead(d / "a").Text(), "no error");
    EXPECT_EQ(s.ReadChar(), 'a');
    s.Reset();
    ASSERT_EQ(s.Input.OpenRead(d / "b").Text(), "no error");
    std::string out;
    for (int i = 0; i < 10; ++i) out += s.ReadChar();
    EXPECT_EQ(out, std::string("b\n\n\0\0\0\0\0\0\0", 10));
}
