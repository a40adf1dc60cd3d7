// The one rule that decides whether a file moves, uploads and downloads alike.
#include "ftp/TransferDecision.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tx::TransferDecision;
using tx::TransferFacts;
using tx::TransferOptions;
using D = tx::TransferDecision;

// Options by their words: "I" IFMOD, "O" OVERWRITE, "S" SYNCH.
TransferOptions Words(const std::string& words) {
    TransferOptions o;
    o.ifModified = words.find('I') != std::string::npos;
    o.overwrite = words.find('O') != std::string::npos;
    o.synchronise = words.find('S') != std::string::npos;
    return o;
}

struct Case {
    const char* what;
    std::string options;
    int64_t maxSizeKb;
    bool upload;
    bool excluded;
    int64_t sourceSize;
    std::optional<bool> exists;  // nullopt: the destination could not be read
    int64_t destinationSize;
    std::optional<int64_t> sourceTime, destinationTime;
    TransferDecision decision;
};

const Case kCases[] = {
    // Neither side's copy there: it moves, whatever the options.
    {"download, missing", "", 0, false, false, 1000, false, 0, {}, {}, D::Transfer},
    {"upload, missing", "", 0, true, false, 1000, false, 0, {}, {}, D::Transfer},
    {"upload, missing, IFMOD", "I", 0, true, false, 1000, false, 0, {}, {}, D::Transfer},
    // There, without OVERWRITE: kept, whatever the sizes ...
    {"download, there", "", 0, false, false, 1000, true, 1000, {}, {}, D::NotOverwriting},
    {"download, there, other size, IFMOD", "I", 0, false, false, 1000, true, 999, {}, {}, D::NotOverwriting},
    {"upload, there", "", 0, true, false, 1000, true, 1000, {}, {}, D::NotOverwriting},
    {"upload, there, other size", "", 0, true, false, 1000, true, 7, {}, {}, D::NotOverwriting},
    // ... except that an upload with IFMOD replaces a remote file of another size (a cut upload).
    {"upload, there, other size, IFMOD", "I", 0, true, false, 1000, true, 999, {}, {}, D::Transfer},
    {"upload, there, same size, IFMOD", "I", 0, true, false, 1000, true, 1000, {}, {}, D::NotOverwriting},
    // IFMOD with OVERWRITE: the same non-zero size is unchanged.
    {"download, same size", "IO", 0, false, false, 1000, true, 1000, {}, {}, D::Unmodified},
    {"download, other size", "IO", 0, false, false, 1000, true, 999, {}, {}, D::Transfer},
    {"download, same size, synchronising", "IOS", 0, false, false, 1000, true, 1000, {}, {}, D::UnmodifiedQuietly},
    {"upload, same size, synchronising", "IOS", 0, true, false, 1000, true, 1000, {}, {}, D::Unmodified},
    {"upload, empty both sides", "IO", 0, true, false, 0, true, 0, {}, {}, D::Transfer},
    {"OVERWRITE alone replaces", "O", 0, false, false, 1000, true, 1000, {}, {}, D::Transfer},
    // Exact times (MLSD): the destination's copy must not be older.
    {"download, same size, local copy newer", "IO", 0, false, false, 1000, true, 1000, 100, 200, D::Unmodified},
    {"download, same size, local copy same time", "IO", 0, false, false, 1000, true, 1000, 100, 100, D::Unmodified},
    {"download, same size, remote changed since", "IO", 0, false, false, 1000, true, 1000, 300, 200, D::Transfer},
    {"upload, same size, local file changed since", "IO", 0, true, false, 1000, true, 1000, 300, 200, D::Transfer},
    {"upload, same size, one time unknown", "IO", 0, true, false, 1000, true, 1000, 300, {}, D::Unmodified},
    // A synchronisation goes by sizes alone: its own copies are newer than their sources.
    {"synchronising download, remote copy newer", "IOS", 0, false, false, 1000, true, 1000, 300, 200, D::UnmodifiedQuietly},
    {"synchronising upload, local copy newer", "IOS", 0, true, false, 1000, true, 1000, 300, 200, D::Unmodified},
    // Exclusion is named first, then the existing file, then IFMOD.
    {"excluded and there", "", 0, false, true, 1000, true, 1000, {}, {}, D::Excluded},
    {"excluded and unchanged", "IO", 0, true, true, 1000, true, 1000, {}, {}, D::Excluded},
    {"excluded, destination unread", "", 0, true, true, 1000, std::nullopt, 0, {}, {}, D::Excluded},
    // Empty remote files and the size limit.
    {"download, empty", "O", 0, false, false, 0, false, 0, {}, {}, D::ZeroBytes},
    {"download, empty, negative limit", "O", -1, false, false, 0, false, 0, {}, {}, D::ZeroBytes},
    {"download, 2047 bytes, 1 KB", "O", 1, false, false, 2047, false, 0, {}, {}, D::Transfer},
    {"download, 2048 bytes, 1 KB", "O", 1, false, false, 2048, false, 0, {}, {}, D::TooLarge},
    {"download, too large but there", "", 1, false, false, 4096, true, 4096, {}, {}, D::NotOverwriting},
    {"upload, too large and there", "", 1, true, false, 4096, true, 4096, {}, {}, D::TooLarge},
    {"upload, negative limit", "O", -1, true, false, 1, false, 0, {}, {}, D::TooLarge},
    {"upload, too large, destination unread", "", 1, true, false, 4096, std::nullopt, 0, {}, {}, D::TooLarge},
    // Nothing replaced blind: an upload that must know and cannot is not sent.
    {"upload, destination unread", "", 0, true, false, 1000, std::nullopt, 0, {}, {}, D::DestinationUnknown},
    {"upload, destination unread, IFMOD", "IO", 0, true, false, 1000, std::nullopt, 0, {}, {}, D::DestinationUnknown},
    {"upload, destination unread, OVERWRITE", "O", 0, true, false, 1000, std::nullopt, 0, {}, {}, D::Transfer},
};

TEST(DecideTransfer, Table) {
    for (size_t row = 0; row < std::size(kCases); ++row) {
        const Case& c = kCases[row];
        TransferFacts facts;
        facts.upload = c.upload;
        facts.excluded = c.excluded;
        facts.sourceSize = c.sourceSize;
        facts.destinationExists = c.exists;
        facts.destinationSize = c.destinationSize;
        facts.sourceTime = c.sourceTime;
        facts.destinationTime = c.destinationTime;
        EXPECT_EQ(tx::DecideTransfer(Words(c.options), c.maxSizeKb, facts), c.decision)
            << "row " << row << ": " << c.what;
    }
}

}  // namespace
