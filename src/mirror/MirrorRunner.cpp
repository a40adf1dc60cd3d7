#include "mirror/MirrorRunner.h"

#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "common/TextStore.h"
#include "html/PageRewriter.h"
#include "http/HttpProgressClient.h"
#include "mirror/LinkPlan.h"
#include "mirror/PageLinks.h"
#include "mirror/PageScan.h"
#include "platform/DestinationFolder.h"
#include "platform/FileSink.h"

namespace tx {
namespace {

// A URL waiting for its fetch, with its place and the link level it was
// first met at.
struct QueuedUrl {
    Url request;             // as UrlPlace gives it
    VisitedSet::Id key = 0;  // its visit key
    uint16_t impliedPort = 80;
    int level = 1;
    std::string localFile;  // its place, when the answer comes from request itself
};

// A stored HTML page or stylesheet, for the rewrite once every link's
// outcome is known. A crawl keeps one for each page it stored, so the
// texts live in the crawl's TextStore.
struct StoredPage {
    std::string_view url;            // the URL it came from, after redirects, as text: the base of its links
    std::string_view pageFile;       // the file a browser opens
    bool scannedIsOriginal = false;  // parsed from its kept original rather than from pageFile
    bool stylesheet = false;         // a stylesheet rather than an HTML page

    // The page as its links are decided: its URL read once more (a page
    // waiting for its rewrite keeps the text, which takes less room).
    LinkPage Page() const {
        std::optional<Url> parsed = Url::Parse(url);  // a URL's own text: it always reads
        return {parsed ? std::move(*parsed) : Url(), std::string(pageFile)};
    }
};

// Why the location could not be opened, for its line.
std::string LocationProblem(int code) {
    if (code == ENOSYS) return "this system cannot keep the files inside it: openat2 (Linux 5.6) is missing";
    return platform::IoErrorText(code);
}

// The whole file, when it can be read and is at most maxBytes long.
std::optional<std::string> ReadWholeFile(const std::string& path, int64_t maxBytes) {
    platform::File in;
    if (in.OpenRead(path) != 0) return std::nullopt;
    return tx::ReadWholeFile(in, maxBytes);
}

// The crawl of one assignment: breadth-first, so every page is fetched once
// and parsed at the shallowest level it is reachable at, whatever order its
// links are met in. Pages are rewritten at the end, when it is known which
// links have their file in the mirror.
class Crawl {
public:
    Crawl(const HttpAssignment& assignment, CrawlScope scope, const JobSettings& settings, Reporter& reporter,
          VisitedSet& visited, const ProtectedPaths& keep, const TlsContext& tls)
        : assignment_(assignment),
          reporter_(reporter),
          visited_(visited),
          keep_(keep),
          scope_(std::move(scope)),
          location_(scope_.location, true),
          client_(reporter, settings.DebugLog, &tls) {
        std::string patterns = assignment.Exclude;
        while (!patterns.empty())
            if (!client_.ExcludeList.Add(SplitAt(patterns, ';'))) break;
        if (!settings.Proxy.empty()) client_.Proxy = settings.Proxy;
        client_.KeepConnectionsOpen(true);  // one connection per server across the pages
    }

    bool Run() {
        if (!location_.Ready()) {
            const std::string line = "Unable to create location directory " + scope_.location + " (" +
                                     LocationProblem(location_.Error()) + ")";
            reporter_.ShowAndLog(line);
            reporter_.CountFailure(line);
            return false;
        }
        TakeOverEarlierMirror();
        UrlPlace start = PlaceUrl(scope_.start, scope_, record_);
        VisitedSet::Id startKey = visited_.Insert(start.visitKey).first;
        Mark(startKey, kQueued);
        queue_.push_back({std::move(start.request), startKey, start.impliedPort, 1, std::move(start.localFile)});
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
    // What the crawl knows of a visit key, by its id.
    enum Mark : uint8_t {
        kQueued = 1,    // queued, fetch not begun
        kFetched = 2,   // fetch begun (or brought by a redirect)
        kInMirror = 4,  // stored or found current
    };
    bool Marked(VisitedSet::Id key, uint8_t mark) const { return key < marks_.size() && (marks_[key] & mark) != 0; }
    void Mark(VisitedSet::Id key, uint8_t mark) {
        if (key >= marks_.size()) marks_.resize(key + 1, 0);
        marks_[key] |= mark;
    }
    void Unmark(VisitedSet::Id key, uint8_t mark) {
        if (key < marks_.size()) marks_[key] &= static_cast<uint8_t>(~mark);
    }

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
        NoteTakenOver();  // nothing of an earlier version is left
    }

