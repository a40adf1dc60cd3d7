#pragma once
// Name look-ups inside one open folder, shared by the path-based file
// functions (FileSystem) and the folder handles (DestinationFolder): a
// folder's stamp, the entry equal to a name without regard to ASCII case,
// and the process's memory of folder listings kept true across its own
// changes.
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FolderMemory.h"

namespace platform {

// True when the two names are equal without regard to ASCII case.
bool EqualNoCase(std::string_view a, std::string_view b);

// The stamp of the folder that path names relative to dirFd (an empty path:
// dirFd itself; AT_FDCWD for the current folder); nullopt when it is no folder.
std::optional<FolderStamp> FolderStampAt(int dirFd, const char* path);

// The first entry of the folder open as dirFd (O_PATH will do) that equals
// name without regard to case, in byte order; "" when there is none or the
// folder cannot be read. The names read are remembered at stamp (when
// given) in the process's folder memory, under folderPath when given.
std::string FindOtherCaseAt(int dirFd, std::string_view name,
                            const std::optional<FolderStamp>& stamp,
                            std::string_view folderPath = {});

// The stamp of the folder dirFd before this process changes an entry in it,
// when its listing is remembered at that stamp (else nullopt: nothing to keep true).
std::optional<FolderStamp> StampBeforeChangeAt(int dirFd);
// Keeps the remembered listing of the folder dirFd true across a change this
// process made there (an entry added and/or removed; empty: none), so that
// the next look-up in it needs no listing.
void AfterOwnChangeAt(int dirFd, const std::optional<FolderStamp>& before, std::string_view added,
                      std::string_view removed);

// Held from a change's before-stamp to its after-stamp (AfterOwnChangeAt),
// so that a folder's remembered listing follows a change only when no other
// thread's change came between: the crawl's workers begin files beside the
// crawl's own changes.
[[nodiscard]] std::unique_lock<std::mutex> LockFolderChanges();

// The name of the entry of the folder dirFd that name finds: the exact
// spelling when it is there, else the first other case in byte order
// (listing the folder only when its remembered names leave it open);
// nullopt when there is neither. *status receives the entry's lstat.
// stamp: the folder's stamp when the caller has just taken it (else one is
// taken when the exact spelling is missing).
std::optional<std::string> FindEntryAt(int dirFd, std::string_view name, struct stat* status,
                                       const std::optional<FolderStamp>& stamp = std::nullopt);

// The attribute bits of an entry of this name and status (see FileSystem.h).
uint16_t AttributesOf(std::string_view name, const struct stat& status);

}  // namespace platform
