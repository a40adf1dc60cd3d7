#pragma once
// A stored HTML page as a stream of tokens for the crawler, and the
// rewritten copy that the crawler's texts make of it, written through a
// platform::FileSink below the folder the run writes into. The copy takes
// its target's place only when the page was scanned to its end and every
// write succeeded; otherwise the target stays as it was and the copy is removed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "html/HtmlScanner.h"
#include "platform/DestinationFolder.h"
#include "platform/FileSink.h"
#include "platform/FileSystem.h"

namespace tx {

// How a rewrite ended.
enum class RewriteOutcome : uint8_t {
    Replaced,        // the copy took the target's place, with the page's date and time
    Unchanged,       // the target already held exactly the copy's bytes: left untouched
    NotRewriting,    // no copy was open (BeginRewrite failed or was never called)
    ScanIncomplete,  // the page was not scanned to its end (a fault, a lost page): target kept
    WriteFailed,     // writing the copy failed (a full disk): target kept
    ReplaceFailed,   // the target could not be replaced (read-only, a folder): target kept
};

// The outcome as a short English phrase, for the job log.
std::string_view RewriteOutcomeText(RewriteOutcome outcome);

class PageRewriter {
public:
    PageRewriter() = default;
    ~PageRewriter();  // closes the page; an unfinished copy is removed
    PageRewriter(const PageRewriter&) = delete;
    PageRewriter& operator=(const PageRewriter&) = delete;

    [[nodiscard]] bool OpenPage(std::string_view fileName);
    // Opens what a sink has received so far (a page not yet in its place),
    // to be scanned; a copy rewritten from it gets no date of the page's.
    [[nodiscard]] bool OpenPage(platform::FileSink& sink);
    bool ClosePage();  // true when the page file closed without error
    // False at the end of the page or after a fault of the scanner.
    bool NextToken(HtmlTokenKind& kind, std::string& text);
    // As NextToken, but Text characters next to each other come joined (see
    // HtmlScanner::LexJoined): the same text in fewer tokens. `text` is
    // valid until the next call.
    bool NextPiece(HtmlTokenKind& kind, std::string_view& text);
    // True once NextToken or NextPiece has returned false because the whole
    // page file was read.
    bool ScanCompleted() const { return completed_; }
    // The scanner's fault when the scan ended early; None otherwise.
    ScannerFault Fault() const { return scanner_.Fault(); }
    // Attributes and elements too long for a token, passed through as text
    // (see ScannerEngine::CutMatches): how many, and how the first began.
    size_t CutMatches() const { return scanner_.CutMatches(); }
    const std::vector<std::string>& CutMatchStarts() const { return scanner_.CutMatchStarts(); }

    // Begins the copy that is to take the place of targetName below folder
    // (which must outlive the rewrite). False when it cannot be begun (its
    // folder cannot be made, say): the page is then scanned but not
    // rewritten, and RewriteProblem says why.
    bool BeginRewrite(platform::DestinationFolder& folder, std::string_view targetName);
    const std::string& RewriteProblem() const { return copy_.Problem(); }
    // The copy's last failure (a full disk when it could not be written);
    // success when there was none.
    platform::FileError RewriteError() const { return copy_.Error(); }
    // Appends the text to the copy. Writes are gathered in a large buffer.
    void WriteText(std::string_view text);
    // Ends the copy: see RewriteOutcome. The page file stays open for ClosePage.
    RewriteOutcome FinishRewrite();

private:
    // Notes whether the scan that just ended read the whole page file.
    void EndScan();
    bool FlushCopy();
    void DropCopy();
    RewriteOutcome EndCopy();  // FinishRewrite's decision; the copy file is still open

    // True when the target holds exactly what went to the copy's file.
    bool TargetHoldsTheCopy();

    static constexpr size_t kCopyBuffer = 64 * 1024;
    HtmlScanner scanner_;
    platform::FileSink copy_;
    platform::DestinationFolder* folder_ = nullptr;
    std::string pageName_, targetName_;
    std::string pending_;  // written text not yet in the copy file
    int64_t pageSize_ = 0;
    bool rewriting_ = false;
    bool writeFailed_ = false;
    bool copyWritten_ = false;  // some of the copy has gone to its file (else it is all in pending_)
    bool completed_ = false;
};

}  // namespace tx
