// The listing parsers: a listing fed whole and in pieces gives the same
// entries, and every name an entry carries is safe to put behind a folder:
// not empty, not "." or "..", without "/", "\", NUL or another control
// byte. Each format is one row of kFormats.
#include "FuzzInput.h"
#include "ftp/ListingParser.h"

using namespace tx;

namespace {

using Entries = std::vector<ListingEntry>;

// Long Unix listings (LIST).
Entries UnixListing(const std::vector<std::string_view>& pieces) {
    ListingParser parser;
    for (std::string_view piece : pieces) parser.Feed(piece);
    parser.Finish();
    return parser.TakeEntries();
}

struct Format {
    const char* name;
    Entries (*read)(const std::vector<std::string_view>& pieces);
};

const Format kFormats[] = {
    {"unix", UnixListing},
};

void CheckName(const std::string& name) {
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    FUZZ_CHECK(name.find_first_of("/\\") == std::string::npos);
    FUZZ_CHECK(!txfuzz::HoldsControlByte(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view listing = txfuzz::AsText(data + 1, size - 1);
    for (const Format& format : kFormats) {
        Entries whole = format.read({listing});
        FUZZ_CHECK(whole == format.read(txfuzz::Pieces(listing, data[0])));
        for (const ListingEntry& e : whole) {
            CheckName(e.name);
            FUZZ_CHECK(e.size >= 0);
        }
    }
    return 0;
}
