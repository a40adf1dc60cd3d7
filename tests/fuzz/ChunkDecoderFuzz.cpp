// The chunk decoder fed a body whole and in pieces: the same payload, the
// same end, the same bytes used.
#include "FuzzInput.h"
#include "http/ChunkDecoder.h"

using namespace tx;

namespace {

struct Decoded {
    std::string payload;
    ChunkState state = ChunkState::InBody;
    std::string problem;
    size_t used = 0;  // bytes that belonged to the body
};

Decoded Decode(const std::vector<std::string_view>& pieces) {
    ChunkDecoder decoder;
    Decoded d;
    for (std::string_view piece : pieces) {
        if (decoder.State() != ChunkState::InBody) break;
        ChunkState state = decoder.Feed(piece, [&](std::string_view payload) {
            // The payload is a view into the piece just fed.
            FUZZ_CHECK(payload.data() >= piece.data() && payload.data() + payload.size() <= piece.data() + piece.size());
            d.payload.append(payload);
        });
        FUZZ_CHECK(state == decoder.State());
        FUZZ_CHECK(decoder.LastFedUsed() <= piece.size());
        FUZZ_CHECK(decoder.LastFedUsed() == piece.size() || state != ChunkState::InBody);
        d.used += decoder.LastFedUsed();
    }
    d.state = decoder.State();
    d.problem = decoder.Problem();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view body = txfuzz::AsText(data + 1, size - 1);
    Decoded whole = Decode({body});
    Decoded pieces = Decode(txfuzz::Pieces(body, data[0]));
    FUZZ_CHECK(whole.state == pieces.state);
    FUZZ_CHECK(whole.problem == pieces.problem);
    FUZZ_CHECK(whole.problem.empty() == (whole.state != ChunkState::Malformed));
    FUZZ_CHECK(whole.payload.size() <= body.size());
    FUZZ_CHECK(whole.payload == pieces.payload);
    if (whole.state != ChunkState::Malformed) FUZZ_CHECK(whole.used == pieces.used);
    return 0;
}
