#pragma once
// Directory listings in the long Unix format (the text of LIST), read from
// bytes alone (no socket).
//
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
// Lines that are not entries: blank lines, "total 42", DOS-style listings
// ("01-12-99  10:30AM  <DIR>  pub"), devices, pipes and sockets, "." and
// "..", names holding "/", "\", NUL or another control character (a later
// step could write outside its folder through them), and lines longer than
// kMaxListingLine. They are skipped; the listing goes on.
#include <cstddef>
#include <cstdint>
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

    bool operator==(const ListingEntry&) const = default;
};

// What one line turned out to be.
enum class ListingLineKind {
    // a file, directory or link: the entry is filled
    Entry,
    // not a long Unix listing line: blank, "total", DOS style, garbage
    NotAnEntry,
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

// Reads one line, without its line end.
[[nodiscard]] ParsedListingLine ParseListingLine(std::string_view line);

// Reads a whole listing as it arrives: lines are cut (CR LF or LF) and
// parsed as soon as they are complete, so only an unfinished line is held.
// Entries are kept in the order of the lines, without a limit on their number.
class ListingParser {
public:
    void Feed(std::string_view bytes);
    // The end of the data: a last line without a line end is read too.
    void Finish();

    const std::vector<ListingEntry>& Entries() const { return entries_; }
    std::vector<ListingEntry> TakeEntries() { return std::move(entries_); }
    // Non-blank lines that gave no entry (total lines, unsafe names, too long ...).
    std::size_t SkippedLines() const { return skipped_ + splitter_.DroppedLines(); }

private:
    void ParseReadyLines();

    LineSplitter splitter_{kMaxListingLine};
    std::vector<ListingEntry> entries_;
    std::size_t skipped_ = 0;
};

}  // namespace tx