    // Takes over, once per mirror, what earlier versions of the robot kept
    // beside the pages: a page's kept original ("NAME.orig~tovalex") moves
    // to its place in the state folder, a rewrite's copy left behind
    // ("NAME.copy~tovalex") goes. The state folder's README tells that it
    // was done. Linked folders are not entered.
    void TakeOverEarlierMirror() {
        if (location_.Status(StateReadme())) return;
        TakeOverFolder("");
        NoteTakenOver();
    }

    void TakeOverFolder(const std::string& folder) {
        constexpr std::string_view kKept = ".orig~tovalex", kCopy = ".copy~tovalex";
        for (const platform::DirEntry& e : platform::FindFiles(scope_.location + folder + "*.*", platform::faAnyFile)) {
            const std::string name = folder + e.name;
            if (e.isLink || (folder.empty() && e.name == kStateFolder)) continue;
            if (e.attr & platform::faDirectory) {
                TakeOverFolder(name + "/");
            } else if (EndsWith(e.name, kKept)) {
                const std::string kept = InLocation(KeptOriginalFile(scope_, scope_.location + name.substr(0, name.size() - kKept.size())));
                // One kept there already (a take-over that was stopped) is the same page, as new.
                if (location_.Move(name, kept) != platform::ioOk && location_.Status(kept)) (void)location_.Erase(name);
            } else if (EndsWith(e.name, kCopy)) {
                (void)location_.Erase(name);
            }
        }
    }

    std::string StateReadme() const { return std::string(kStateFolder) + "/README"; }

    void NoteTakenOver() {
        platform::FileSink readme;
        if (readme.Begin(location_, StateReadme()) &&
            readme.Write("Tovalex keeps here what its next run of this mirror needs: the pages and stylesheets\n"
                         "as the servers sent them (originals), from which it rewrites their links.\n"
                         "Without this folder the next run fetches every page again.\n"))
            (void)readme.Commit();
    }

    // Where a body goes: the final URL's place, or nothing when another link
    // already brought it. Under TRANSLATE a page or stylesheet goes straight
    // to its kept original (the file a browser opens is written from it at
    // the end), and messages name it by the page's own name.
    std::optional<BodyTarget> Place(const QueuedUrl& queued, const Url& finalUrl, const HttpHeader& header,
                                     bool isStart, std::string& pageFile) {
        // A start URL that moved to another server (http to https, another
        // host) roots the mirror there, so the site's tree is the mirror's.
        if (isStart) scope_.MoveStartServer(finalUrl);
        // An answer from the URL asked for is where the queue placed it.
        std::optional<UrlPlace> place;
        if (isStart || !(finalUrl == queued.request)) place = PlaceUrl(finalUrl, scope_, record_);
        const std::string_view queuedKey = visited_.Key(queued.key);
        if (!place) {
            place.emplace();
            place->visitKey = std::string(queuedKey);
            place->localFile = queued.localFile;
        }
        if (place->visitKey != queuedKey) {
            auto [finalKey, isNew] = visited_.Insert(place->visitKey);
            redirectedTo_[queued.key] = finalKey;
            if (!isNew && !Marked(finalKey, kQueued)) {
                record_.placedAt[std::string(queuedKey)] = place->localFile;
                return std::nullopt;  // fetched already, or being fetched: stored once
            }
            Unmark(finalKey, kQueued);
            Mark(finalKey, kFetched);
        }
        if (header.Status != 200) return std::nullopt;
        if (isStart) EmptyLocationOnce();
        std::string local = place->localFile;
        if (assignment_.ShortNames) {
            local = ShortFile(local);
            record_.placedAt[place->visitKey] = local;
        }
        if (place->visitKey != queuedKey) record_.placedAt[std::string(queuedKey)] = local;
        pageFile = local;
        if (assignment_.Translate && (header.IsHtml() || header.IsStylesheet()))
            return BodyTarget{&location_, InLocation(KeptOriginalFile(scope_, local)), local.substr(local.rfind('/') + 1)};
        return BodyTarget{&location_, InLocation(local), {}};
    }

