#include "html/PageRewriter.h"

#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "html/TextPieces.h"

namespace tx {

void PageRewriter::Init() {
    rewriting_ = false;
    lost_ = false;
    savedPosition_ = 0;
    scanner_.Init();
}

void PageRewriter::Done() {
    scanner_.Input.Close();
    copy_.Close();
}

bool PageRewriter::OpenPage(std::string_view fileName) {
    pageName_ = CutTo(fileName);
    lost_ = false;
    return scanner_.Input.OpenRead(pageName_) == 0;
}

bool PageRewriter::ClosePage() { return scanner_.Input.Close() == 0; }

bool PageRewriter::NextToken(HtmlTokenKind& kind, std::string& text, size_t maxLen) {
    if (lost_) return false;
    HtmlTokenKind v = scanner_.Lex();
    if (v == HtmlTokenKind::End) return false;
    kind = v;
    text = CutTo(scanner_.TokenText, maxLen);
    return true;
}

bool PageRewriter::BeginRewrite(std::string_view dir) {
    rewriting_ = false;
    std::string base = pageName_.substr(pageName_.find_last_of("\\/") == std::string::npos
                                            ? 0
                                            : pageName_.find_last_of("\\/") + 1);
    base = base.substr(0, base.find('.')) + ".tmp";
    std::string candidate = CutTo(std::string(dir) + base);
    const std::string lastChars = "p0123456789abcdefghijklmnopqrstuvwxyz";
    bool found = false;
    for (char c : lastChars) {
        candidate.back() = c;
        if (!FileExists(candidate) && !(GetFileAttr(candidate) & platform::faDirectory)) {
            found = true;
            break;
        }
    }
    if (!found) return false;
    copyName_ = candidate;
    rewriting_ = copy_.Create(copyName_) == 0;
    return rewriting_;
}

void PageRewriter::WriteText(std::string_view text) {
    if (!rewriting_) return;
    if (!copy_.Write(text) || !copy_.Flush()) {
        // A copy that lost text must never replace the page.
        copy_.Close();
        (void)EraseFile(copyName_);
        rewriting_ = false;
    }
}

void PageRewriter::FinishRewrite() {
    if (!rewriting_) return;
    rewriting_ = false;
    scanner_.Input.Close();
    bool copyOk = copy_.Close() == 0;
    if (!copyOk) {
        (void)EraseFile(copyName_);
    } else if (FileExists(pageName_)) {
        uint32_t date = GetFileDate(pageName_);
        if (date != 0) (void)SetFileDate(copyName_, date);
        (void)platform::ReplaceFile(copyName_, pageName_);
    }
    // The page stays open for ClosePage; whatever was read stays read.
    (void)scanner_.Input.OpenRead(pageName_);
    SetTextPos(scanner_.Input, 0);
}

void PageRewriter::Suspend() {
    savedPosition_ = GetTextPos(scanner_.Input);
    scanner_.Input.Close();
    if (rewriting_) copy_.Close();
}

void PageRewriter::Resume() {
    if (scanner_.Input.OpenRead(pageName_) != 0) {
        lost_ = true;
        if (rewriting_) {
            (void)EraseFile(copyName_);
            rewriting_ = false;
        }
        return;
    }
    SetTextPos(scanner_.Input, savedPosition_);
    if (rewriting_ && copy_.OpenAppend(copyName_) != 0) {
        rewriting_ = false;
        (void)EraseFile(copyName_);
    }
}

}  // namespace tx
