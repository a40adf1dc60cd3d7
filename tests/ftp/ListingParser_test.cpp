// Listing lines in the long Unix format, the DOS format and MLSD's, the
// line splitter, and whole listings as vsftpd and pyftpdlib write them.
#include "ftp/ListingParser.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ftp/LineSplitter.h"

namespace tx {
// Readable failures: {name, size, d(irectory), l(ink)}.
void PrintTo(const ListingEntry& e, std::ostream* os) {
    *os << "{\"" << e.name << "\", " << e.size << (e.isDirectory ? ", d" : "") << (e.isLink ? ", l" : "");
    if (e.modifiedUtc) *os << ", t" << *e.modifiedUtc;
    *os << "}";
}
}  // namespace tx

namespace {

using tx::ListingEntry;
using tx::ListingLineKind;
using Kind = tx::ListingLineKind;

struct LineCase {
    std::string line;
    ListingLineKind kind;
    ListingEntry entry = {};  // when kind is Entry
};

const std::vector<LineCase> kLineCases = {
    // The classic forms.
    {"-rw-r--r--   1 ftp  ftp   1234 Jan 12 10:30 my file.txt", Kind::Entry, {"my file.txt", 1234, false, false, {}}},
    {"drwxr-xr-x   2 ftp  ftp    512 Mar  3  1999 pub", Kind::Entry, {"pub", 512, true, false, {}}},
    {"lrwxrwxrwx 1 ftp ftp 7 Jan 12 10:30 latest -> current", Kind::Entry, {"latest", 7, false, true, {}}},
    {"lrwxrwxrwx 1 ftp ftp 7 Jan 12 10:30 up -> ../x/y", Kind::Entry, {"up", 7, false, true, {}}},
    // Names stay whole: numbers, several blanks, leading and trailing blanks, date-like words.
    {"-rw-r--r-- 1 ftp ftp 10 Jan 12 10:30 report 2 final.txt", Kind::Entry, {"report 2 final.txt", 10, false, false, {}}},
    {"-rw-r--r-- 1 ftp ftp 10 Jan 12 10:30 a  b.txt", Kind::Entry, {"a  b.txt", 10, false, false, {}}},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22  lead.txt", Kind::Entry, {" lead.txt", 5, false, false, {}}},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 trail.txt ", Kind::Entry, {"trail.txt ", 5, false, false, {}}},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 Jan 1 2020 x", Kind::Entry, {"Jan 1 2020 x", 5, false, false, {}}},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 2020", Kind::Entry, {"2020", 5, false, false, {}}},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 a -> b", Kind::Entry, {"a -> b", 5, false, false, {}}},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 Ünïcödé.txt", Kind::Entry, {"Ünïcödé.txt", 5, false, false, {}}},
    // Fields before the size vary: no group, owners that look like months, ACL marks, case.
    {"-rw-r--r-- 1 ftp 1234 Jan 12 10:30 x", Kind::Entry, {"x", 1234, false, false, {}}},
    {"-rw-r--r-- 1 Jan Dec 77 Dec 13 21:22 f", Kind::Entry, {"f", 77, false, false, {}}},
    {"drwxr-xr-x+ 3 0 0 4096 Dec 13  2025 acl", Kind::Entry, {"acl", 4096, true, false, {}}},
    {"-rwsr-sr-T 1 0 0 1 DEC 1 9:05 setuid", Kind::Entry, {"setuid", 1, false, false, {}}},
    {"-rw-r--r-- 1 0 0 5000000000 Dec 13  2025 big.iso", Kind::Entry, {"big.iso", 5000000000, false, false, {}}},
    // The DOS form of IIS and other Windows servers: two- and four-digit
    // years, 12- and 24-hour times, folders and sizes, names with blanks.
    {"01-12-99  10:30AM  <DIR>  pub", Kind::Entry, {"pub", 0, true, false, {}}},
    {"12-01-99  10:30AM       1234 file.txt", Kind::Entry, {"file.txt", 1234, false, false, {}}},
    {"12-13-2025  09:22PM       <DIR>          Program Files", Kind::Entry, {"Program Files", 0, true, false, {}}},
    {"01-05-2026  15:04           5000000000 big 2 copy.iso", Kind::Entry, {"big 2 copy.iso", 5000000000, false, false, {}}},
    {"01/05/26  12:00am  0 empty.txt", Kind::Entry, {"empty.txt", 0, false, false, {}}},
    {"13-01-99  10:30AM  <DIR>  month13", Kind::NotAnEntry},
    {"01-32-99  10:30AM  <DIR>  day32", Kind::NotAnEntry},
    {"01-12-99  13:30PM  <DIR>  hour13pm", Kind::NotAnEntry},
    {"01-12-99  24:00  <DIR>  hour24", Kind::NotAnEntry},
    {"01-12-99  10:30XM  <DIR>  x", Kind::NotAnEntry},
    {"01-12-99  10:30AM  <FILE>  x", Kind::NotAnEntry},
    {"01-12-99  10:30AM  12k  x", Kind::NotAnEntry},
    {"01-12-999  10:30AM  12  x", Kind::NotAnEntry},
    {"01-12-99  10:30AM  <DIR>", Kind::NotAnEntry},
    {"01-12-99  10:30AM  <DIR>  .", Kind::DotName},
    {"01-12-99  10:30AM  12  ..\\boot.ini", Kind::UnsafeName},
    {"01-12-99  10:30AM  12  a/b", Kind::UnsafeName},
    // Not entries.
    {"", Kind::NotAnEntry},
    {"total 42", Kind::Summary},
    {"total 42  ", Kind::Summary},
    {"total", Kind::NotAnEntry},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22", Kind::NotAnEntry},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 ", Kind::NotAnEntry},
    {"-rw-r--r-- 1 0 0 5 Dec 32 21:22 x", Kind::NotAnEntry},
    {"-rw-r--r-- 1 0 0 5 Dez 13 21:22 x", Kind::NotAnEntry},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:2 x", Kind::NotAnEntry},
    {"-rw-r--r-- 1 0 0 5k Dec 13 21:22 x", Kind::NotAnEntry},
    {"-rw-r--r-- 1 0 0 99999999999999999999 Dec 13 21:22 x", Kind::NotAnEntry},
    {"xrw-r--r-- 1 0 0 5 Dec 13 21:22 x", Kind::NotAnEntry},
    {"-rw-r--r-Q 1 0 0 5 Dec 13 21:22 x", Kind::NotAnEntry},
    {"-rw-r--r-- 1 0 0 5 2025-12-13 21:22 iso.txt", Kind::NotAnEntry},
    {"crw-rw-rw- 1 0 0 1, 3 Dec 13 21:22 null", Kind::SpecialFile},
    {"prw-r--r-- 1 0 0 0 Dec 13 21:22 fifo", Kind::SpecialFile},
    {"srwxrwxrwx 1 0 0 0 Dec 13 21:22 socket", Kind::SpecialFile},
    {"drwxr-xr-x 2 ftp ftp 512 Jan 12 10:30 .", Kind::DotName},
    {"drwxr-xr-x 2 ftp ftp 512 Jan 12 10:30 ..", Kind::DotName},
    {"lrwxrwxrwx 1 ftp ftp 7 Jan 12 10:30 .. -> /", Kind::DotName},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 ../etc/passwd", Kind::UnsafeName},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 a/b", Kind::UnsafeName},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 ..\\win.ini", Kind::UnsafeName},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 tab\there", Kind::UnsafeName},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 cr\rhere", Kind::UnsafeName},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 \x1b[31mred", Kind::UnsafeName},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 del\x7f", Kind::UnsafeName},
    {std::string("-rw-r--r-- 1 0 0 5 Dec 13 21:22 nul\0.txt", 40), Kind::UnsafeName},
    {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 " + std::string(tx::kMaxListingLine, 'n'), Kind::TooLong},
};