    // A local file's name below the location (every local file lies there).
    std::string InLocation(const std::string& localFile) const { return localFile.substr(scope_.location.size()); }

    // The file a stored page was parsed from, and is rewritten from.
    std::string ScannedFile(const StoredPage& stored) const {
        return stored.scannedIsOriginal ? KeptOriginalFile(scope_, stored.pageFile) : std::string(stored.pageFile);
    }

    // Fetches one URL and, for an HTML page within the levels, queues its
    // links. True when the file is in the mirror.
    bool FetchAndParse(const QueuedUrl& queued, bool isStart) {
        const VisitedSet::Id key = queued.key;
        Unmark(key, kQueued);
        if (Marked(key, kFetched)) return Marked(key, kInMirror);  // brought by a redirect
        Mark(key, kFetched);
        std::string pageFile;
        FetchOutcome outcome = client_.Fetch(
            queued.request, queued.impliedPort, assignment_.IfMod,
            [&](const Url& finalUrl, const HttpHeader& header) {
                return Place(queued, finalUrl, header, isStart, pageFile);
            });
        client_.ReportInterruption();
        if (outcome.result == FetchResult::Failed)
            reporter_.ShowAndLog("Unable to complete download of " + queued.request.ToString());
        if (outcome.result != FetchResult::Stored && outcome.result != FetchResult::Unmodified) return false;

        Mark(key, kInMirror);
        if (auto redirect = redirectedTo_.find(key); redirect != redirectedTo_.end()) Mark(redirect->second, kInMirror);
        const bool stylesheet = outcome.header.IsStylesheet();
        if (!outcome.header.IsHtml() && !stylesheet) return true;

        // Under TRANSLATE the body was stored as the page's kept original (a
        // page found current was rewritten by an earlier run: its kept
        // original is what is parsed again).
        const std::string scanned = scope_.location + outcome.localFile;
        if (pageFile.empty()) pageFile = scanned;
        const LinkPage page{std::move(outcome.finalUrl), pageFile};
        if (assignment_.Translate)
            pages_.push_back(
                {pageTexts_.Add(page.url.ToString()), pageTexts_.Add(pageFile), scanned != pageFile, stylesheet});
        // A stylesheet's references are what its pages need: read at every level.
        if (stylesheet) {
            ParseStylesheet(page, scanned, queued.level);
            return true;
        }
        // Pages reached through SRC links alone are parsed one level beyond
        // LEVEL (a frame's images), and no further: frame chains end.
        if (queued.level > assignment_.Level + 1) return true;
        Parse(page, scanned, queued.level);
        return true;
    }

    // Queues a link met at level when it is to be fetched; the link's text stays.
    std::string QueueLink(const LinkPage& page, std::string_view link, bool everyLevel, LinkSyntax syntax, int level) {
        if (!everyLevel && level >= assignment_.Level) return std::string(link);
        if (link.size() > kMaxLinkLength) {
            if (!NamesNoFile(link))
                reporter_.LogLine(LongLinkLine(CutMiddle(link, 120), IntToText(static_cast<int64_t>(link.size()))));
            return std::string(link);
        }
        LinkPlan plan = PlanLink(page, link, scope_, record_, syntax);
        if (!plan.Follow()) return std::string(link);
        auto [key, isNew] = visited_.Insert(plan.target->visitKey);
        if (isNew) {
            Mark(key, kQueued);
            queue_.push_back({std::move(plan.target->request), key, plan.target->impliedPort, level + 1,
                              std::move(plan.target->localFile)});
        } else if (!Marked(key, kFetched | kQueued)) {
            // Neither fetched nor queued here: an earlier assignment of the
            // job fetched it, and only its file tells whether it is there.
            earlierFiles_.emplace(key, plan.target->localFile);
        }
        return std::string(link);
    }

