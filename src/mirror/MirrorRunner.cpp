#include "mirror/MirrorRunner.h"

#include <algorithm>
#include <vector>

#include "report/Reporter.h"
#include "common/Crc32.h"
#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "html/PageRewriter.h"
#include "http/HttpProgressClient.h"

namespace tx {
namespace {

// What one assignment's crawl carries from page to page.
struct Crawl {
    const JobSettings& settings;
    Reporter& reporter;
    VisitedSet& visited;
    // The location of the assignment (level 1); links never store above it.
    std::string root;
    // The files of the pages being parsed up the crawl, in the form of
    // LocalKey. Fetching one of them again would replace a page while it is
    // suspended half-read; a link to it is taken as already fetched.
    std::vector<std::string> pagesInProgress;
};

// A local path with "\" and "/" alike, "." and ".." segments resolved and
// letters upper-cased: two names of one file give one key.
std::string LocalKey(const std::string& path) {
    std::vector<std::string> segs;
    std::string rest = UpperCase(path);
    ReplaceChars(rest, "/", '\\');
    bool absolute = StartsWith(rest, "\\");
    while (!rest.empty()) {
        std::string seg = SplitAt(rest, '\\');
        if (seg.empty() || seg == ".") continue;
        if (seg == ".." && !segs.empty() && segs.back() != "..") segs.pop_back();
        else segs.push_back(seg);
    }
    std::string key = absolute ? "\\" : "";
    for (size_t i = 0; i < segs.size(); ++i) key += (i ? "\\" : "") + segs[i];
    return key;
}

// True when the link would be stored as one of the pages being parsed.
bool PageInProgress(const Crawl& crawl, const std::string& childLocation, const std::string& link) {
    std::string file = AfterLast(link, '/', 1);
    file = HttpClient::DecodeName(file.substr(0, file.find_first_of("?#")));
    if (file.empty()) return false;
    std::string key = LocalKey(childLocation + file);
    return std::find(crawl.pagesInProgress.begin(), crawl.pagesInProgress.end(), key) != crawl.pagesInProgress.end();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return !prefix.empty() && StartsWith(UpperCase(text), UpperCase(prefix));
}

// True when the folder, below the assignment's location, climbs above it
// through ".." segments, or (for an empty location, the current directory)
// would name a root or a drive of its own.
bool ClimbsAboveRoot(const std::string& root, const std::string& location) {
    if (!StartsWith(location, root)) return true;
    int depth = 0;
    std::string rest = location.substr(root.size());
    if (root.empty() && (StartsWith(rest, "\\") || StartsWith(rest, "/") || (rest.size() >= 2 && rest[1] == ':')))
        return true;
    while (!rest.empty()) {
        std::string seg = SplitAt(rest, '\\');
        if (seg == "..") {
            if (--depth < 0) return true;
        } else if (!seg.empty() && seg != ".") {
            ++depth;
        }
    }
    return false;
}

// The folders of a link's path, decoded as its file name is.
std::string DecodeFolders(std::string folders) {
    std::string out;
    while (!folders.empty()) {
        std::string seg = SplitAt(folders, '\\');
        out += HttpClient::DecodeName(seg);
        if (!folders.empty()) out += '\\';
    }
    return out;
}

struct PageContext {
    Crawl& crawl;
    const HttpAssignment& record;
    uint8_t level;
    HttpProgressClient& client;
    PageRewriter& page;
};

bool FetchPage(Crawl& crawl, HttpAssignment& record, uint8_t level);

void ProcessLink(PageContext& ctx, HtmlTokenKind kind, const std::string& text) {
    const HttpAssignment& rec = ctx.record;
    size_t q1 = text.find('"');
    size_t q2 = text.find('"', q1 + 1);
    std::string prefix = text.substr(0, q1 + 1);
    std::string link = text.substr(q1 + 1, q2 - q1 - 1);
    std::string suffix = text.substr(q2);
    bool anchor = StartsWith(link, "#");
    HttpAssignment child = rec;
    std::string childLocation = rec.Location;
    link = link.substr(0, link.find('?'));

    const std::string& urlPrefix = ctx.client.UrlPrefix;
    const std::string& urlDir = ctx.client.UrlDir;
    if (StartsWithNoCase(link, urlPrefix)) {
        link.erase(0, urlPrefix.size());
        if (StartsWithNoCase(link, urlDir)) link.erase(0, urlDir.size());
    } else if (StartsWithNoCase(link, urlDir)) {
        link.erase(0, urlDir.size());
    } else if (StartsWithNoCase(link, "HTTP://")) {
        std::string host = link.substr(7);
        host = host.substr(0, host.find('/'));
        childLocation = rec.Location + HexLong(static_cast<uint32_t>(Crc32OfString(UpperCase(host)))) + "\\";
    }
    std::string up = UpperCase(link);
    if (!Contains(up, "HTTP://") && !Contains(up, "MAILTO:") && !Contains(up, "FTP://")) {
        std::string w = link;
        ReplaceChars(w, "/", '\\');
        if (Contains(w, "\\")) {
            if (!childLocation.empty() && childLocation.back() != '\\') childLocation += '\\';
            w = w.substr(0, w.find_last_of('\\'));
            size_t lead = w.find_first_not_of('\\');  // "//host/x" must not name a root folder
            w.erase(0, lead == std::string::npos ? w.size() : lead);
            childLocation += DecodeFolders(w);
            if (!childLocation.empty() && childLocation.back() != '\\') childLocation += '\\';
        }
        link = StartsWith(link, "/") ? urlPrefix + link : urlPrefix + urlDir + link;
        up = UpperCase(link);
    }
    bool fits = link.size() <= kFieldWidth && childLocation.size() <= kFieldWidth;
    child.Url = CutTo(link, kFieldWidth);
    child.Location = CutTo(childLocation, kFieldWidth);
    bool follow = !EndsWith(link, "/") && !Contains(up, "MAILTO:") && !Contains(up, "FTP://") && !anchor && fits &&
                  !ClimbsAboveRoot(ctx.crawl.root, childLocation) && ctx.level < 255;
    bool visitedBefore = ctx.crawl.visited.Contains(up) || (follow && PageInProgress(ctx.crawl, childLocation, link));
    bool downloaded = false;
    if (follow && !visitedBefore && (ctx.level < rec.Level || kind == HtmlTokenKind::Src) && ForceDirectory(child.Location)) {
        ctx.page.Suspend();
        downloaded = FetchPage(ctx.crawl, child, static_cast<uint8_t>(ctx.level + 1));
        ctx.page.Resume();
    }
    if (!rec.Translate) return;
    if (follow && (visitedBefore || downloaded)) {
        (void)ctx.crawl.visited.Add(up);
        std::string d = child.Location;
        if (StartsWith(d, rec.Location)) d.erase(0, rec.Location.size());
        ReplaceChars(d, "\\", '/');
        if (StartsWith(d, "/")) d.erase(0, 1);
        ctx.page.WriteText(prefix + d + AfterLast(child.Url, '/', 1) + suffix);
    } else {
        ctx.page.WriteText(prefix + link + suffix);
    }
}

// Fetches record's URL at the given link level and, for an HTML page,
// follows its links. Writes the stored URL and location back into record.
bool FetchPage(Crawl& crawl, HttpAssignment& record, uint8_t level) {
    Reporter& reporter = crawl.reporter;
    bool result = false;
    if (!ForceDirectory(record.Location)) {
        reporter.ShowLine("Unable to create location directory " + record.Location);
        return false;
    }
    if (level == 1 && !record.IfMod) ClearDirectory(record.Location);

    HttpProgressClient client(reporter, crawl.settings.DebugLog);
    std::string patterns = record.Exclude;
    while (!patterns.empty())
        if (!client.ExcludeList.Add(SplitAt(patterns, ';'))) break;
    if (!crawl.settings.Proxy.empty()) client.Proxy = crawl.settings.Proxy;

    HttpHeader header;
    uint8_t r = client.Get(record.Url, record.Location, kFieldWidth, record.Port, record.ShortNames, record.IfMod,
                           header);
    if (r == 1) reporter.ShowLine("Unable to complete download of " + record.Url);
    if (r == 0) {
        result = true;
        record.Url = CutTo(client.UrlPrefix + client.UrlDir + header.LocalName, kFieldWidth);
        if (Contains(header.ContentType, "HTML")) {
            std::string pageName = record.Location + header.LocalName;
            PageRewriter page;
            if (!page.OpenPage(pageName)) {
                reporter.ShowLine("Unable to find/open " + pageName);
            } else {
                reporter.ShowAndLog("Parsing " + pageName);
                if (record.Translate) page.BeginRewrite(pageName + "~copy", pageName);
                crawl.pagesInProgress.push_back(LocalKey(pageName));
                PageContext ctx{crawl, record, level, client, page};
                HtmlTokenKind kind = HtmlTokenKind::End;
                std::string text;
                while (page.NextToken(kind, text)) {
                    if (kind == HtmlTokenKind::Src || kind == HtmlTokenKind::Href) ProcessLink(ctx, kind, text);
                    else if (kind != HtmlTokenKind::Base && record.Translate) page.WriteText(text);
                }
                crawl.pagesInProgress.pop_back();
                if (record.Translate) (void)page.FinishRewrite();
                page.ClosePage();
                reporter.ShowAndLog("Finished parsing " + pageName);
            }
        }
    }
    client.ReportInterruption();
    return result;
}

}  // namespace

bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited) {
    reporter.SetStatusLine("Processing task " + assignment.Name, 1);
    reporter.SetStatusLine("Process " + IntToText(assignment.Level) + " level(s)", 2);
    reporter.SetStatusLine("Store files in " + assignment.Location, 3);
    Crawl crawl{settings, reporter, visited, assignment.Location, {}};
    HttpAssignment start = assignment;
    return FetchPage(crawl, start, 1);
}

}  // namespace tx
