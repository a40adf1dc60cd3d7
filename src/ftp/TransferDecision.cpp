#include "ftp/TransferDecision.h"

namespace tx {

TransferDecision DecideTransfer(const TransferOptions& options, int64_t maxSizeKb, const TransferFacts& facts) {
    bool tooLarge = maxSizeKb != 0 && facts.sourceSize / 1024 > maxSizeKb;
    if (facts.upload && tooLarge) return TransferDecision::TooLarge;

    bool mustKnow = options.ifModified || !options.overwrite;
    if (!facts.destinationExists.has_value()) {
        if (facts.excluded) return TransferDecision::Excluded;
        if (mustKnow) return TransferDecision::DestinationUnknown;
    }
    bool exists = facts.destinationExists.value_or(false);
    bool sameSize = exists && facts.sourceSize != 0 && facts.sourceSize == facts.destinationSize;
    // A synchronisation compares sizes alone: each half finds the copies the
    // other half just made newer than their sources, and would send them back.
    bool timed = facts.sourceTime && facts.destinationTime && !options.synchronise;
    bool notOlder = !timed || *facts.destinationTime >= *facts.sourceTime;
    bool unmodified = sameSize && notOlder;
    // An upload with IFMOD replaces a remote file of another size: a cut
    // transfer leaves such files, never the same size.
    bool counts = exists && !(facts.upload && options.ifModified && facts.sourceSize != facts.destinationSize);

    bool keep = !options.overwrite && counts;
    bool same = options.ifModified && unmodified;
    if (facts.excluded) return TransferDecision::Excluded;
    if (keep) return TransferDecision::NotOverwriting;
    if (same) return !facts.upload && options.synchronise ? TransferDecision::UnmodifiedQuietly : TransferDecision::Unmodified;

    if (!facts.upload && facts.sourceSize == 0) return TransferDecision::ZeroBytes;
    if (tooLarge) return TransferDecision::TooLarge;
    return TransferDecision::Transfer;
}

}  // namespace tx