    void Parse(const LinkPage& page, const std::string& scanned, int level) {
        const std::string& pageFile = page.localFile;
        PageRewriter reader;
        if (!reader.OpenPage(scanned)) {
            reporter_.ShowAndLog("Unable to find/open " + scanned);
            return;
        }
        reporter_.ShowAndLog("Parsing " + pageFile);
        WalkPage(
            reader,
            [&](std::string_view link, bool everyLevel, LinkSyntax syntax) {
                return QueueLink(page, link, everyLevel, syntax, level);
            },
            [](std::string_view) {});
        // Values too long for the scanner came through as text, as they stand.
        for (const std::string& start : reader.CutMatchStarts()) {
            size_t quote = start.find('"');
            if (!NamesNoFile(quote == std::string::npos ? start : start.substr(quote + 1)))
                reporter_.LogLine(
                    LongLinkLine(CutTo(start, 117) + "...", "more than " + IntToText(HtmlScanner::kMaxHtmlToken)));
        }
        if (!reader.ScanCompleted())
            reporter_.ShowAndLog("Unable to read " + pageFile + " to its end: " + std::string(ScannerFaultText(reader.Fault())));
        (void)reader.ClosePage();
        reporter_.ShowAndLog("Finished parsing " + pageFile);
    }

    void ParseStylesheet(const LinkPage& sheet, const std::string& scanned, int level) {
        const std::string& sheetFile = sheet.localFile;
        std::optional<std::string> css = ReadWholeFile(scanned, kMaxStylesheetBytes);
        if (!css) {
            reporter_.ShowAndLog("Unable to read the stylesheet " + sheetFile + " (missing, or larger than " +
                                 IntToText(kMaxStylesheetBytes) + " bytes)");
            return;
        }
        reporter_.ShowAndLog("Parsing " + sheetFile);
        (void)MapStylesheet(*css, [&](std::string_view link, bool everyLevel, LinkSyntax syntax) {
            return QueueLink(sheet, link, everyLevel, syntax, level);
        });
        reporter_.ShowAndLog("Finished parsing " + sheetFile);
    }

    // The text a link is written back as: the file of the mirror, relative,
    // when it is there; the whole URL otherwise.
    std::string TranslatedLink(const LinkPage& page, std::string_view link, LinkSyntax syntax) const {
        if (link.size() > kMaxLinkLength) return std::string(link);
        LinkPlan plan = PlanLink(page, link, scope_, record_, syntax);
        bool local = plan.Follow() && InMirror(plan.target->visitKey);
        return local ? plan.textInMirror : plan.textOtherwise;
    }

    bool InMirror(std::string_view visitKey) const {
        std::optional<VisitedSet::Id> key = visited_.Find(visitKey);
        if (!key) return false;
        auto redirect = redirectedTo_.find(*key);
        const VisitedSet::Id finalKey = redirect != redirectedTo_.end() ? redirect->second : *key;
        if (Marked(finalKey, kInMirror)) return true;
        // Fetched by an earlier assignment of the job into this location.
        if (Marked(finalKey, kFetched)) return false;
        auto earlier = earlierFiles_.find(finalKey);
        return earlier != earlierFiles_.end() && GetFileAttr(earlier->second) != 0;
    }

    // Writes the page a browser opens: the kept original with every link
    // to a file of the mirror made relative, every other link absolute.
    void Rewrite(const StoredPage& stored) {
        if (stored.stylesheet) {
            RewriteStylesheet(stored);
            return;
        }
        const std::string scanned = ScannedFile(stored);
        const std::string pageFile(stored.pageFile);
        const LinkPage base = stored.Page();
        PageRewriter page;
        if (!page.OpenPage(scanned)) {
            reporter_.ShowAndLog("Unable to find/open " + scanned);
            return;
        }
        if (!page.BeginRewrite(location_, InLocation(pageFile)))
            reporter_.ShowAndLog("Unable to create a copy of " + pageFile + " (" + page.RewriteProblem() + ")");
        WalkPage(
            page,
            [&](std::string_view link, bool, LinkSyntax syntax) { return TranslatedLink(base, link, syntax); },
            [&](std::string_view text) { page.WriteText(text); });
        RewriteOutcome outcome = page.FinishRewrite();
        (void)page.ClosePage();
        if (outcome == RewriteOutcome::Replaced || outcome == RewriteOutcome::Unchanged) return;
        reporter_.ShowAndLog("Unable to rewrite " + pageFile + ": " + std::string(RewriteOutcomeText(outcome)));
        // A browser still finds the page as the server sent it.
        if (!location_.Status(InLocation(pageFile)) && !CopyFile(scanned, pageFile))
            reporter_.ShowAndLog("Unable to store " + pageFile);
    }