TEST(ParseListingLine, ReadsUnixAndDosLinesAndRejectsTheRest) {
    for (size_t row = 0; row < kLineCases.size(); ++row) {
        const LineCase& c = kLineCases[row];
        SCOPED_TRACE("row " + std::to_string(row) + ": " + c.line.substr(0, 80));
        tx::ParsedListingLine parsed = tx::ParseListingLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        if (c.kind == Kind::Entry) {
            EXPECT_EQ(parsed.entry, c.entry);
        }
    }
}

// Captured from the servers the tests start (tests/ftp/FtpServers_test.cpp
// prints them): vsftpd 3.0.3 writes numeric owners, pyftpdlib 1.5.7 names;
// both end lines with CR LF and show a date older than half a year with its year.
const std::string kVsftpdListing =
    "-rw-r--r--    1 0        0               0 Dec 13 21:32 a  b.txt\r\n"
    "lrwxrwxrwx    1 0        0              11 Dec 13 21:32 latest -> my file.txt\r\n"
    "-rw-r--r--    1 0        0               5 Dec 13 21:32 my file.txt\r\n"
    "-rw-r--r--    1 0        0           70000 Dec 13  2024 old.zip\r\n"
    "drwxr-xr-x    2 0        0            4096 Dec 13 21:32 pub\r\n"
    "-rw-r--r--    1 0        0            1234 Dec 13 21:32 report 2 final.txt\r\n";

