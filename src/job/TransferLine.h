#pragma once
// One TRANSFER value of an [FTP] assignment: source, destination and
// option words, read from the text alone.
//
//     source,destination,OPTION|OPTION|...
//
// The line is cut at commas from the left: the source before the first,
// the destination up to the second, the options up to a third comma or the
// end (anything after a third comma is ignored); a missing field is empty.
// Fields are taken exactly as they stand: a blank after a comma belongs to
// the next field, so " TREE" is not the word TREE.
//
// The options are upper-cased as a whole and cut at "|" into words, read
// from left to right:
//   IFMOD, OVERWRITE, DELETE, SYNCH, TREE   the whole word sets the flag;
//   MAXSIZE=n   a size limit in KB: blanks, a sign, decimal digits or "$"
//               and hexadecimal digits, up to the first other character
//               ("100K" is 100, no digits is 0 = no limit), at most
//               kMaxSizeKb either way (a larger one is capped). The limit holds
//               for the following lines of the assignment too, so the
//               caller passes the last limit in and keeps the one returned;
//   EXCLUDE=a;b patterns added to the assignment's list, cut at ";": an
//               empty piece between two ";" is kept as an empty pattern,
//               which the exclusion list ignores;
//   SEM=name    a semaphore file for this line.
// The prefixes count wherever they stand in the word, and always their
// length is removed from its front. Empty words (between "||", after a
// last "|") mean nothing.
//
// Direction: "/" marks the remote side, "\" a local path. Without SYNCH, a
// destination holding "/" is an upload (a destination with both is an
// upload), one holding "\" a download; SYNCH synchronises the source (local)
// with the destination (remote); anything else cannot be carried out.
//
// A line that cannot be carried out as written says why in `faults`, so the
// job file is refused before anything moves: a word that is no option (an
// unknown word, a prefix that does not begin its word, a blank after "|"),
// a MAXSIZE= without a number of KB ("100" or "100K"; "100M" is a fault, not
// 100 KB) or with one beyond kMaxSizeKb, no direction, or no source. The values are read as told above
// all the same.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

enum class TransferDirection {
    // local source files to the remote destination directory
    Upload,
    // remote source files to the local destination directory
    Download,
    // both ways between the local source and the remote destination
    Synchronise,
    // the destination names neither side and SYNCH is not given
    Unknown,
};

// The largest MAXSIZE= taken, either way: 2^31 - 1 KB, about 2 TiB.
inline constexpr std::int64_t kMaxSizeKb = 2147483647;

struct TransferOptions {
    bool ifModified = false;    // IFMOD: a destination file of the same non-zero size is skipped
    bool overwrite = false;     // OVERWRITE: an existing destination file may be replaced
    bool deleteSource = false;  // DELETE: the source goes after a successful transfer
    bool synchronise = false;   // SYNCH
    bool tree = false;          // TREE: subdirectories too

    bool operator==(const TransferOptions&) const = default;
};

struct TransferLine {
    std::string source;       // as it stands
    std::string destination;  // as it stands; for an upload "/" and for a download "\" added when missing
    std::string options;      // the option field, upper-cased
    TransferOptions flags;
    std::int64_t maxSizeKb = 0;         // limit for this and the following lines; 0 = none, negative = every file too large
    std::vector<std::string> excludes;  // patterns to add to the assignment's list, in order
    std::string semaphore;              // empty = none
    TransferDirection direction = TransferDirection::Unknown;
    // Why the line cannot be carried out as written, one text per fault
    // ("unknown option TRE (did you mean TREE?)"); empty when it can.
    std::vector<std::string> faults;
    // An upload or a download whose source is written with the destination's
    // separator alone ("/pub/*.zip,/srv/in/"): the direction, read from the
    // destination, may not be the one that was meant.
    bool ambiguous = false;
};

// The option words, as written in a line ("IFMOD", ..., "MAXSIZE=", "EXCLUDE=", "SEM=").
std::span<const std::string_view> TransferOptionWords();

// Reads one TRANSFER value. previousMaxSizeKb is the limit in force from the
// lines before (0 for the first line). nullopt for an empty value: it ends
// the assignment's list of lines.
[[nodiscard]] std::optional<TransferLine> ParseTransferLine(std::string_view value, std::int64_t previousMaxSizeKb);

}  // namespace tx
