// Control replies read from bytes in any pieces, and the 227 reply's numbers.
#include "ftp/FtpReply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tx::FtpReplyReader;
using tx::ReplyFailure;

// One reply as the reader should hand it out: its three-digit code and each of its lines in order,
// with the CR LF or LF end removed and any CR inside a line kept.
struct Expected {
    int code;
    std::vector<std::string> lines;
};

// One row of the reader table; `failure` defaults to `None` and `insideReply` to false, so most
// rows state only their pieces and replies.
struct ReaderCase {
    const char* what;
    std::vector<std::string> pieces;  // as they arrive
    std::vector<Expected> replies;    // every complete reply, in order
    ReplyFailure failure = ReplyFailure::None;
    // Compared only when `failure` is `None`, because the test does not check `InsideReply()` once
    // the reader has failed.
    bool insideReply = false;  // part of a reply still waiting for its end
};

// Each row is fed three ways by the test below, so every row must give the same replies and state
// however its bytes are split.
const std::vector<ReaderCase> kReaderCases = {
    {"one line, CR LF", {"220 ready\r\n"}, {{220, {"220 ready"}}}},
    {"one line, LF alone", {"220 ready\n"}, {{220, {"220 ready"}}}},
    {"code without text", {"200\r\n"}, {{200, {"200"}}}},
    {"a CR inside a line is text", {"200 a\rb\r\n"}, {{200, {"200 a\rb"}}}},
    {"multi-line counts once, by its final line",
     {"230-Welcome\r\n230-second\r\n plain text\r\n230 ok\r\n"},
     {{230, {"230-Welcome", "230-second", " plain text", "230 ok"}}}},
    {"final line in pieces (code, blank, text apart)",
     {"103-multi line response\r\n", "103", " ", "last\r\n"},
     {{103, {"103-multi line response", "103 last"}}}},
    {"another code or the bare code inside a multi-line reply is text",
     {"230-Hi\r\n220 not the end\r\n230\r\n230-still\r\n230 done\r\n"},
     {{230, {"230-Hi", "220 not the end", "230", "230-still", "230 done"}}}},
    {"two replies in one piece", {"150 opening\r\n226 done\r\n"}, {{150, {"150 opening"}}, {226, {"226 done"}}}},
    {"CR and LF of one line end in separate pieces", {"226 done\r", "\n150 x\n"},
     {{226, {"226 done"}}, {150, {"150 x"}}}},
    {"a line without its end waits", {"220 rea"}, {}, ReplyFailure::None, true},
    {"a multi-line reply without its final line waits", {"230-a\r\n230-b\r\n"}, {}, ReplyFailure::None, true},
    {"a complete reply, then the start of the next", {"220 ok\r\n331 pass"}, {{220, {"220 ok"}}},
     ReplyFailure::None, true},
    {"a line that is no reply", {"hello\r\n"}, {}, ReplyFailure::NotAReply},
    {"an empty line", {"\r\n"}, {}, ReplyFailure::NotAReply},
    {"two digits", {"22 short\r\n"}, {}, ReplyFailure::NotAReply},
    {"digits run on", {"2201 x\r\n"}, {}, ReplyFailure::NotAReply},
    {"a code below 100", {"057 x\r\n"}, {}, ReplyFailure::NotAReply},
    {"a code of zeros", {"000\r\n"}, {}, ReplyFailure::NotAReply},
    {"replies before a bad line are kept, none after it", {"220 ok\r\nxx\r\n331 more\r\n"}, {{220, {"220 ok"}}},
     ReplyFailure::NotAReply},
};

// Feeds every case as given, byte by byte, and all at once: the pieces must not matter.
TEST(FtpReplyReader, ReadsRepliesWhateverThePieces) {
    // The row index goes into the trace so a failure names the row as well as the case text.
    for (size_t row = 0; row < kReaderCases.size(); ++row) {
        const ReaderCase& c = kReaderCases[row];
        std::string whole;
        for (const std::string& p : c.pieces) whole += p;
        // Feed 0 is the pieces as given, feed 1 is their join in one piece, and feed 2 starts
        // empty and receives one piece per byte; for example "220 ok\r\n" becomes eight
        // one-character pieces.
        std::vector<std::vector<std::string>> feeds = {c.pieces, {whole}, {}};
        for (char ch : whole) feeds[2].push_back(std::string(1, ch));
        // A fresh reader for each feed, so no state carries from one way to the next.
        for (size_t way = 0; way < feeds.size(); ++way) {
            SCOPED_TRACE("row " + std::to_string(row) + " (" + c.what + "), feed " + std::to_string(way));
            FtpReplyReader reader;
            std::vector<Expected> got;
            for (const std::string& piece : feeds[way]) {
                // After each piece the loop drains `Next()` until it returns nothing, so two
                // replies finished by one piece are both taken before more bytes arrive.
                reader.Feed(piece);
                while (auto reply = reader.Next()) got.push_back({reply->code, reply->lines});
            }
            // ASSERT rather than EXPECT, so the index loop below never reads past either vector.
            ASSERT_EQ(got.size(), c.replies.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].code, c.replies[i].code);
                EXPECT_EQ(got[i].lines, c.replies[i].lines);
            }
            // The failure is checked after every piece has been fed, so a row with a bad line also
            // shows that later bytes raise no other failure.
            EXPECT_EQ(reader.Failure(), c.failure);
            if (c.failure == ReplyFailure::None) {
                EXPECT_EQ(reader.InsideReply(), c.insideReply);
            }
        }
    }
}

