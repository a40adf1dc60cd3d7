/*
 * Feed drives a step machine. In Size, DataEnd and Trailer it gathers bytes into line_ up to a LF
 * and hands the line to LineDone. In Data it passes up to remaining_ bytes straight to the sink.
 * The step, remaining_ and the partial line are kept between calls, so a line or a chunk may be
 * split across pieces. Fail marks the body Malformed, which ends Feed's loop.
 */
#include "http/ChunkDecoder.h"

#include "common/Strings.h"

namespace tx {
namespace {

constexpr size_t kMaxLine = 4096;

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<uint64_t> ParseChunkSize(std::string_view line) {
    std::string_view size = TrimBlanks(line.substr(0, line.find(';')));
    if (size.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : size) {
        int digit = HexDigitValue(c);
        if (digit < 0) return std::nullopt;
        // For example, 7 followed by fifteen F digits passes as 2^63-1, but fifteen F digits reach
        // 2^60-1, so a sixteenth digit is refused.
        if (value > (uint64_t{1} << 59) - 1) return std::nullopt;  // one more digit would reach 2^63
        value = value * 16 + static_cast<uint64_t>(digit);
    }
    return value;
}

void ChunkDecoder::Fail(std::string problem) {
    state_ = ChunkState::Malformed;
    problem_ = std::move(problem);
}

ChunkState ChunkDecoder::Feed(std::string_view bytes, const PayloadSink& sink) {
    size_t i = 0;
    while (i < bytes.size() && state_ == ChunkState::InBody) {
        if (step_ == Step::Data) {
            size_t take = bytes.size() - i;
            if (take > remaining_) take = static_cast<size_t>(remaining_);
            sink(bytes.substr(i, take));
            i += take;
            remaining_ -= take;
            if (remaining_ == 0) step_ = Step::DataEnd;
            continue;
        }
        char c = bytes[i++];
        if (c != '\n') {
            if (line_.size() >= kMaxLine) Fail("a chunk line longer than 4 KiB");
            else line_ += c;
            continue;
        }
        // A CR anywhere else stays in the line and makes its size unreadable.
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        LineDone();
        line_.clear();
    }
    // After Complete, i stands just past the trailer's last LF, so later bytes are not counted as
    // used.
    lastFedUsed_ = i;
    return state_;
}

void ChunkDecoder::LineDone() {
    switch (step_) {
        case Step::Size: {
            std::optional<uint64_t> size = ParseChunkSize(line_);
            if (!size) {
                Fail("a bad chunk size \"" + CutTo(line_, 40) + "\"");
                return;
            }
            remaining_ = *size;
            step_ = remaining_ == 0 ? Step::Trailer : Step::Data;
            return;
        }
        case Step::DataEnd:
            // The line after the data must be empty; any other byte means the chunk held more data
            // than its size.
            if (line_.empty()) step_ = Step::Size;
            else Fail("a chunk longer than its size");
            return;
        case Step::Trailer:
            if (line_.empty()) state_ = ChunkState::Complete;
            return;
        case Step::Data: return;
    }
}

}  // namespace tx
