/*
 * Feed appends the bytes up to each LF to the line being gathered and passes the line to EndLine,
 * which strips one CR and either queues the line or counts it as dropped. Next then hands out
 * queued lines, oldest first.
 */
#include "ftp/LineSplitter.h"

namespace tx {

void LineSplitter::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t end = bytes.find('\n');
        std::string_view piece = bytes.substr(0, end);
        if (!overlong_) {
            // One byte over the cap may be the CR of the line end.
            if (partial_.size() + piece.size() > maxLine_ + 1) {
                // From here on the rest of the line is skipped, so at most maxLine_ + 1 bytes are
                // ever held.
                overlong_ = true;
                partial_.clear();
            } else {
                partial_.append(piece);
            }
        }
        if (end == std::string_view::npos) return;
        bytes.remove_prefix(end + 1);
        EndLine();
    }
}

void LineSplitter::EndLine() {
    if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
    // A line of exactly maxLine_ + 1 bytes without a CR also lands here.
    if (overlong_ || partial_.size() > maxLine_) {
        ++dropped_;
    } else {
        ready_.push_back(std::move(partial_));
    }
    partial_.clear();
    overlong_ = false;
}

void LineSplitter::Finish() {
    if (overlong_ || !partial_.empty()) EndLine();
}

std::optional<std::string> LineSplitter::Next() {
    if (ready_.empty()) return std::nullopt;
    std::string line = std::move(ready_.front());
    ready_.pop_front();
    return line;
}

}  // namespace tx