// `FinalLine()` gives the last line whole, code and text with its end removed, not only the text
// after the code.
TEST(FtpReplyReader, FinalLineIsTheWholeLastLine) {
    FtpReplyReader reader;
    reader.Feed("550-Denied:\r\n550 /pub/x: Permission denied.\r\n");
    auto reply = reader.Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->FinalLine(), "550 /pub/x: Permission denied.");
}

TEST(FtpReplyReader, LinesAreCappedNotGrown) {
    // "220 " is 4 bytes plus `kMaxReplyLine - 4` x's, so the line is exactly `kMaxReplyLine` bytes
    // before its end; the first case shows the CR LF is not counted against the cap.
    const std::string atCap = "220 " + std::string(tx::kMaxReplyLine - 4, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        ReplyFailure failure;
        // Complete replies handed out before or despite the failure; a line over the cap yields
        // none.
        size_t replies;
    } cases[] = {
        {"a line of exactly the cap", {atCap + "\r\n"}, ReplyFailure::None, 1},
        {"the cap in pieces", {atCap.substr(0, 100), atCap.substr(100), "\r", "\n"}, ReplyFailure::None, 1},
        {"one byte over, with its end", {atCap + "y\r\n"}, ReplyFailure::LineTooLong, 0},
        {"one byte over, end never comes", {atCap + "yz"}, ReplyFailure::LineTooLong, 0},
        {"an endless line in pieces", std::vector<std::string>(100, std::string(1000, 'a')),
         ReplyFailure::LineTooLong, 0},
    };
    // Each case gets its own reader, so a failure in one case cannot leak into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FtpReplyReader reader;
        size_t replies = 0;
        for (const std::string& p : c.pieces) {
            // The cases marked as never ending show the cap is applied while bytes arrive, not
            // only when a line end is seen.
            reader.Feed(p);
            while (reader.Next()) ++replies;
        }
        EXPECT_EQ(reader.Failure(), c.failure);
        EXPECT_EQ(replies, c.replies);
    }
}

// Each line stays under the cap, but the reply never sees its final line, so the cap on a whole
// reply must trip instead.
TEST(FtpReplyReader, AReplyThatNeverEndsIsCapped) {
    FtpReplyReader reader;
    reader.Feed("230-Welcome\r\n");
    // Each fed line is 4 + 60 + 2 = 66 bytes; the 2000-feed bound (132000 bytes) only stops the
    // loop if the cap is never reached.
    const std::string line = "230-" + std::string(60, 'w') + "\r\n";
    // Feeding stops at the first failure, so the test does not depend on how many more bytes the
    // cap would allow.
    for (int i = 0; i < 2000 && reader.Failure() == ReplyFailure::None; ++i) reader.Feed(line);
    EXPECT_EQ(reader.Failure(), ReplyFailure::ReplyTooLong);
    // A valid final line and a whole next reply after the failure still give nothing from
    // `Next()`; a failed reader stays failed.
    reader.Feed("230 ok\r\n220 next\r\n");
    EXPECT_FALSE(reader.Next()) << "nothing is read after a failure";
}

// `host` and `port` are read only for rows with `ok` true, because the test skips rejected rows
// before comparing.
struct PassiveCase {
    const char* line;
    bool ok;
    const char* host = "";
    int port = 0;
};

// The port is the fifth number times 256 plus the sixth. For example, 4,1 gives 4*256+1 = 1025,
// 195,80 gives 50000, and 255,255 gives 65535. Rows with any number over 255, a port of 0, five
// numbers, or a code other than exactly 227 are rejected.
const PassiveCase kPassiveCases[] = {
    {"227 Entering Passive Mode (127,0,0,2,4,1)", true, "127.0.0.2", 1025},
    {"227 Entering Passive Mode (127,0,0,2,4,1).", true, "127.0.0.2", 1025},
    {"227 Entering Passive Mode (127,0,0,1,255,255)", true, "127.0.0.1", 65535},
    {"227 Entering Passive Mode 127,0,0,1,195,80", true, "127.0.0.1", 50000},
    {"227 =127,0,0,1,0,21", true, "127.0.0.1", 21},
    {"227 Entering Passive Mode (127, 0, 0, 1, 4, 1)", true, "127.0.0.1", 1025},
    {"227 Mode 2 now (127,0,0,3,4,1)", true, "127.0.0.3", 1025},
    {"227 Entering Passive Mode (127,0,0,3,4)", false},
    {"227 Entering Passive Mode", false},
    {"227", false},
    {"227 (256,0,0,1,4,1)", false},
    {"227 (127,0,0,4,300,1)", false},
    {"227 (127,0,0,4,1,256)", false},
    {"227 (127,0,0,4,99999999999999999999,1)", false},
    {"227 (127,0,0,4,0,0)", false},
    {"200 (127,0,0,4,5,6)", false},
    {"2270 (127,0,0,4,5,6)", false},
    {"", false},
};

