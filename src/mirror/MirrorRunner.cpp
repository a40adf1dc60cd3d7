#include "mirror/MirrorRunner.h"

#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "html/PageRewriter.h"
#include "http/HttpProgressClient.h"
#include "mirror/LinkPlan.h"

namespace tx {
namespace {

// A URL waiting for its fetch, with the link level it was first met at.
struct QueuedUrl {
    UrlPlace place;
    int level = 1;
};

// A stored HTML page, for the rewrite once every link's outcome is known.
struct StoredPage {
    std::string url;          // the URL it came from, after redirects: the base of its links
    std::string pageFile;     // the file a browser opens
    std::string scannedFile;  // the page as the server sent it
};

// The crawl of one assignment: breadth-first, so every page is fetched once
// and parsed at the shallowest level it is reachable at, whatever order its
// links are met in. Pages are rewritten at the end, when it is known which
// links have their file in the mirror.
class Crawl {
public:
    Crawl(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter, VisitedSet& visited,
          const ProtectedPaths& keep)
        : assignment_(assignment),
          reporter_(reporter),
          visited_(visited),
          keep_(keep),
          scope_(CrawlScope::Of(assignment)),
          client_(reporter, settings.DebugLog) {
        std::string patterns = assignment.Exclude;
        while (!patterns.empty())
            if (!client_.ExcludeList.Add(SplitAt(patterns, ';'))) break;
        if (!settings.Proxy.empty()) client_.Proxy = settings.Proxy;
    }

    bool Run() {
        std::optional<UrlPlace> start = PlaceUrl(scope_.start, scope_, record_);
        if (!start) {
            reporter_.ShowAndLog("Unable to complete download of " + assignment_.Url + ": not an http URL");
            return false;
        }
        (void)visited_.Add(VisitedKey(start->visitKey));
        queue_.push_back({*start, 1});
        bool startStored = false;
        bool first = true;
        while (!queue_.empty()) {
            QueuedUrl next = std::move(queue_.front());
            queue_.pop_front();
            bool stored = FetchAndParse(next, first);
            if (first) startStored = stored;
            first = false;
        }
        if (assignment_.Translate)
            for (const StoredPage& page : pages_) Rewrite(page);
        return startStored;
    }

private:
    // The key in the job's visited set: the same URL may be mirrored into
    // another location by another assignment.
    std::string VisitedKey(const std::string& visitKey) const { return scope_.location + "\n" + visitKey; }

    // The local file under SHORTNAMES: 8.3 names, numbered in the order the
    // crawl meets them in each folder, so a repeat run gives the same names.
    std::string ShortFile(const std::string& localFile) {
        size_t slash = localFile.rfind('/');
        std::string folder = slash == std::string::npos ? "" : localFile.substr(0, slash + 1);
        std::string name = localFile.substr(folder.size());
        std::string base = name, ext;
        size_t dot = base.find_last_of('.');
        if (dot != std::string::npos) {
            ext = base.substr(dot);
            base.erase(dot);
        }
        std::string shortName;
        if (base.size() <= 8 && ext.size() <= 4) {
            ReplaceChars(base, " ", '_');
            ReplaceChars(ext, " ", '_');
            shortName = base + ext;
        } else {
            ext = CutTo(ext, 4);
            ReplaceChars(base, " .", '_');
            shortName = base + ext;
            if (base.size() > 5) {
                std::set<std::string>& taken = shortNamesTaken_[UpperCase(folder)];
                for (int i = 0; i <= 99; ++i) {
                    shortName = base.substr(0, 5) + "~" + TwoDigits(static_cast<uint32_t>(i)) + ext;
                    if (!taken.count(UpperCase(shortName))) break;
                }
            }
        }
        shortNamesTaken_[UpperCase(folder)].insert(UpperCase(shortName));
        return folder + shortName;
    }

    // Empties the location once the start URL has answered 200, just
    // before its body is stored, so a failed run leaves the mirror as it was.
    void EmptyLocationOnce() {
        if (locationEmptied_ || assignment_.IfMod) return;
        locationEmptied_ = true;
        if (std::optional<std::string> why = WhyLocationMayNotBeEmptied(scope_.location, keep_)) {
            reporter_.LogLine(*why);
            return;
        }
        ClearDirectory(scope_.location);
    }

