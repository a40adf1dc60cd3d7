#pragma once
// Directory listings, read from bytes alone (no socket): the text of LIST
// in the long Unix format or the DOS format (IIS and other Windows
// servers), and the text of MLSD (RFC 3659), whose facts give exact sizes,
// kinds and modification times.
//
// Unix LIST lines:
// A line reads: mode, links, owner, group, size, month, day, year or time,
// name, as in
//     -rw-r--r--    1 0        0            1234 Dec 13 21:22 my file.txt
//     drwxr-xr-x   2 ftp  ftp    512 Mar  3  2025 pub
// Only the mode's first character and the fields from the size on are read:
// servers differ in what stands between (numeric owners, names, no group).
// The date is found as a month name between the size and the day, followed
// by a year or an hour; the name is everything after the one blank that
// follows it, so blanks and numbers inside a name stay ("report 2 final.txt",
// "a  b.txt"). The date is not kept: remote and local files are compared
// by size.
//
// DOS LIST lines: date (MM-DD-YY or MM-DD-YYYY), time (HH:MM with AM or PM,
// or 24-hour), "<DIR>" or the size, and the name after the blanks:
//     12-13-26  03:04PM       <DIR>          Program Files
//     01-05-2026  09:22       1234 report.txt
// The time is the server's local time and is not kept either.
//
// MLSD lines: facts, each "name=value;", a blank, and the name, which runs
// to the end of the line:
//     type=file;size=1234;modify=20260113150405;perm=r; my file.txt
// The type (file, dir; cdir and pdir are "." and ".."), the size and the
// modification time in UTC (modify) are read; other facts are passed over.
//
// Lines that are not entries: blank lines, "total 42", lines of no known
// form, devices, pipes and sockets, "." and "..", names holding "/", "\",
// NUL or another control character (a later step could write outside its
// folder through them), and lines longer than kMaxListingLine. They are
// skipped; the listing goes on. Lines of no known form are counted apart
// (UnreadLines): a listing that holds them cannot tell that a name is
// missing from the folder.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftp/LineSplitter.h"

namespace tx {

// Longer lines are no listing any server writes; they are skipped whole.
inline constexpr std::size_t kMaxListingLine = 4096;

// One file, directory or link of a listing.
struct ListingEntry {
    std::string name;       // without any path; for a link, the link's own name
    std::int64_t size = 0;  // bytes, as listed
    bool isDirectory = false;
    bool isLink = false;  // a symbolic link (to a file or a directory: the listing does not say)
    // Seconds since 1970 in UTC when the listing gives the exact time (MLSD's
    // modify fact); nullopt for LIST lines, whose dates are rounded and local.
    std::optional<std::int64_t> modifiedUtc;

    bool operator==(const ListingEntry&) const = default;
};

// What one line turned out to be.
enum class ListingLineKind {
    // a file, directory or link: the entry is filled
    Entry,
    // no line of a known form: garbage, or a format the robot does not read
    NotAnEntry,
    // "total 42": the size of the listed blocks, nothing to transfer
    Summary,
    // a device, pipe or socket: nothing to transfer
    SpecialFile,
    // "." or ".."
    DotName,
    // a name holding "/", "\", NUL or another control character
    UnsafeName,
    // longer than kMaxListingLine
    TooLong,
};

struct ParsedListingLine {
    ListingLineKind kind = ListingLineKind::NotAnEntry;
    ListingEntry entry;  // meaningful only when kind is Entry
};

// Reads one line of LIST, without its line end: the Unix or the DOS form.
[[nodiscard]] ParsedListingLine ParseListingLine(std::string_view line);
// Reads one line of MLSD, without its line end.
[[nodiscard]] ParsedListingLine ParseMlsdLine(std::string_view line);
// Reads an MLSD time, "YYYYMMDDHHMMSS" with an optional fraction of a
// second (dropped), in UTC: seconds since 1970; nullopt when it is none.
[[nodiscard]] std::optional<std::int64_t> ParseMlsdTime(std::string_view text);

// Which command's text a listing holds.
enum class ListingFormat {
    List,  // LIST: Unix or DOS lines
    Mlsd,  // MLSD: facts and a name
};

// Reads a whole listing as it arrives: lines are cut (CR LF or LF) and
// parsed as soon as they are complete, so only an unfinished line is held.
// Entries are kept in the order of the lines, without a limit on their number.
class ListingParser {
public:
    explicit ListingParser(ListingFormat format = ListingFormat::List) : format_(format) {}
    void Feed(std::string_view bytes);
    // The end of the data: a last line without a line end is read too.
    void Finish();

    const std::vector<ListingEntry>& Entries() const { return entries_; }
    std::vector<ListingEntry> TakeEntries() { return std::move(entries_); }
    // Non-blank lines that gave no entry (total lines, unsafe names, too long ...).
    std::size_t SkippedLines() const { return skipped_ + splitter_.DroppedLines(); }
    // Non-blank lines of no known form: names the robot could not read.
    std::size_t UnreadLines() const { return unread_; }

private:
    void ParseReadyLines();

    ListingFormat format_;
    std::size_t unread_ = 0;
    LineSplitter splitter_{kMaxListingLine};
    std::vector<ListingEntry> entries_;
    std::size_t skipped_ = 0;
};

}  // namespace tx
