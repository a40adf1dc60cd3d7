#pragma once
// Whether one file is transferred, decided from what is known of it alone
// (no socket, no file system): the one rule for uploads and downloads.
//
// A file is passed over when
//   - its name matches an exclusion pattern (Excluded);
//   - it exists at the destination and OVERWRITE is not given
//     (NotOverwriting), except that for an upload with IFMOD a remote file
//     whose size differs from the local one does not count as there: it is
//     what a cut transfer leaves, and it is replaced;
//   - IFMOD is given and the destination holds it unchanged (Unmodified, or
//     UnmodifiedQuietly in the download half of a synchronisation):
//     the same size, not 0, and, where both times are known exactly (MLSD),
//     the destination's copy not older than the source (but for SYNCH,
//     whose halves compare sizes alone: a copy one half has just made is
//     always newer than its source);
//   - a download of an empty remote file (ZeroBytes);
//   - larger than MAXSIZE (TooLarge): size / 1024, rounded down, above the
//     limit; a negative limit passes over every file.
// An upload that must know whether the remote file is there (IFMOD, or no
// OVERWRITE) and cannot, because the remote folder could not be listed or
// its listing was not understood, is not sent (DestinationUnknown): nothing
// is replaced blind.
//
// The order is the one the job logs have always shown: an upload tests the
// size limit first; a download tests exclusion, existence and IFMOD first,
// then empty files, then the limit. Among the reasons to pass over, the
// exclusion is named first, then the existing file, then IFMOD.
#include <cstdint>
#include <optional>

#include "job/TransferLine.h"

namespace tx {

// What is known of one file at the time of the decision.
struct TransferFacts {
    bool upload = false;              // false: a download
    bool excluded = false;            // the name matches an exclusion pattern
    int64_t sourceSize = 0;
    // The destination: whether it holds the file; unknown when the
    // (remote) folder could not be listed, or its listing not read whole.
    std::optional<bool> destinationExists;
    int64_t destinationSize = 0;
    // Seconds since 1970 (UTC) of the source's and the destination's last
    // change, when both are known exactly; otherwise sizes alone decide.
    std::optional<int64_t> sourceTime, destinationTime;
};

enum class TransferDecision {
    Transfer,            // send it
    Excluded,            // passed over: an exclusion pattern
    NotOverwriting,      // passed over: it is there and may not be replaced
    Unmodified,          // passed over: unchanged at the destination
    UnmodifiedQuietly,   // passed over: unchanged, and a synchronising download says nothing of it
    ZeroBytes,           // passed over: an empty remote file
    TooLarge,            // passed over: above MAXSIZE
    DestinationUnknown,  // not sent: whether it would replace a file cannot be known
};

// maxSizeKb: 0 = no limit.
[[nodiscard]] TransferDecision DecideTransfer(const TransferOptions& options, int64_t maxSizeKb,
                                              const TransferFacts& facts);

}  // namespace tx
