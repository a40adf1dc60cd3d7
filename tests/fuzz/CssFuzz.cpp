// The stylesheet scanner and the srcset list: the tokens of a stylesheet
// joined give it back, each reference's URL lies inside its token; the
// image candidates of a srcset value lie inside it, in order, apart, and
// hold no blank.
#include "FuzzInput.h"
#include "html/CssScanner.h"
#include "html/SrcsetList.h"

using namespace tx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text = txfuzz::AsText(data, size);

    CssScanner scanner(text);
    std::string joined;
    size_t tokens = 0;
    for (CssToken t = scanner.Next(); t.kind != CssTokenKind::End; t = scanner.Next()) {
        FUZZ_CHECK(++tokens <= text.size());  // every token takes at least one byte
        FUZZ_CHECK(!t.text.empty());
        FUZZ_CHECK(t.text.data() == text.data() + joined.size());
        if (t.kind != CssTokenKind::Text) {
            FUZZ_CHECK(t.valueBegin + t.valueLength <= t.text.size());
            FUZZ_CHECK(std::string(t.BeforeValue()) + std::string(t.Value()) + std::string(t.AfterValue()) == t.text);
        }
        joined += t.text;
    }
    FUZZ_CHECK(joined == text);
    FUZZ_CHECK(scanner.Next().kind == CssTokenKind::End);

    size_t after = 0;
    for (const SrcsetCandidate& c : SrcsetCandidates(text)) {
        FUZZ_CHECK(c.urlBegin >= after && c.urlLength > 0 && c.urlBegin + c.urlLength <= text.size());
        std::string_view url = text.substr(c.urlBegin, c.urlLength);
        FUZZ_CHECK(url.find_first_of(" \t\n\r\f") == std::string_view::npos);
        after = c.urlBegin + c.urlLength;
    }
    return 0;
}