const std::string kPyftpdlibListing =
    "-rw-r--r--   1 root     root            0 Dec 13 21:32 a  b.txt\r\n"
    "lrwxrwxrwx   1 root     root           11 Dec 13 21:32 latest -> my file.txt\r\n"
    "-rw-r--r--   1 root     root            5 Dec 13 21:32 my file.txt\r\n"
    "-rw-r--r--   1 root     root        70000 Dec 13  2024 old.zip\r\n"
    "drwxr-xr-x   2 root     root         4096 Dec 13 21:32 pub\r\n"
    "-rw-r--r--   1 root     root         1234 Dec 13 21:32 report 2 final.txt\r\n";

const std::vector<ListingEntry> kServerEntries = {
    {"a  b.txt", 0, false, false, {}},      {"latest", 11, false, true, {}}, {"my file.txt", 5, false, false, {}},
    {"old.zip", 70000, false, false, {}},   {"pub", 4096, true, false, {}},  {"report 2 final.txt", 1234, false, false, {}},
};

std::string WithLfOnly(std::string text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

// Every listing in one piece, byte by byte and in pieces of 7, with CR LF
// and with LF alone: the same entries each time.
TEST(ListingParser, ReadsServerListingsWhateverThePieces) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<ListingEntry> entries;
        size_t skipped;  // of them none unread: every line is of a known form
    } cases[] = {
        {"vsftpd", kVsftpdListing, kServerEntries, 0},
        {"pyftpdlib", kPyftpdlibListing, kServerEntries, 0},
        {"vsftpd, LF only", WithLfOnly(kVsftpdListing), kServerEntries, 0},
        {"total line, blank line, DOS line, hostile names",
         "total 12\r\n\r\n" + kVsftpdListing.substr(0, kVsftpdListing.find('\n') + 1) +
             "01-12-99  10:30AM  <DIR>  pub\r\n"
             "drwxr-xr-x 2 0 0 512 Jan 12 10:30 ..\r\n"
             "-rw-r--r-- 1 0 0 5 Dec 13 21:22 ../../etc/cron.d/x\r\n",
         {kServerEntries[0], {"pub", 0, true, false, {}}}, 3},
        {"last line without its end", "-rw-r--r-- 1 0 0 3 Dec 13 21:22 end.txt", {{"end.txt", 3, false, false, {}}}, 0},
    };
    for (const Case& c : cases) {
        for (size_t step : {c.text.size() + 1, size_t{1}, size_t{7}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(step));
            tx::ListingParser parser;
            for (size_t pos = 0; pos < c.text.size(); pos += step) parser.Feed(std::string_view(c.text).substr(pos, step));
            parser.Finish();
            EXPECT_EQ(parser.Entries(), c.entries);
            EXPECT_EQ(parser.SkippedLines(), c.skipped);
            EXPECT_EQ(parser.UnreadLines(), 0u);
        }
    }
}

