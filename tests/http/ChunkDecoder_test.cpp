/*
 * Tests the chunked-body decoder. A table of bodies is fed both whole and one byte at a time, and
 * the two runs must give the same state and payload, so no split of the input may change the
 * result. Other tests check that a broken body reports its reason and then takes nothing more, and
 * how many bytes of the last piece the decoder used, so that bytes after the body stay for the
 * next answer. ParseChunkSize is also checked at its 63-bit limit.
 */
#include "http/ChunkDecoder.h"

#include <gtest/gtest.h>

using namespace tx;

namespace {

// The state returned by the last Feed call, with every payload byte the sink received, appended in
// order.
struct Decoded {
    ChunkState state;
    std::string payload;
};

// Feeds the body whole, or one byte at a time: the pieces must not matter.
Decoded Decode(std::string_view body, bool byteByByte) {
    ChunkDecoder decoder;
    // Starts at InBody, so a byte-by-byte run over an empty body, which calls Feed no times, reads
    // as a body not yet ended.
    Decoded d{ChunkState::InBody, {}};
    auto sink = [&](std::string_view piece) { d.payload.append(piece); };
    // In byte mode only the state from the last one-byte Feed is kept; earlier states are
    // overwritten.
    if (byteByByte)
        for (size_t i = 0; i < body.size(); ++i) d.state = decoder.Feed(body.substr(i, 1), sink);
    else
        d.state = decoder.Feed(body, sink);
    return d;
}

}  // namespace

TEST(ChunkDecoder, BodiesTable) {
    struct Case {
        const char* name;
        std::string body;
        ChunkState state;
        const char* payload;
    } cases[] = {
        {"two chunks", "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n", ChunkState::Complete, "hello, world"},
        {"extension and trailer", "5;ext=1\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", ChunkState::Complete, "hello"},
        {"bare LF", "3\nabc\n0\n\n", ChunkState::Complete, "abc"},
        {"upper and lower hex", "a\r\n0123456789\r\nA\r\n0123456789\r\n0\r\n\r\n", ChunkState::Complete,
         "01234567890123456789"},
        {"blanks around the size", " 3 \r\nabc\r\n0\r\n\r\n", ChunkState::Complete, "abc"},
        {"leading zeros", "00000000000000000003\r\nabc\r\n0\r\n\r\n", ChunkState::Complete, "abc"},
        {"bytes after the end are ignored", "1\r\nx\r\n0\r\n\r\ngarbage", ChunkState::Complete, "x"},
        {"not yet ended", "3\r\nabc\r\n", ChunkState::InBody, "abc"},
        {"no trailer end yet", "3\r\nabc\r\n0\r\n", ChunkState::InBody, "abc"},
        {"size not hex", "zz\r\nabc\r\n0\r\n\r\n", ChunkState::Malformed, ""},
        {"empty size", "\r\nabc\r\n", ChunkState::Malformed, ""},
        {"negative size", "-5\r\nabc\r\n", ChunkState::Malformed, ""},
        {"size over 63 bits", "8000000000000000\r\nabc\r\n", ChunkState::Malformed, ""},
        {"size over 64 bits", "1FFFFFFFFFFFFFFFF\r\nabc\r\n", ChunkState::Malformed, ""},
        {"chunk longer than its size", "2\r\nabc\r\n0\r\n\r\n", ChunkState::Malformed, "ab"},
        {"size line over 4 KiB", std::string(5000, '0') + "1\r\nx\r\n", ChunkState::Malformed, ""},
    };
    // Each row runs twice, and both runs must match the same expected row, so a state or payload
    // that depends on where pieces break fails one of the two.
    for (const Case& c : cases) {
        for (bool byteByByte : {false, true}) {
            Decoded d = Decode(c.body, byteByByte);
            EXPECT_EQ(d.state, c.state) << c.name << (byteByByte ? " (byte by byte)" : "");
            EXPECT_EQ(d.payload, c.payload) << c.name << (byteByByte ? " (byte by byte)" : "");
        }
    }
    // 0x7FFFFFFFFFFFFFFF is the largest size accepted; one above it is refused, which is why the
    // "size over 63 bits" row ends Malformed with no payload.
    EXPECT_EQ(ParseChunkSize("7FFFFFFFFFFFFFFF"), std::optional<uint64_t>(0x7FFFFFFFFFFFFFFFull));
    EXPECT_EQ(ParseChunkSize("8000000000000000"), std::nullopt);
}

TEST(ChunkDecoder, AMalformedBodySaysWhy) {
    ChunkDecoder decoder;
    // The sink ignores its pieces: only the state and the Problem text, which quotes the bad size,
    // are checked.
    EXPECT_EQ(decoder.Feed("xyz\r\n", [](std::string_view) {}), ChunkState::Malformed);
    EXPECT_EQ(decoder.Problem(), "a bad chunk size \"xyz\"");
    // Nothing more is taken once the framing is broken.
    std::string more;
    // A well-formed chunk fed after the failure still returns Malformed, and this sink gets
    // nothing.
    EXPECT_EQ(decoder.Feed("3\r\nabc\r\n", [&](std::string_view p) { more += p; }), ChunkState::Malformed);
    EXPECT_EQ(more, "");
}

TEST(ChunkDecoder, WhatFollowsTheBodyIsLeftForTheNextAnswer) {
    struct Case {
        const char* name;
        std::string fed;
        // Bytes of the fed text the decoder took. Example: "3\r\n" (3) + "abc\r\n" (5) + "0\r\n"
        // (3) + "\r\n" (2) = 13, so "HTTP/1.1 200" is left unused.
        size_t used;
    } cases[] = {
        {"the next answer behind the trailer", "3\r\nabc\r\n0\r\n\r\nHTTP/1.1 200", 13},
        {"a trailer field", "0\r\nX-T: 1\r\n\r\nnext", 13},
        {"the body not ended", "3\r\nabc\r\n", 8},
        {"exactly the body", "1\r\nx\r\n0\r\n\r\n", 11},
    };
    for (const Case& c : cases) {
        ChunkDecoder decoder;
        (void)decoder.Feed(c.fed, [](std::string_view) {});
        // Each case makes a single Feed call, so LastFedUsed counts bytes within that one call.
        EXPECT_EQ(decoder.LastFedUsed(), c.used) << c.name;
    }
}
