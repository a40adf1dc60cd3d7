#pragma once
// A stored HTML page as a stream of tokens for the crawler, and the
// rewritten copy that replaces the page at the end. The page and its copy
// can be closed while the crawler descends into linked pages and reopened
// where they left off, so open files do not grow with the crawl's depth.
#include <cstdint>
#include <string>
#include <string_view>

#include "html/HtmlScanner.h"
#include "platform/FileSystem.h"

namespace tx {

class PageRewriter {
public:
    void Init();
    void Done();
    [[nodiscard]] bool OpenPage(std::string_view fileName);
    bool ClosePage();  // true when the page file closed without error
    // False at the end of the page (or once the page could not be reopened).
    bool NextToken(HtmlTokenKind& kind, std::string& text, size_t maxLen = 255);
    // Creates the copy beside the page: dir + the page's name up to its
    // first "." + ".tmp" (then .tm0-.tm9, .tma-.tmz while taken). False
    // when all 37 names are taken or the copy cannot be created: the page
    // is then scanned but not rewritten.
    bool BeginRewrite(std::string_view dir);
    void WriteText(std::string_view text);  // appended and flushed at once
    // The copy takes the page's place in one rename and keeps the page's
    // date and time. A page that cannot be replaced (read-only) stays as it
    // was and the copy stays under its temporary name.
    void FinishRewrite();
    void Suspend();  // closes both files, keeping the scanner's state
    // Reopens both files where they were. A page that can no longer be
    // opened ends the page's tokens; its unfinished copy is removed.
    void Resume();

    bool Rewriting() const { return rewriting_; }
    const std::string& CopyName() const { return copyName_; }

private:
    HtmlScanner scanner_;
    platform::File copy_;
    std::string pageName_, copyName_;
    int64_t savedPosition_ = 0;
    bool rewriting_ = false;
    bool lost_ = false;
};

}  // namespace tx