    // Where a body goes: the final URL's place, or nothing when another link
    // already brought it.
    std::optional<std::string> Place(const QueuedUrl& queued, const std::string& finalUrl, const HttpHeader& header,
                                     bool isStart, std::string& pageFile) {
        std::optional<UrlPlace> place = PlaceUrl(finalUrl, scope_, record_);
        if (!place) return std::nullopt;
        if (place->visitKey != queued.place.visitKey) {
            redirectedTo_[queued.place.visitKey] = place->visitKey;
            if (!visited_.Add(VisitedKey(place->visitKey)) && !queuedKeys_.count(place->visitKey)) {
                record_.placedAt[queued.place.visitKey] = place->localFile;
                return std::nullopt;  // fetched already, or being fetched: stored once
            }
            queuedKeys_.erase(place->visitKey);
            fetchedKeys_.insert(place->visitKey);
        }
        if (header.Status != 200) return std::nullopt;
        if (isStart) EmptyLocationOnce();
        std::string local = place->localFile;
        if (assignment_.ShortNames) {
            local = ShortFile(local);
            record_.placedAt[place->visitKey] = local;
        }
        if (place->visitKey != queued.place.visitKey) record_.placedAt[queued.place.visitKey] = local;
        pageFile = local;
        return local;
    }

    // Fetches one URL and, for an HTML page within the levels, queues its
    // links. True when the file is in the mirror.
    bool FetchAndParse(const QueuedUrl& queued, bool isStart) {
        const std::string& key = queued.place.visitKey;
        queuedKeys_.erase(key);
        if (fetchedKeys_.count(key)) return inMirror_.count(key) != 0;  // brought by a redirect
        fetchedKeys_.insert(key);
        std::string pageFile;
        FetchOutcome outcome = client_.Fetch(
            queued.place.requestUrl, assignment_.Port, assignment_.IfMod,
            [&](const std::string& finalUrl, const HttpHeader& header) {
                return Place(queued, finalUrl, header, isStart, pageFile);
            });
        client_.ReportInterruption();
        if (outcome.result == FetchResult::Failed)
            reporter_.ShowAndLog("Unable to complete download of " + queued.place.requestUrl);
        if (outcome.result != FetchResult::Stored && outcome.result != FetchResult::Unmodified) return false;

        std::optional<UrlPlace> final = PlaceUrl(outcome.finalUrl, scope_, record_);
        std::string finalKey = final ? final->visitKey : key;
        inMirror_.insert(key);
        inMirror_.insert(finalKey);
        if (!outcome.header.IsHtml()) return true;

        std::string pageUrl = outcome.finalUrl.empty() ? queued.place.requestUrl : outcome.finalUrl;
        if (pageFile.empty()) pageFile = outcome.localFile;
        std::string scanned = outcome.localFile;
        if (assignment_.Translate) {
            // The page as the server sent it is kept under a name no URL
            // maps to; the page itself is written from it at the end. A
            // page found current was rewritten by an earlier run: its kept
            // original is what is parsed again.
            std::string original = KeptOriginalName(outcome.localFile);
            if (outcome.result == FetchResult::Stored) {
                if (platform::ReplaceFile(outcome.localFile, original) == 0) scanned = original;
                else reporter_.ShowAndLog("Unable to keep the original of " + outcome.localFile);
            } else if (GetFileAttr(original) != 0 || CopyFile(outcome.localFile, original)) {
                scanned = original;
            }
            pages_.push_back({pageUrl, pageFile, scanned});
        }
        // Pages reached through SRC links alone are parsed one level beyond
        // LEVEL (a frame's images), and no further: frame chains end.
        if (queued.level > assignment_.Level + 1) return true;
        Parse(pageUrl, pageFile, scanned, queued.level);
        return true;
    }

    void Parse(const std::string& pageUrl, const std::string& pageFile, const std::string& scanned, int level) {
        PageRewriter page;
        if (!page.OpenPage(scanned)) {
            reporter_.ShowAndLog("Unable to find/open " + scanned);
            return;
        }
        reporter_.ShowAndLog("Parsing " + pageFile);
        HtmlTokenKind kind = HtmlTokenKind::End;
        std::string text;
        while (page.NextToken(kind, text)) {
            if (kind != HtmlTokenKind::Src && kind != HtmlTokenKind::Href) continue;
            if (kind == HtmlTokenKind::Href && level >= assignment_.Level) continue;
            LinkPlan plan = PlanLink(pageUrl, LinkValue(text), scope_, record_);
            if (!plan.Follow()) continue;
            keyPlaces_.emplace(plan.target->visitKey, *plan.target);
            if (!visited_.Add(VisitedKey(plan.target->visitKey))) continue;
            queuedKeys_.insert(plan.target->visitKey);
            queue_.push_back({*plan.target, level + 1});
        }
        if (!page.ScanCompleted())
            reporter_.ShowAndLog("Unable to read " + pageFile + " to its end: " + std::string(ScannerFaultText(page.Fault())));
        (void)page.ClosePage();
        reporter_.ShowAndLog("Finished parsing " + pageFile);
    }

    static std::string LinkValue(const std::string& token) {
        size_t q1 = token.find('"');
        size_t q2 = token.find('"', q1 + 1);
        return token.substr(q1 + 1, q2 - q1 - 1);
    }

