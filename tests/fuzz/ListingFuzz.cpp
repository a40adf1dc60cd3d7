// The listing parsers, LIST (Unix and DOS lines) and MLSD: a listing fed
// whole and in pieces gives the same entries, the entries of its lines read
// one by one; every name an entry carries is safe to put behind a folder:
// not empty, not "." or "..", without "/", "\", NUL or another control
// byte. Only MLSD gives exact times, and an MLSD time read is the calendar's.
//
// Input: a byte that cuts the listing into pieces, then the listing. The
// same bytes are read as each format, and each line as an MLSD time.
#include <algorithm>
#include <chrono>

#include "FuzzInput.h"
#include "ftp/ListingParser.h"

using namespace tx;

namespace {

using Entries = std::vector<ListingEntry>;

Entries ReadListing(ListingFormat format, const std::vector<std::string_view>& pieces) {
    ListingParser parser(format);
    for (std::string_view piece : pieces) parser.Feed(piece);
    parser.Finish();
    FUZZ_CHECK(parser.UnreadLines() <= parser.SkippedLines());
    return parser.TakeEntries();
}

// The entries of the listing's lines, each read on its own.
Entries ReadLines(ListingFormat format, std::string_view listing) {
    Entries entries;
    for (std::string_view line : txfuzz::Lines(listing)) {
        if (line.empty()) continue;
        ParsedListingLine parsed = format == ListingFormat::Mlsd ? ParseMlsdLine(line) : ParseListingLine(line);
        if (parsed.kind == ListingLineKind::Entry) entries.push_back(parsed.entry);
    }
    return entries;
}

void CheckEntry(const ListingEntry& e, ListingFormat format) {
    FUZZ_CHECK(!e.name.empty() && e.name != "." && e.name != "..");
    FUZZ_CHECK(e.name.find_first_of("/\\") == std::string::npos);
    FUZZ_CHECK(!txfuzz::HoldsControlByte(e.name));
    FUZZ_CHECK(e.size >= 0);
    FUZZ_CHECK(format == ListingFormat::Mlsd || !e.modifiedUtc);
}

// An MLSD time ("YYYYMMDDHHMMSS[.fff]") that reads as a real date and time
// gives its seconds since 1970; one that reads as none is refused.
void CheckMlsdTime(std::string_view text) {
    std::optional<int64_t> seconds = ParseMlsdTime(text);
    if (text.size() < 14 || !std::all_of(text.begin(), text.begin() + 14, [](char c) { return c >= '0' && c <= '9'; })) {
        FUZZ_CHECK(!seconds);
        return;
    }
    auto number = [&](size_t at, size_t length) {
        int n = 0;
        for (char c : text.substr(at, length)) n = n * 10 + (c - '0');
        return n;
    };
    using namespace std::chrono;
    const year_month_day date{year(number(0, 4)), month(static_cast<unsigned>(number(4, 2))),
                              day(static_cast<unsigned>(number(6, 2)))};
    const int hour = number(8, 2), minute = number(10, 2), second = number(12, 2);
    if (!seconds) return;
    FUZZ_CHECK(date.ok() && hour < 24 && minute < 60 && second <= 60);
    FUZZ_CHECK(*seconds == sys_days(date).time_since_epoch().count() * 86400 + hour * 3600 + minute * 60 + second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view listing = txfuzz::AsText(data + 1, size - 1);
    for (ListingFormat format : {ListingFormat::List, ListingFormat::Mlsd}) {
        Entries whole = ReadListing(format, {listing});
        FUZZ_CHECK(whole == ReadListing(format, txfuzz::Pieces(listing, data[0])));
        FUZZ_CHECK(whole == ReadLines(format, listing));
        for (const ListingEntry& e : whole) CheckEntry(e, format);
    }
    for (std::string_view line : txfuzz::Lines(listing)) CheckMlsdTime(line);
    return 0;
}
