/*
 * Builds a PageScan by running the same walks that rewrite pages and stylesheets, with an action
 * that records each link and returns an empty string. That empty string is discarded. Links go one
 * after another into a single texts buffer with their offsets, and over-long links become job-log
 * lines instead. ScanPage also logs values the scanner cut for length and records why a page was
 * not read to its end.
 */
#include "mirror/PageScan.h"

#include "common/Strings.h"
#include "mirror/PageLinks.h"

namespace tx {
namespace {

// Takes the link into the scan, or the line that says why it is not followed.
void Take(PageScan& scan, std::string_view link, bool everyLevel, LinkSyntax syntax) {
    // A link over the limit is not taken. data: and javascript: values are dropped without a log
    // line; any other gets a line showing it cut to 120 characters, with its full length.
    if (link.size() > kMaxLinkLength) {
        if (!NamesNoFile(link))
            scan.logLines.push_back(LongLinkLine(CutMiddle(link, 120), IntToText(static_cast<int64_t>(link.size()))));
        return;
    }
    // begin is the size of texts before the append, so Text() returns exactly this link.
    scan.links.push_back({static_cast<uint32_t>(scan.texts.size()), static_cast<uint32_t>(link.size()), everyLevel, syntax});
    scan.texts += link;
}

}  // namespace

std::string LongLinkLine(std::string_view shown, std::string_view length) {
    return "Link of " + std::string(length) + " characters not followed (at most " + IntToText(kMaxLinkLength) +
           " are): " + std::string(shown);
}

bool NamesNoFile(std::string_view value) {
    // Eleven characters hold "JAVASCRIPT:", the longest scheme tested; upper-casing makes the test
    // ignore case.
    std::string scheme = UpperCase(value.substr(0, 11));
    return StartsWith(scheme, "DATA:") || StartsWith(scheme, "JAVASCRIPT:");
}

std::optional<std::string> ReadWholeFile(platform::File& file, int64_t maxBytes) {
    std::string content, block(64 * 1024, '\0');
    // Reads 64 KiB blocks until Read returns 0. The file is given up as soon as content passes
    // maxBytes, so at most one block beyond the limit is held.
    for (size_t n; (n = file.Read(block.data(), block.size())) > 0;) {
        content.append(block.data(), n);
        if (static_cast<int64_t>(content.size()) > maxBytes) return std::nullopt;
    }
    return content;
}

PageScan ScanPage(PageRewriter& page, bool withPageLinks) {
    PageScan scan;
    scan.read = true;
    WalkPage(
        page,
        [&](std::string_view link, bool everyLevel, LinkSyntax syntax) {
            // Links followed only above the last level are kept only when withPageLinks is set;
            // everyLevel links are always kept.
            if (everyLevel || withPageLinks) Take(scan, link, everyLevel, syntax);
            return std::string();
        },
        [](std::string_view) {});
    // Values too long for the scanner came through as text, as they stand.
    for (const std::string& start : page.CutMatchStarts()) {
        // The text after the first quote is what would be the value; without a quote, the whole
        // start is tested.
        size_t quote = start.find('"');
        if (!NamesNoFile(quote == std::string::npos ? start : start.substr(quote + 1)))
            scan.logLines.push_back(
                LongLinkLine(CutTo(start, 117) + "...", "more than " + IntToText(HtmlScanner::kMaxHtmlToken)));
    }
    // unreadRest stays empty when the scanner reached the page's end.
    if (!page.ScanCompleted()) scan.unreadRest = std::string(ScannerFaultText(page.Fault()));
    return scan;
}

PageScan ScanStylesheet(std::string_view css) {
    PageScan scan;
    scan.read = true;
    (void)MapStylesheet(css, [&](std::string_view link, bool everyLevel, LinkSyntax syntax) {
        Take(scan, link, everyLevel, syntax);
        return std::string();
    });
    return scan;
}

}  // namespace tx
