/*
 * Keeps the remembered listings behind one mutex. folders_ maps a folder's device and inode to its
 * stamp and an entry count per case-folded name hash, and paths_ maps a look-up path to the folder
 * last remembered there. nameCount_ totals the distinct hashes of all listings. Remember replaces
 * a listing after a scan, and Changed moves one to a new stamp across the process's own edits.
 */
#include "platform/FolderMemory.h"

#include <functional>

namespace platform {

FolderMemory& ProcessFolderMemory() {
    // Built once, on first use, even when threads reach it together.
    static FolderMemory memory;
    return memory;
}

uint64_t FolderMemory::NameKey(std::string_view name) {
    // FNV-1a over the upper-case bytes: no copy of the name per look-up.
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

void FolderMemory::ForgetAll() {
    folders_.clear();
    paths_.clear();
    nameCount_ = 0;
}

bool FolderMemory::LikelyLacks(std::string_view folderPath, std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto path = paths_.find(folderPath);
    if (path == paths_.end()) return false;
    auto it = folders_.find(path->second);
    // The stamp is not compared here, which is why the answer is only a guess.
    return it != folders_.end() && it->second.names.count(NameKey(name)) == 0;
}

std::optional<bool> FolderMemory::MayHold(const FolderStamp& folder, std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = folders_.find({folder.device, folder.inode});
    if (it == folders_.end() || !(it->second.stamp == folder)) return std::nullopt;
    // Two names with one hash only cost a listing: "may" is never wrong.
    return it->second.names.count(NameKey(name)) != 0;
}

bool FolderMemory::Holds(const FolderStamp& folder) const {
    std::lock_guard lock(mutex_);
    auto it = folders_.find({folder.device, folder.inode});
    return it != folders_.end() && it->second.stamp == folder;
}

size_t FolderMemory::NameCount() const {
    std::lock_guard lock(mutex_);
    return nameCount_;
}

bool FolderMemory::Empty() const {
    std::lock_guard lock(mutex_);
    return folders_.empty();
}

void FolderMemory::Remember(const FolderStamp& folder, const std::vector<std::string>& names,
                            std::string_view folderPath) {
    std::lock_guard lock(mutex_);
    auto old = folders_.find({folder.device, folder.inode});
    if (old != folders_.end()) {
        // The folder's old listing is uncounted first, so the bound below weighs only the other
        // folders.
        nameCount_ -= old->second.names.size();
        folders_.erase(old);
    }
    if (nameCount_ + names.size() > kMaxNames || (!folderPath.empty() && paths_.size() >= kMaxPaths)) {
        ForgetAll();
        if (names.size() > kMaxNames) return;
    }
    Listing& listing = folders_[{folder.device, folder.inode}];
    listing.stamp = folder;
    // Entries are counted per key: "a", "A" and "b" give {A: 2, B: 1}, which adds 2 to nameCount_.
    for (const std::string& name : names) ++listing.names[NameKey(name)];
    nameCount_ += listing.names.size();
    if (!folderPath.empty()) paths_.insert_or_assign(std::string(folderPath), Key{folder.device, folder.inode});
}

void FolderMemory::Changed(const FolderStamp& before, const FolderStamp& after, std::string_view added,
                           std::string_view removed) {
    std::lock_guard lock(mutex_);
    auto it = folders_.find({before.device, before.inode});
    if (it == folders_.end()) return;
    Listing& listing = it->second;
    // A stamp other than before means someone else changed the folder, and another identity means
    // a different folder: either way its names are unknown now.
    if (!(listing.stamp == before) || after.device != before.device || after.inode != before.inode) {
        nameCount_ -= listing.names.size();
        folders_.erase(it);
        return;
    }
    listing.stamp = after;
    if (!removed.empty()) {
        auto name = listing.names.find(NameKey(removed));
        // A key goes only with its last entry: removing "readme" beside "README" leaves the key,
        // so "Readme" may still be there.
        if (name != listing.names.end() && --name->second == 0) {
            listing.names.erase(name);
            --nameCount_;
        }
    }
    if (!added.empty() && ++listing.names[NameKey(added)] == 1) {
        if (++nameCount_ > kMaxNames) ForgetAll();
    }
}

}  // namespace platform
