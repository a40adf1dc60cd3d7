#pragma once
// Takes a body sent with "Transfer-Encoding: chunked" apart as its bytes
// arrive, in pieces of any size: chunk-size lines (hexadecimal, extensions
// after ";" ignored, blanks around the size allowed, CR LF or LF alone),
// the data, the line end behind each chunk, and the trailer after the last
// chunk. A size that is not hexadecimal, is empty or does not fit 63 bits,
// data not followed by its line end, or a size or trailer line longer than
// 4 KiB makes the body malformed; nothing after that is delivered.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tx {

enum class ChunkState {
    InBody,     // more chunks (or the trailer) are expected
    Complete,   // the last chunk and the trailer have arrived
    Malformed,  // the framing is broken; the body cannot be trusted
};

class ChunkDecoder {
public:
    // Receives each piece of payload, a view into the fed bytes.
    using PayloadSink = std::function<void(std::string_view payload)>;

    // Feeds the next received bytes; payload goes to sink as it is found.
    // Bytes after the end of the body are ignored. Returns the new state.
    ChunkState Feed(std::string_view bytes, const PayloadSink& sink);
    ChunkState State() const { return state_; }
    // How many of the bytes last fed belonged to the body; the rest came
    // after its end (the next answer on the same connection).
    size_t LastFedUsed() const { return lastFedUsed_; }
    // Why the body is malformed, in plain words; empty while it is not.
    const std::string& Problem() const { return problem_; }

private:
    enum class Step { Size, Data, DataEnd, Trailer };
    void LineDone();
    void Fail(std::string problem);

    ChunkState state_ = ChunkState::InBody;
    Step step_ = Step::Size;
    uint64_t remaining_ = 0;
    size_t lastFedUsed_ = 0;
    std::string line_;
    std::string problem_;
};

// The value of a chunk-size line (the part before any ";", blanks and tabs
// trimmed); nullopt when it is not a hexadecimal number below 2^63.
std::optional<uint64_t> ParseChunkSize(std::string_view line);

}  // namespace tx
