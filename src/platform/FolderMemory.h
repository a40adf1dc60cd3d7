#pragma once
// What the file system remembers of the folders it has listed, so that a
// name missing with its exact spelling need not cost a whole listing to be
// sure no other case of it is there. For each folder: the upper-case names
// of its entries, trusted only while the folder shows the identity and
// change times it had when they were taken (a folder changed by anyone
// else, or removed and made again, is listed again). It also keeps, per
// folder path as the look-ups spell it, which folder was last remembered
// there, so that a look-up can guess without a status call whether a name
// is likely missing (and then ask for the folder's stamp first); a guess
// only orders the status calls, it never answers. Bounded: past kMaxNames
// names or kMaxPaths paths in all, everything is forgotten. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <functional>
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
    static constexpr size_t kMaxPaths = 10000;

    // nullopt: the folder is not remembered at this stamp (list it); false:
    // no entry there has this name in any case; true: one may have.
    std::optional<bool> MayHold(const FolderStamp& folder, std::string_view name) const;
    // True when the folder last remembered under this path lacked every
    // case of the name at its last known stamp. A guess: the folder may have
    // changed since, or the path may lead elsewhere now.
    bool LikelyLacks(std::string_view folderPath, std::string_view name) const;
    // The names of a listing taken at this stamp replace what was remembered;
    // folderPath (when given) is the path the look-ups reach the folder by.
    void Remember(const FolderStamp& folder, const std::vector<std::string>& names, std::string_view folderPath = {});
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
    // Lets the path table be searched with a string_view, without a copy.
    struct PathHash {
        using is_transparent = void;
        size_t operator()(std::string_view path) const { return std::hash<std::string_view>{}(path); }
    };
    static uint64_t NameKey(std::string_view name);
    void ForgetAll();  // with mutex_ held

    mutable std::mutex mutex_;
    std::map<Key, Listing> folders_;
    std::unordered_map<std::string, Key, PathHash, std::equal_to<>> paths_;  // folder path -> folder last seen there
    size_t nameCount_ = 0;
};

// The one memory of the process: folders are shared by every thread's
// look-ups, as the file system itself is, so it is process-wide.
FolderMemory& ProcessFolderMemory();

}  // namespace platform
