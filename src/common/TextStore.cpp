#include "common/TextStore.h"

#include <cstring>

namespace tx {

std::string_view TextStore::Add(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > kBlockSize / 4) {
        // A long text gets a block of its own; the shared block keeps its free end.
        blocks_.push_back(std::make_unique<char[]>(text.size()));
        blockBytes_ += text.size();
        std::memcpy(blocks_.back().get(), text.data(), text.size());
        return {blocks_.back().get(), text.size()};
    }
    if (text.size() > freeSize_) {
        blocks_.push_back(std::make_unique<char[]>(kBlockSize));
        blockBytes_ += kBlockSize;
        free_ = blocks_.back().get();
        freeSize_ = kBlockSize;
    }
    std::memcpy(free_, text.data(), text.size());
    std::string_view held(free_, text.size());
    free_ += text.size();
    freeSize_ -= text.size();
    return held;
}

}  // namespace tx
