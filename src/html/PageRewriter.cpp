#include "html/PageRewriter.h"

#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "html/TextPieces.h"

namespace tx {

std::string_view RewriteOutcomeText(RewriteOutcome outcome) {
    switch (outcome) {
        case RewriteOutcome::Replaced: return "rewritten";
        case RewriteOutcome::Unchanged: return "unchanged";
        case RewriteOutcome::NotRewriting: return "no copy could be created";
        case RewriteOutcome::ScanIncomplete: return "the page could not be read to its end";
        case RewriteOutcome::WriteFailed: return "the rewritten copy could not be written";
        case RewriteOutcome::ReplaceFailed: return "the page could not be replaced";
    }
    return "unknown";
}

PageRewriter::~PageRewriter() {
    scanner_.Input.Close();
    if (rewriting_) DropCopy();
}

bool PageRewriter::OpenPage(std::string_view fileName) {
    pageName_ = std::string(fileName);
    completed_ = false;
    scanner_.Reset();
    if (scanner_.Input.OpenRead(pageName_) != 0) return false;
    pageSize_ = GetFileSize(pageName_);
    return true;
}

bool PageRewriter::ClosePage() { return scanner_.Input.Close() == 0; }

void PageRewriter::EndScan() {
    // The end of the input counts only when every byte of the file was read.
    completed_ = scanner_.Fault() == ScannerFault::None && GetTextPos(scanner_.Input) == pageSize_;
}

bool PageRewriter::NextToken(HtmlTokenKind& kind, std::string& text) {
    HtmlTokenKind v = scanner_.Lex();
    if (v == HtmlTokenKind::End) {
        EndScan();
        return false;
    }
    kind = v;
    text = scanner_.TokenText;
    return true;
}

bool PageRewriter::NextPiece(HtmlTokenKind& kind, std::string_view& text) {
    HtmlTokenKind v = scanner_.LexJoined(text);
    if (v == HtmlTokenKind::End) {
        EndScan();
        return false;
    }
    kind = v;
    return true;
}

bool PageRewriter::BeginRewrite(std::string_view copyName, std::string_view targetName) {
    if (rewriting_) DropCopy();
    copyName_ = std::string(copyName);
    targetName_ = std::string(targetName);
    pending_.clear();
    writeFailed_ = false;
    rewriting_ = copy_.CreateNew(copyName_) == 0;
    return rewriting_;
}

bool PageRewriter::FlushCopy() {
    if (!pending_.empty() && !writeFailed_) {
        if (!copy_.IsOpen() || !copy_.Write(pending_)) writeFailed_ = true;
    }
    pending_.clear();
    return !writeFailed_;
}

void PageRewriter::DropCopy() {
    copy_.Close();
    (void)platform::EraseFile(copyName_);
    rewriting_ = false;
    pending_.clear();
}

void PageRewriter::WriteText(std::string_view text) {
    if (!rewriting_ || writeFailed_) return;
    pending_.append(text);
    if (pending_.size() >= kCopyBuffer) (void)FlushCopy();
}

namespace {
// True when the file holds exactly these bytes.
bool FileHolds(const std::string& name, const std::string& other) {
    platform::File a, b;
    if (a.OpenRead(name) != 0 || b.OpenRead(other) != 0) return false;
    std::string x(64 * 1024, '\0'), y(64 * 1024, '\0');
    for (;;) {
        size_t n = a.Read(x.data(), x.size());
        size_t m = b.Read(y.data(), y.size());
        if (n != m || x.compare(0, n, y, 0, m) != 0) return false;
        if (n == 0) return true;
    }
}
}  // namespace

RewriteOutcome PageRewriter::FinishRewrite() {
    if (!rewriting_) return RewriteOutcome::NotRewriting;
    bool written = FlushCopy();
    written = copy_.Close() == 0 && written;
    rewriting_ = false;
    RewriteOutcome outcome;
    if (!completed_) {
        outcome = RewriteOutcome::ScanIncomplete;
    } else if (!written) {
        outcome = RewriteOutcome::WriteFailed;
    } else if (FileHolds(targetName_, copyName_)) {
        outcome = RewriteOutcome::Unchanged;
    } else if (GetFileAttr(targetName_) != 0 && !FileExists(targetName_)) {
        outcome = RewriteOutcome::ReplaceFailed;  // read-only, or a folder
    } else {
        uint32_t date = GetFileDate(pageName_);
        if (date != 0) (void)SetFileDate(copyName_, date);
        outcome = platform::ReplaceFile(copyName_, targetName_) == 0 ? RewriteOutcome::Replaced
                                                                     : RewriteOutcome::ReplaceFailed;
    }
    if (outcome != RewriteOutcome::Replaced) (void)platform::EraseFile(copyName_);
    return outcome;
}

}  // namespace tx