    // Writes the stylesheet a browser opens from the kept original, each
    // reference relative to the stylesheet's own file when that file is in
    // the mirror; a sheet already holding exactly that is left untouched.
    void RewriteStylesheet(const StoredPage& stored) {
        const std::string scanned = ScannedFile(stored);
        const std::string pageFile(stored.pageFile);
        const LinkPage base = stored.Page();
        std::optional<std::string> css = ReadWholeFile(scanned, kMaxStylesheetBytes);
        if (!css) {
            reporter_.ShowAndLog("Unable to rewrite " + pageFile + ": its original cannot be read whole");
        } else {
            std::string text = MapStylesheet(*css, [&](std::string_view link, bool, LinkSyntax syntax) {
                return TranslatedLink(base, link, syntax);
            });
            if (ReadWholeFile(pageFile, kMaxStylesheetBytes) == text) return;
            platform::FileSink copy;
            if (copy.Begin(location_, InLocation(pageFile)) && copy.Write(text) &&
                StampAndCommit(copy, GetFileDate(scanned)))
                return;
            reporter_.ShowAndLog("Unable to rewrite " + pageFile);
        }
        // A browser still finds the stylesheet as the server sent it.
        if (!location_.Status(InLocation(pageFile)) && !CopyFile(scanned, pageFile))
            reporter_.ShowAndLog("Unable to store " + pageFile);
    }

    // Puts the file in place with the date given (none when 0).
    static bool StampAndCommit(platform::FileSink& sink, uint32_t date) {
        if (date != 0) (void)SetFileDate(sink, date);
        return sink.Commit() == platform::ioOk;
    }

    // Copies the file from into the local file to, with from's date.
    bool CopyFile(const std::string& from, const std::string& to) {
        platform::File in;
        platform::FileSink out;
        if (in.OpenRead(from) != 0 || !out.Begin(location_, InLocation(to))) return false;
        std::string block(64 * 1024, '\0');
        for (size_t n; (n = in.Read(block.data(), block.size())) > 0;)
            if (!out.Write(std::string_view(block.data(), n))) return false;
        return StampAndCommit(out, GetFileDate(from));
    }

    const HttpAssignment& assignment_;
    Reporter& reporter_;
    VisitedSet& visited_;
    const ProtectedPaths& keep_;
    CrawlScope scope_;
    platform::DestinationFolder location_;  // every file of the crawl is written below it
    CrawlRecord record_;
    HttpProgressClient client_;
    std::deque<QueuedUrl> queue_;
    std::vector<uint8_t> marks_;  // by visit key id: Mark bits
    std::unordered_map<VisitedSet::Id, VisitedSet::Id> redirectedTo_;  // first key -> final key
    // Key -> local file of the links met here to files an earlier
    // assignment fetched; this crawl's own keys are not kept twice.
    std::unordered_map<VisitedSet::Id, std::string> earlierFiles_;
    std::map<std::string, std::set<std::string>> shortNamesTaken_;
    std::deque<StoredPage> pages_;  // grows without moving what it holds
    TextStore pageTexts_;           // the texts of pages_
    bool locationEmptied_ = false;
};

}  // namespace

std::string MirrorLocation(const HttpAssignment& assignment) { return CrawlScope::LocationOf(assignment); }

bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited, const ProtectedPaths& keep, const TlsContext& tls) {
    reporter.SetStatusLine("Processing task " + assignment.Name, 1);
    reporter.SetStatusLine("Process " + IntToText(assignment.Level) + " level(s)", 2);
    reporter.SetStatusLine("Store files in " + CrawlScope::LocationOf(assignment), 3);
    std::optional<CrawlScope> scope = CrawlScope::Of(assignment);
    if (!scope) {
        const std::string line = "Unable to complete download of " + assignment.Url + ": not a well-formed http or https URL";
        reporter.ShowAndLog(line);
        reporter.CountFailure(line);
        return false;
    }
    Crawl crawl(assignment, std::move(*scope), settings, reporter, visited, keep, tls);
    return crawl.Run();
}

}  // namespace tx
