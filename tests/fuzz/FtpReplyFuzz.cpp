// The FTP reply reader fed the control connection's bytes whole and in
// pieces: the same replies and the same failure; every code from 100 to
// 999, every reply's lines beginning with it. A passive reply (227) and an
// extended passive reply (229) read from any line name a port other than
// 0; a size read from a line comes from a 125 or 150 reply and is not
// negative; every reply read as the answer to FEAT offers MLST's facts only
// with MLST, and nothing unless it is a 211 of several lines.
#include "FuzzInput.h"
#include "ftp/FtpFeatures.h"
#include "ftp/FtpReply.h"

using namespace tx;

namespace {

struct Read {
    std::vector<FtpReply> replies;
    ReplyFailure failure = ReplyFailure::None;
    bool inside = false;
};

Read ReadAll(const std::vector<std::string_view>& pieces) {
    FtpReplyReader reader;
    Read r;
    for (std::string_view piece : pieces) {
        reader.Feed(piece);
        while (std::optional<FtpReply> reply = reader.Next()) r.replies.push_back(*reply);
    }
    r.failure = reader.Failure();
    r.inside = reader.InsideReply();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view bytes = txfuzz::AsText(data + 1, size - 1);
    Read whole = ReadAll({bytes});
    Read pieces = ReadAll(txfuzz::Pieces(bytes, data[0]));
    FUZZ_CHECK(whole.failure == pieces.failure && whole.inside == pieces.inside);
    FUZZ_CHECK(whole.replies.size() == pieces.replies.size());
    for (size_t i = 0; i < whole.replies.size(); ++i) {
        const FtpReply& a = whole.replies[i];
        FUZZ_CHECK(a.code == pieces.replies[i].code && a.lines == pieces.replies[i].lines);
        FUZZ_CHECK(a.code >= 100 && a.code <= 999);
        FUZZ_CHECK(!a.lines.empty());
        const std::string code = std::to_string(a.code);
        for (const std::string& line : a.lines) {
            FUZZ_CHECK(line.size() <= kMaxReplyLine && line.find('\n') == std::string::npos);
        }
        FUZZ_CHECK(a.lines.front().starts_with(code) && a.FinalLine().starts_with(code));
        if (std::optional<PassiveAddress> passive = ParsePassiveReply(a.FinalLine())) {
            FUZZ_CHECK(a.code == 227 && passive->port != 0);
        }
        if (std::optional<uint16_t> port = ParseExtendedPassiveReply(a.FinalLine())) {
            FUZZ_CHECK(a.code == 229 && *port != 0);
        }
        if (std::optional<std::int64_t> announced = ParseAnnouncedSize(a.FinalLine())) {
            FUZZ_CHECK((a.code == 125 || a.code == 150) && *announced >= 0);
        }
        const FtpFeatures features = ParseFeatures(a.code, a.lines);
        FUZZ_CHECK(features.mlst || (!features.mlstModify && !features.mlstSize));
        if (a.code != 211 || a.lines.size() < 3) FUZZ_CHECK(features == FtpFeatures());
    }
    if (std::optional<PassiveAddress> passive = ParsePassiveReply(bytes)) FUZZ_CHECK(passive->port != 0);
    if (std::optional<uint16_t> port = ParseExtendedPassiveReply(bytes)) FUZZ_CHECK(*port != 0);
    if (std::optional<std::int64_t> announced = ParseAnnouncedSize(bytes)) FUZZ_CHECK(*announced >= 0);
    return 0;
}
