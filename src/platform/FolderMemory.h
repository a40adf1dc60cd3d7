#pragma once
// What the file system remembers of the folders it has listed, so that a
// name missing with its exact spelling need not cost a whole listing to be
// sure no other case of it is there. For each folder: the upper-case names
// of its entries, trusted only while the folder shows the identity and
// change times it had when they were taken (a folder changed by anyone
// else, or removed and made again, is listed again). Bounded: past
// kMaxNames names in all, everything is forgotten. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

// A folder's identity and the times that change with its entries.
struct FolderStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t bornSeconds = 0, bornNanoseconds = 0;  // 0 where the file system keeps no birth time
    int64_t changedSeconds = 0, changedNanoseconds = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    bool operator==(const FolderStamp&) const = default;
};

class FolderMemory {
public:
    static constexpr size_t kMaxNames = 100000;

    // nullopt: the folder is not remembered at this stamp (list it); false:
    // no entry there has this name in any case; true: one may have.
    std::optional<bool> MayHold(const FolderStamp& folder, std::string_view name) const;
    // The names of a listing taken at this stamp replace what was remembered.
    void Remember(const FolderStamp& folder, const std::vector<std::string>& names);
    // The process itself added and/or removed one entry (an empty name: none)
    // in a folder it remembered at `before`, which now shows `after`. A
    // folder not remembered at `before` stays unknown.
    void Changed(const FolderStamp& before, const FolderStamp& after, std::string_view added,
                 std::string_view removed);
    // True when the folder is remembered at this stamp.
    bool Holds(const FolderStamp& folder) const;
    size_t NameCount() const;
    bool Empty() const;  // no folder remembered

private:
    using Key = std::pair<uint64_t, uint64_t>;  // device, inode
    struct Listing {
        FolderStamp stamp;
        std::unordered_map<uint64_t, uint32_t> names;  // hash of the upper-case name, entries with it
    };
    static uint64_t NameKey(std::string_view name);

    mutable std::mutex mutex_;
    std::map<Key, Listing> folders_;
    size_t nameCount_ = 0;
};

}  // namespace platform
