// The HTML scanner and the page rewriter: a page read token by token and in
// joined pieces gives the same text and the same links; a link token holds
// its two quotes (the crawl cuts its value out between them); the tokens'
// texts joined are the page, byte for byte; a copy written of every token is
// exactly that text.
#include "FuzzInput.h"
#include "html/PageRewriter.h"

using namespace tx;

namespace {

struct Scanned {
    std::string text;                                   // every token's text, joined
    std::vector<std::pair<HtmlTokenKind, std::string>> marks;  // the tokens other than Text
};

void CheckToken(HtmlTokenKind kind, std::string_view text) {
    FUZZ_CHECK(!text.empty());
    switch (kind) {
        case HtmlTokenKind::Src:
        case HtmlTokenKind::Href:
        case HtmlTokenKind::Background:
        case HtmlTokenKind::Srcset:
        case HtmlTokenKind::Style: {
            size_t q1 = text.find('"');
            FUZZ_CHECK(q1 != std::string_view::npos && text.find('"', q1 + 1) == text.size() - 1);
            break;
        }
        case HtmlTokenKind::Base:
        case HtmlTokenKind::LinkElement:
        case HtmlTokenKind::StyleStart:
        case HtmlTokenKind::StyleEnd:
            FUZZ_CHECK(text.front() == '<' && text.back() == '>');
            break;
        default: break;
    }
    FUZZ_CHECK(text.size() <= HtmlScanner::kMaxHtmlToken || kind == HtmlTokenKind::Text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string content(txfuzz::AsText(data, size));
    const std::string page = txfuzz::WriteScratchFile("page.html", content);
    Scanned one, joined;
    {
        PageRewriter r;
        FUZZ_CHECK(r.OpenPage(page));
        HtmlTokenKind kind;
        std::string text;
        while (r.NextToken(kind, text)) {
            CheckToken(kind, text);
            one.text += text;
            if (kind != HtmlTokenKind::Text) one.marks.push_back({kind, text});
        }
        FUZZ_CHECK(r.ScanCompleted());
    }
    {
        PageRewriter r;
        FUZZ_CHECK(r.OpenPage(page));
        static platform::DestinationFolder folder(txfuzz::ScratchFolder());
        const std::string target = txfuzz::WriteScratchFile("page.target", "");
        FUZZ_CHECK(r.BeginRewrite(folder, "page.target"));
        HtmlTokenKind kind;
        std::string_view text;
        while (r.NextPiece(kind, text)) {
            CheckToken(kind, text);
            joined.text += text;
            if (kind != HtmlTokenKind::Text) joined.marks.push_back({kind, std::string(text)});
            r.WriteText(text);
        }
        RewriteOutcome outcome = r.FinishRewrite();
        FUZZ_CHECK(outcome == RewriteOutcome::Replaced || outcome == RewriteOutcome::Unchanged);
        FILE* f = std::fopen(target.c_str(), "rb");
        FUZZ_CHECK(f != nullptr);
        std::string written;
        char block[4096];
        for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) written.append(block, n);
        std::fclose(f);
        FUZZ_CHECK(written == joined.text);
    }
    FUZZ_CHECK(one.text == content);
    FUZZ_CHECK(one.text == joined.text);
    FUZZ_CHECK(one.marks == joined.marks);
    return 0;
}
