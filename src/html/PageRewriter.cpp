#include "html/PageRewriter.h"

#include <algorithm>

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

PageRewriter::~PageRewriter() { scanner_.Input.Close(); }

bool PageRewriter::OpenPage(std::string_view fileName) {
    pageName_ = std::string(fileName);
    completed_ = false;
    scanner_.Reset();
    if (scanner_.Input.OpenRead(pageName_).Failed()) return false;
    pageSize_ = scanner_.Input.OpenedSize();
    return true;
}

bool PageRewriter::OpenPage(platform::FileSink& sink) {
    pageName_.clear();
    completed_ = false;
    scanner_.Reset();
    if (sink.ReadBack(scanner_.Input).Failed()) return false;
    pageSize_ = scanner_.Input.OpenedSize();
    return true;
}

bool PageRewriter::ClosePage() { return scanner_.Input.Close().Ok(); }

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

bool PageRewriter::BeginRewrite(platform::DestinationFolder& folder, std::string_view targetName) {
    if (rewriting_) DropCopy();
    folder_ = &folder;
    targetName_ = std::string(targetName);
    pending_.clear();
    writeFailed_ = false;
    copyWritten_ = false;
    rewriting_ = copy_.Begin(folder, targetName_);
    return rewriting_;
}

bool PageRewriter::FlushCopy() {
    if (!pending_.empty() && !writeFailed_) {
        copyWritten_ = true;
        if (!copy_.Write(pending_)) writeFailed_ = true;
    }
    pending_.clear();
    return !writeFailed_;
}

void PageRewriter::DropCopy() {
    copy_.Abort();
    rewriting_ = false;
    pending_.clear();
}

void PageRewriter::WriteText(std::string_view text) {
    if (!rewriting_ || writeFailed_) return;
    pending_.append(text);
    if (pending_.size() >= kCopyBuffer) (void)FlushCopy();
}

namespace {

// True when the two open files hold the same bytes.
bool FilesHoldTheSame(platform::File& a, platform::File& b) {
    // Files of other sizes differ: nothing need be read.
    if (a.OpenedSize() != b.OpenedSize()) return false;
    const size_t block = static_cast<size_t>(std::clamp<int64_t>(a.OpenedSize() + 1, 1, 64 * 1024));
    std::string x(block, '\0'), y(block, '\0');
    for (;;) {
        size_t n = a.Read(x.data(), x.size());
        size_t m = b.Read(y.data(), y.size());
        if (n != m || x.compare(0, n, y, 0, m) != 0) return false;
        if (n == 0) return true;
    }
}

// True when the file holds exactly these bytes.
bool FileHoldsText(platform::File& f, std::string_view text) {
    if (f.OpenedSize() != static_cast<int64_t>(text.size())) return false;
    std::string held(text.size() + 1, '\0');  // one byte more: a file that grew since is seen
    held.resize(f.Read(held.data(), held.size()));
    return held == text;
}

}  // namespace

bool PageRewriter::TargetHoldsTheCopy() {
    platform::File target, copy;
    return folder_->OpenRead(targetName_, target).Ok() && copy_.ReadBack(copy).Ok() &&
           FilesHoldTheSame(target, copy);
}

RewriteOutcome PageRewriter::FinishRewrite() {
    if (!rewriting_) return RewriteOutcome::NotRewriting;
    rewriting_ = false;
    RewriteOutcome outcome = EndCopy();
    copy_.Abort();  // a copy not put in place leaves nothing
    pending_.clear();
    return outcome;
}

RewriteOutcome PageRewriter::EndCopy() {
    if (!completed_) return RewriteOutcome::ScanIncomplete;
    // A target that is not there needs neither a comparison nor a check.
    const std::optional<platform::EntryStatus> target = folder_->Status(targetName_);
    // A copy still wholly in memory is compared from there: an unchanged page writes and reads no copy.
    if (target && !copyWritten_ && !writeFailed_) {
        platform::File held;
        if (folder_->OpenRead(targetName_, held).Ok() && FileHoldsText(held, pending_))
            return RewriteOutcome::Unchanged;
    }
    const bool inMemory = !copyWritten_;
    if (!FlushCopy() || !copy_.Flush()) return RewriteOutcome::WriteFailed;
    if (target && !inMemory && TargetHoldsTheCopy()) return RewriteOutcome::Unchanged;
    // A folder, a read-only file or a link to nothing keeps its place.
    if (target && (!(target->attr & platform::faArchive) || (target->attr & platform::faReadOnly)))
        return RewriteOutcome::ReplaceFailed;
    // The copy's date is set on the open file, without another look-up of its name.
    uint32_t date = pageName_.empty() ? 0 : GetFileDate(pageName_);
    if (date != 0) (void)SetFileDate(copy_, date);
    return copy_.Commit().Ok() ? RewriteOutcome::Replaced : RewriteOutcome::ReplaceFailed;
}

}  // namespace tx