// An IIS folder as pyftpdlib answers in the DOS form (tests/ftp): the
// robot reads it whole; lines of a form it does not know are counted, so a
// caller knows a name may be missing.
TEST(ListingParser, ReadsDosListingsAndCountsLinesItCannotRead) {
    const std::string iis =
        "12-13-26  03:04PM       <DIR>          Program Files\r\n"
        "01-05-2026  09:22AM                 1234 report.txt\r\n"
        "01-05-2026  09:22AM                    0 empty.txt\r\n";
    tx::ListingParser parser;
    parser.Feed(iis + "Volume in drive C has no label\r\n+ some/other,format\r\n");
    parser.Finish();
    EXPECT_EQ(parser.Entries(), (std::vector<ListingEntry>{{"Program Files", 0, true, false, {}},
                                                           {"report.txt", 1234, false, false, {}},
                                                           {"empty.txt", 0, false, false, {}}}));
    EXPECT_EQ(parser.UnreadLines(), 2u);
    EXPECT_EQ(parser.SkippedLines(), 2u);
}

// MLSD lines: facts in any order and case, the name whole to the line's end
// (blanks, semicolons, "="), exact sizes and UTC times; "." and ".." by
// their types; a file without a size is not taken (it would read as empty).
TEST(ParseMlsdLine, ReadsFactsAndTheWholeName) {
    const int64_t jan13 = 1768316645;  // 2026-01-13 15:04:05 UTC
    struct Case {
        std::string line;
        ListingLineKind kind;
        ListingEntry entry = {};
    } cases[] = {
        {"type=file;size=1234;modify=20260113150405;perm=r; my file.txt", Kind::Entry,
         {"my file.txt", 1234, false, false, jan13}},
        {"Type=File;Size=7;Modify=20260113150405.123; a;b=c.txt", Kind::Entry, {"a;b=c.txt", 7, false, false, jan13}},
        {"modify=20260113150405;size=0;type=file;  lead blank", Kind::Entry, {" lead blank", 0, false, false, jan13}},
        {"type=dir;sizd=4096;modify=19991231235959; pub", Kind::Entry, {"pub", 0, true, false, 946684799}},
        {"type=file;size=5000000000; big.iso", Kind::Entry, {"big.iso", 5000000000, false, false, {}}},
        {"type=file;size=3;modify=2026011315; bad-time", Kind::Entry, {"bad-time", 3, false, false, {}}},
        {"type=OS.unix=slink:/srv/x;size=5; latest", Kind::Entry, {"latest", 5, false, true, {}}},
        {"size=9; no-type", Kind::Entry, {"no-type", 9, false, false, {}}},
        {"type=cdir;modify=20260113150405; .", Kind::DotName},
        {"type=pdir;modify=20260113150405; ..", Kind::DotName},
        {"type=file;size=3; ..", Kind::DotName},
        {"type=OS.unix=chr-13/29;size=0; null", Kind::SpecialFile},
        {"type=file;size=3; ../escape", Kind::UnsafeName},
        {"type=file;size=3; tab\there", Kind::UnsafeName},
        {"type=file; no-size", Kind::NotAnEntry},
        {"type=file;size=12k; bad-size", Kind::NotAnEntry},
        {"type=file;size=3 missing-semicolon", Kind::NotAnEntry},
        {"type=file;size=3;", Kind::NotAnEntry},
        {"type=file;size=3; ", Kind::NotAnEntry},
        {" no-facts", Kind::NotAnEntry},
        {"typefile;size=3; x", Kind::NotAnEntry},
        {"-rw-r--r-- 1 0 0 5 Dec 13 21:22 unix.txt", Kind::NotAnEntry},
        {"", Kind::NotAnEntry},
        {"type=file;size=3; " + std::string(tx::kMaxListingLine, 'n'), Kind::TooLong},
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE("row " + std::to_string(row) + ": " + c.line.substr(0, 80));
        tx::ParsedListingLine parsed = tx::ParseMlsdLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        if (c.kind == Kind::Entry) {
            EXPECT_EQ(parsed.entry, c.entry);
        }
    }
}

TEST(ParseMlsdTime, ReadsUtcTimes) {
    struct Case {
        std::string text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"19700101000000", 0},
        {"20000229120000", 951825600},  // a leap day
        {"20260113150405", 1768316645},
        {"20260113150405.5", 1768316645},
        {"20991231235959", 4102444799},
        {"2026011315040", std::nullopt},
        {"20261313150405", std::nullopt},
        {"20260100150405", std::nullopt},
        {"20260231120000", std::nullopt},  // no such day: not read as one in March
        {"21000229120000", std::nullopt},
        {"20260431120000", std::nullopt},
        {"20260113250405", std::nullopt},
        {"2026011315040x", std::nullopt},
        {"20260113150405.", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tx::ParseMlsdTime(c.text), c.seconds) << c.text;
}

