#pragma once
// The scan of a stored page or stylesheet for the links the crawl may
// follow, made where the page was received (it reads the file, decides
// nothing): the links in the order they stand, and what the job log says
// of the scan. The crawl decides each link afterwards (LinkPlan) and
// writes the lines between "Parsing" and "Finished parsing".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "html/PageRewriter.h"
#include "mirror/LinkPlan.h"
#include "platform/FileSink.h"

namespace tx {

// The longest link the crawl follows, as written in its page (servers
// refuse request lines much longer). A longer one is named in the job log
// and written back as it stands.
constexpr size_t kMaxLinkLength = 8192;

// A stylesheet larger than this is stored but not read for its references.
constexpr int64_t kMaxStylesheetBytes = 16 * 1024 * 1024;

struct PageScan {
    // One link met, its text at [begin, begin + length) of texts.
    struct Link {
        uint32_t begin = 0, length = 0;
        bool everyLevel = false;  // fetched at every level (images, stylesheets, what they need)
        LinkSyntax syntax = LinkSyntax::Attribute;
    };

    bool read = false;           // false: the file could not be opened (or read, for a stylesheet)
    std::string texts;           // the links' texts, one after the other
    std::vector<Link> links;     // in the order they stand, each at most kMaxLinkLength long
    std::vector<std::string> logLines;  // job-log lines: links not followed for their length
    std::string unreadRest;      // why the page was not read to its end; empty when it was

    std::string_view Text(const Link& link) const { return std::string_view(texts).substr(link.begin, link.length); }
};

// Scans an open page. withPageLinks: its links that are followed only above
// the last level (HREF) are taken too; those followed at every level always are.
PageScan ScanPage(PageRewriter& page, bool withPageLinks);
// Scans a stylesheet's text (all its references are followed at every level).
PageScan ScanStylesheet(std::string_view css);

// The whole file, when it can be read and is at most maxBytes long.
std::optional<std::string> ReadWholeFile(platform::File& file, int64_t maxBytes);

// The job-log line for a link the crawl does not follow for its length;
// shown is the link as the line names it.
std::string LongLinkLine(std::string_view shown, std::string_view length);

// True for a value that names no file to fetch (data: and script URLs),
// which may run long without anything being lost.
bool NamesNoFile(std::string_view value);

}  // namespace tx