    bool InMirror(const std::string& key) const {
        auto redirect = redirectedTo_.find(key);
        const std::string& finalKey = redirect != redirectedTo_.end() ? redirect->second : key;
        if (inMirror_.count(finalKey)) return true;
        // Fetched by an earlier assignment of the job into this location.
        if (fetchedKeys_.count(finalKey) || !visited_.Contains(VisitedKey(finalKey))) return false;
        std::optional<UrlPlace> place = PlaceUrlOfKey(finalKey);
        return place && GetFileAttr(place->localFile) != 0;
    }

    // The place of a key met in this crawl's pages.
    std::optional<UrlPlace> PlaceUrlOfKey(const std::string& key) const {
        auto known = keyPlaces_.find(key);
        if (known == keyPlaces_.end()) return std::nullopt;
        return known->second;
    }

    // Writes the page a browser opens: the kept original with every link
    // to a file of the mirror made relative, every other link absolute.
    void Rewrite(const StoredPage& stored) {
        PageRewriter page;
        if (!page.OpenPage(stored.scannedFile)) {
            reporter_.ShowAndLog("Unable to find/open " + stored.scannedFile);
            return;
        }
        std::string copyName = RewriteCopyName(stored.pageFile);
        (void)platform::EraseFile(copyName);  // left by a run that was stopped: the name is the crawl's own
        if (!page.BeginRewrite(copyName, stored.pageFile)) {
            reporter_.ShowAndLog("Unable to create " + copyName);
        }
        HtmlTokenKind kind = HtmlTokenKind::End;
        std::string text;
        while (page.NextToken(kind, text)) {
            if (kind == HtmlTokenKind::Base) continue;  // links now name local files
            if (kind != HtmlTokenKind::Src && kind != HtmlTokenKind::Href) {
                page.WriteText(text);
                continue;
            }
            size_t q1 = text.find('"');
            size_t q2 = text.find('"', q1 + 1);
            LinkPlan plan = PlanLink(stored.url, text.substr(q1 + 1, q2 - q1 - 1), scope_, record_);
            bool local = plan.Follow() && InMirror(plan.target->visitKey);
            page.WriteText(text.substr(0, q1 + 1) + (local ? plan.textInMirror : plan.textOtherwise) + text.substr(q2));
        }
        RewriteOutcome outcome = page.FinishRewrite();
        (void)page.ClosePage();
        if (outcome == RewriteOutcome::Replaced || outcome == RewriteOutcome::Unchanged) return;
        reporter_.ShowAndLog("Unable to rewrite " + stored.pageFile + ": " + std::string(RewriteOutcomeText(outcome)));
        // A browser still finds the page as the server sent it.
        if (GetFileAttr(stored.pageFile) == 0 && !CopyFile(stored.scannedFile, stored.pageFile))
            reporter_.ShowAndLog("Unable to store " + stored.pageFile);
    }

    static bool CopyFile(const std::string& from, const std::string& to) {
        platform::File in, out;
        if (in.OpenRead(from) != 0 || out.CreateNew(to) != 0) return false;
        std::string block(64 * 1024, '\0');
        bool ok = true;
        for (size_t n; ok && (n = in.Read(block.data(), block.size())) > 0;) ok = out.Write(block.data(), n);
        ok = out.Close() == 0 && ok;
        if (ok) (void)SetFileDate(to, GetFileDate(from));
        else (void)platform::EraseFile(to);
        return ok;
    }

    const HttpAssignment& assignment_;
    Reporter& reporter_;
    VisitedSet& visited_;
    const ProtectedPaths& keep_;
    CrawlScope scope_;
    CrawlRecord record_;
    HttpProgressClient client_;
    std::deque<QueuedUrl> queue_;
    std::unordered_set<std::string> queuedKeys_;   // queued, fetch not begun
    std::unordered_set<std::string> fetchedKeys_;  // fetch begun (or brought by a redirect)
    std::unordered_set<std::string> inMirror_;     // stored or found current
    std::unordered_map<std::string, std::string> redirectedTo_;  // first key -> final key
    std::unordered_map<std::string, UrlPlace> keyPlaces_;        // every key met in a page
    std::map<std::string, std::set<std::string>> shortNamesTaken_;
    std::vector<StoredPage> pages_;
    bool locationEmptied_ = false;
};

}  // namespace

bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited, const ProtectedPaths& keep) {
    CrawlScope scope = CrawlScope::Of(assignment);
    reporter.SetStatusLine("Processing task " + assignment.Name, 1);
    reporter.SetStatusLine("Process " + IntToText(assignment.Level) + " level(s)", 2);
    reporter.SetStatusLine("Store files in " + scope.location, 3);
    Crawl crawl(assignment, settings, reporter, visited, keep);
    return crawl.Run();
}

}  // namespace tx
