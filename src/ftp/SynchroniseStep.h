#pragma once
// What a SYNCH line does: the transfers between the local side (the line's
// source, local paths written with "\") and the remote side (its
// destination, "/"), chosen by whether each side is a directory. Decided
// from the texts and the two kinds alone; the runner finds the kinds.
//
//   local      remote     transfers, in this order
//   directory  directory  upload local\*.* into remote/, then download
//                         remote/*.* into local\ ; with TREE the whole
//                         trees, both ways
//   file       file       upload the file into the remote file's directory,
//                         then download the remote file into the local
//                         file's directory
//   file       directory  upload the file into remote/ only
//   directory  file       download the remote file into local\ only
//
// The upload runs first, so a file that differs in size ends up as the
// local version on both sides; nothing is ever deleted on either side.
// A "directory part" is the path up to and including its last separator
// (locally "\" or "/", remotely "/"); a path without one lies in the current
// directory, and its directory part is empty.
#include <string>
#include <string_view>
#include <vector>

namespace tx {

struct SynchroniseStep {
    bool upload = true;  // true: local `from` to remote `to`; false: remote `from` to local `to`
    std::string from;    // upload: a local pattern or (tree) directory; download: a remote pattern
    std::string to;      // upload: a remote directory; download: a local directory ("\" at its end unless empty)
    bool tree = false;   // descend into subdirectories

    bool operator==(const SynchroniseStep&) const = default;
};

// The transfers of one SYNCH line, in order (one or two).
std::vector<SynchroniseStep> PlanSynchronise(std::string_view local, std::string_view remote, bool localIsDirectory,
                                             bool remoteIsDirectory, bool tree);

}  // namespace tx