TEST(ParsePassiveReply, ReadsSixNumbersAfterTheCode) {
    for (const PassiveCase& c : kPassiveCases) {
        SCOPED_TRACE(c.line);
        auto address = tx::ParsePassiveReply(c.line);
        // ASSERT_EQ, so a rejected row that was parsed anyway never reaches the dereference below.
        ASSERT_EQ(address.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(address->HostText(), c.host);
        EXPECT_EQ(address->port, c.port);
    }
}

// EPSV's reply names a port only; the address is the control peer's.
TEST(ParseExtendedPassiveReply, ReadsThePortBetweenTheDelimiters) {
    // `port` is nullopt for each line that must be rejected: a port of 0 or above 65535, the wrong
    // number of delimiters, mismatched delimiters, an address given inside the brackets, or a code
    // other than 229.
    struct Case {
        std::string line;
        std::optional<uint16_t> port;
    } cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Entering Extended Passive Mode (|||6446|).", 6446},
        {"229 EPSV ok (!!!1!)", 1},
        {"229-more (|||65535|)", 65535},
        {"229 (|||65536|)", std::nullopt},
        {"229 (|||0|)", std::nullopt},
        {"229 (|||9999999|)", std::nullopt},
        {"229 (||6446|)", std::nullopt},
        {"229 (|||6446)", std::nullopt},
        {"229 (|||6446!)", std::nullopt},
        {"229 (1116441)", std::nullopt},
        {"229 (|1|::1|6446|)", std::nullopt},
        {"229 (|||", std::nullopt},
        {"229 Entering Extended Passive Mode", std::nullopt},
        {"227 (|||6446|)", std::nullopt},
        {"2290 (|||6446|)", std::nullopt},
        {"", std::nullopt},
    };
    // EXPECT_EQ on two optionals requires both to be empty or both to hold equal ports.
    for (const Case& c : cases) EXPECT_EQ(tx::ParseExtendedPassiveReply(c.line), c.port) << c.line;
}

// The size a server states when it starts a download: vsftpd and proftpd
// write "(N bytes)"; other servers state none.
TEST(ParseAnnouncedSize, ReadsTheBytesInParentheses) {
    // `size` is nullopt where no count may be taken: a unit other than bytes, no space before
    // "bytes", a sign, a value too large for the type, a code other than 150 or 125, or no space
    // after the code.
    struct Case {
        std::string line;
        std::optional<int64_t> size;
    } cases[] = {
        {"150 Opening BINARY mode data connection for a.txt (3111 bytes).", 3111},
        {"150 Opening BINARY mode data connection for a.txt (3111 bytes)", 3111},
        {"125 Transfer starting (0 bytes)", 0},
        {"150 for x (1 byte)", 1},
        {"150 for x (42 BYTES)", 42},
        {"150 for b (5 bytes) (7 bytes).", 7},  // the last group: a name may hold the words
        {"150 for b (7 bytes) (oops).", 7},
        {"150-Opening (3111 bytes)", 3111},
        {"150 (123456789012345678 bytes)", 123456789012345678},
        {"150 (1234567890123456789 bytes)", std::nullopt},
        {"150 (9999999999999999999 bytes)", std::nullopt},  // would overflow
        {"150 Opening BINARY mode data connection for a.txt", std::nullopt},
        {"150 3.0 kbytes to download", std::nullopt},
        {"150 for a (3111 kbytes)", std::nullopt},
        {"150 for a (3111bytes)", std::nullopt},
        {"150 for a ( bytes)", std::nullopt},
        {"150 for a (-5 bytes)", std::nullopt},
        {"226 Transfer complete (3111 bytes)", std::nullopt},
        {"1500 (3111 bytes)", std::nullopt},
        {"150(3 bytes)", std::nullopt},
        {"", std::nullopt},
    };
    // Case-insensitive "bytes" and the singular "byte" are both accepted; when several groups
    // appear, the last well-formed group gives the size.
    for (const Case& c : cases) EXPECT_EQ(tx::ParseAnnouncedSize(c.line), c.size) << c.line;
}

}  // namespace