// pyftpdlib's MLSD, as the tests start it: an MLSD listing read in pieces.
TEST(ListingParser, ReadsAnMlsdListingInPieces) {
    const std::string text =
        "type=cdir;perm=elcdfmp;modify=20260113150405; .\r\n"
        "type=dir;perm=elcdfmp;modify=20260113150405; pub\r\n"
        "type=file;perm=radfw;size=5;modify=20260113150405; my file.txt\r\n";
    for (size_t step : {text.size(), size_t{1}, size_t{5}}) {
        tx::ListingParser parser(tx::ListingFormat::Mlsd);
        for (size_t pos = 0; pos < text.size(); pos += step) parser.Feed(std::string_view(text).substr(pos, step));
        parser.Finish();
        EXPECT_EQ(parser.Entries(), (std::vector<ListingEntry>{{"pub", 0, true, false, 1768316645},
                                                               {"my file.txt", 5, false, false, 1768316645}}));
        EXPECT_EQ(parser.UnreadLines(), 0u);
    }
}

TEST(ListingParser, ListsAHundredThousandEntries) {
    tx::ListingParser parser;
    for (int i = 0; i < 100000; ++i)
        parser.Feed("-rw-r--r--    1 0        0               7 Dec 13 21:32 file" + std::to_string(i) + ".txt\r\n");
    parser.Finish();
    ASSERT_EQ(parser.Entries().size(), 100000u);
    EXPECT_EQ(parser.Entries().back().name, "file99999.txt");
}

TEST(ListingParser, SkipsAnAbsurdlyLongLineAndGoesOn) {
    tx::ListingParser parser;
    parser.Feed("-rw-r--r-- 1 0 0 5 Dec 13 21:22 ");
    for (int i = 0; i < 100; ++i) parser.Feed(std::string(1000, 'n'));
    parser.Feed("\r\n-rw-r--r-- 1 0 0 6 Dec 13 21:22 after.txt\r\n");
    parser.Finish();
    EXPECT_EQ(parser.Entries(), (std::vector<ListingEntry>{{"after.txt", 6, false, false, {}}}));
    EXPECT_EQ(parser.SkippedLines(), 1u);
}

struct SplitCase {
    const char* what;
    std::string text;
    bool finish;
    std::vector<std::string> lines;
    size_t dropped;
};

const SplitCase kSplitCases[] = {
    {"CR LF", "a\r\nbb\r\n", false, {"a", "bb"}, 0},
    {"LF alone", "a\nbb\n", false, {"a", "bb"}, 0},
    {"mixed, empty lines kept", "a\r\n\nb\n\r\nc\r\n", false, {"a", "", "b", "", "c"}, 0},
    {"a bare CR stays inside", "a\rb\n", false, {"a\rb"}, 0},
    {"an unfinished line waits", "a\nbc", false, {"a"}, 0},
    {"the end completes it", "a\nbc", true, {"a", "bc"}, 0},
    {"the end adds no empty line", "a\n", true, {"a"}, 0},
    {"at the cap", std::string(10, 'x') + "\r\nz\n", false, {std::string(10, 'x'), "z"}, 0},
    {"over the cap, dropped whole", std::string(11, 'x') + "\r\nz\n", false, {"z"}, 1},
    {"over the cap at the end", "z\n" + std::string(30, 'x'), true, {"z"}, 1},
};

TEST(LineSplitter, CutsLinesWithoutCuttingInsideOne) {
    for (const SplitCase& c : kSplitCases) {
        for (size_t step : {c.text.size() + 1, size_t{1}, size_t{3}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(step));
            tx::LineSplitter splitter(10);
            std::vector<std::string> lines;
            for (size_t pos = 0; pos < c.text.size(); pos += step) {
                splitter.Feed(std::string_view(c.text).substr(pos, step));
                while (auto line = splitter.Next()) lines.push_back(*line);
            }
            if (c.finish) splitter.Finish();
            while (auto line = splitter.Next()) lines.push_back(*line);
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(splitter.DroppedLines(), c.dropped);
        }
    }
}

}  // namespace
