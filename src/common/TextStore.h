#pragma once
// Texts kept for the life of the store, packed into large blocks, so that
// many short texts (a crawl's URLs and file names) cost their bytes and
// little more: no allocation, no header and no spare capacity per text.
// A text once added never moves: the view Add returns stays valid, and
// keeps its bytes, until the store is gone. Nothing is ever taken out.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace tx {

class TextStore {
public:
    // A copy of text, held by the store.
    std::string_view Add(std::string_view text);
    // Bytes the store has taken from the heap for its blocks.
    size_t BlockBytes() const { return blockBytes_; }

private:
    static constexpr size_t kBlockSize = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // the unused end of the newest shared block
    size_t freeSize_ = 0;
    size_t blockBytes_ = 0;
};

}  // namespace tx
