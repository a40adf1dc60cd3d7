#include "mirror/MirrorRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "common/FileHelpers.h"
#include "common/Crc32.h"
#include "common/Strings.h"
#include "common/TextStore.h"
#include "common/VisibleText.h"
#include "common/WorkerPool.h"
#include "html/PageRewriter.h"
#include "http/HttpDate.h"
#include "http/HttpEventLines.h"
#include "http/HttpProgressClient.h"
#include "http/NetworkFetcher.h"
#include "http/UserAgent.h"
#include "mirror/LinkPlan.h"
#include "mirror/PageFetch.h"
#include "mirror/PageLinks.h"
#include "mirror/PageScan.h"
#include "mirror/ValidatorStore.h"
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

// The validators file of a mirror is read up to this size (some 500,000 files).
constexpr size_t kMaxValidatorsBytes = 64 * 1024 * 1024;

// Why the location could not be opened, for its line.
std::string LocationProblem(const platform::FileError& code) {
    if (code.SystemError() == ENOSYS) return "this system cannot keep the files inside it: openat2 (Linux 5.6) is missing";
    return code.Text();
}

// The first maxBytes bytes of a file below folder (all of a shorter one);
// nullopt when it cannot be read.
std::optional<std::string> ReadFileStart(const platform::DestinationFolder& folder, std::string_view name,
                                         size_t maxBytes) {
    platform::File in;
    if (folder.OpenRead(name, in).Failed()) return std::nullopt;
    std::string content, block(64 * 1024, '\0');
    for (size_t n; content.size() < maxBytes && (n = in.Read(block.data(), block.size())) > 0;)
        content.append(block.data(), std::min(n, maxBytes - content.size()));
    return content;
}

// The whole file, when it can be read and is at most maxBytes long.
std::optional<std::string> ReadWholeFile(const std::string& path, int64_t maxBytes) {
    platform::File in;
    if (in.OpenRead(path).Failed()) return std::nullopt;
    return tx::ReadWholeFile(in, maxBytes);
}

// The part of a local path after its last separator.
std::string FileNameOf(std::string_view path) {
    size_t sep = path.find_last_of("\\/");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// The server a request for host:port connects to: the proxy ("host:port"),
// when there is one, else that server.
std::pair<std::string, uint16_t> DialledVia(const std::string& proxy, const std::string& host, uint16_t port) {
    if (proxy.empty()) return {host, port};
    std::string portText = proxy;
    std::string proxyHost = SplitAt(portText, ':');
    int32_t proxyPort = 0;
    if (!ParseInt(portText, proxyPort) || proxyPort < 0 || proxyPort > 65535) proxyPort = 0;
    return {proxyHost, static_cast<uint16_t>(proxyPort)};
}

// Writes the client's events as lines (the window's, the job log's or
// both), keeping a failure's reason for the URL's one job-log line.
class EventWriter : public HttpObserver {
public:
    EventWriter(HttpEventLines& lines, HttpEventLines::Lines which, std::string& failure)
        : lines_(lines), which_(which), failure_(failure) {}
    void OnStatus(HttpEvent event, std::string_view server) override { lines_.Status(event, server, which_); }
    void OnFileEvent(HttpEvent event, const HttpHeader& header) override {
        if (std::string reason = lines_.FileEvent(event, header, which_); !reason.empty()) failure_ = std::move(reason);
    }
    void OnProgress(double) override {}  // the window's bar shows the bytes of every transfer
    void OnReceived(int64_t) override {}
    void Write(const RecordedEvent& event) {
        if (event.status) OnStatus(event.event, event.server);
        else OnFileEvent(event.event, event.header);
    }

private:
    HttpEventLines& lines_;
    const HttpEventLines::Lines which_;
    std::string& failure_;
};

// A URL taken from the queue while others are fetched: in queue order,
// with the fetch handed out for it.
struct PendingUrl {
    QueuedUrl queued;
    bool handedOut = false;  // a worker fetches it, or fetched it
    std::pair<std::string, uint16_t> dialled;  // the server its fetch connects to
    bool done = false;       // its fetch has ended: fetched holds it
    std::optional<ValidatorRecord> held;  // the copy its request named
    FetchedPage fetched;
};

// The crawl of one assignment: breadth-first, so every page is fetched once
// and parsed at the shallowest level it is reachable at, whatever order its
// links are met in. Pages are rewritten at the end, when it is known which
// links have their file in the mirror.
class Crawl {
public:
    Crawl(const HttpAssignment& assignment, CrawlScope scope, const JobSettings& settings, Reporter& reporter,
          VisitedSet& visited, const ProtectedPaths& keep, const TlsContext& tls, HostMemory& servers,
          const HttpFetcher& fetcher)
        : assignment_(assignment),
          reporter_(reporter),
          visited_(visited),
          keep_(keep),
          servers_(servers),
          scope_(std::move(scope)),
          location_(scope_.location, true),
          client_(reporter, settings.DebugLog, &tls),
          robotsClient_(settings.DebugLog, &tls),
          userAgent_(assignment.UserAgent.empty() ? DefaultUserAgent() : assignment.UserAgent),
          robotName_(RobotsRules::ProductToken(userAgent_)),
          debugLog_(settings.DebugLog),
          tls_(tls),
          fetcher_(fetcher),
          eventLines_(reporter) {
        std::string patterns = assignment.Exclude;
        while (!patterns.empty())
            if (!client_.ExcludeList.Add(SplitAt(patterns, ';'))) break;
        client_.Proxy = robotsClient_.Proxy = settings.Proxy;
        client_.FetchThrough(fetcher_);
        robotsClient_.FetchThrough(fetcher_);
        client_.KeepConnectionsOpen(true);  // one connection per server across the pages
        // robots.txt is asked for once per server, on a connection of its own.
        robotsClient_.RedirectCheck = [this](const Url& target) { return WhyNotFollowed(target, false, false); };
        // Only its first bytes count: an endless one is not read past them.
        robotsClient_.LimitBodies(static_cast<int64_t>(RobotsRules::kMaxTextBytes));
    }

    bool Run() {
        if (!location_.Ready()) {
            const std::string line = "Unable to create location directory " + scope_.location + " (" +
                                     LocationProblem(location_.Error()) + ")";
            reporter_.ShowAndLog(line);
            reporter_.CountFailure(line, scope_.location);
            return false;
        }
        // A location that is emptied first loses whatever stood in the way.
        if (assignment_.IfMod && !StateCanBeKept()) return false;
        TakeOverEarlierMirror();
        if (assignment_.IfMod) ReadValidators();
        UrlPlace start = PlaceUrl(scope_.start, scope_, record_);
        VisitedSet::Id startKey = visited_.Insert(start.visitKey).first;
        Mark(startKey, kQueued);
        queue_.push_back({std::move(start.request), startKey, start.impliedPort, 1, std::move(start.localFile)});
        QueuedUrl first = std::move(queue_.front());
        queue_.pop_front();
        // The start URL alone decides where the mirror is rooted and whether
        // the location is emptied: it is fetched before any other.
        const bool startStored = FetchAndParse(first, true);
        startReached_ = startStored;
        if (assignment_.Connections > 1 && !queue_.empty()) {
            client_.CloseKeptConnection();  // the fetches go on the connections of all
            FetchSideBySide(assignment_.Connections);
        } else {
            while (!queue_.empty()) {
                QueuedUrl next = std::move(queue_.front());
                queue_.pop_front();
                (void)FetchAndParse(next, false);
            }
        }
        if (assignment_.Translate)
            for (const StoredPage& page : pages_) Rewrite(page);
        if (assignment_.IfMod) WriteValidators();
        for (const HostMemory::LinksLeft& left : servers_.TakeLinksLeft())
            reporter_.ShowAndLog("Not tried again: " + VisibleText(left.server) + " (" + ConnectFailureText(left.why) +
                                 "), " + IntToText(left.links) + (left.links == 1 ? " link" : " links") +
                                 " to it left");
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

    // Keeps a short name an earlier run gave from being given again.
    void NoteShortNameTaken(const std::string& localFile) {
        size_t slash = localFile.rfind('/');
        std::string folder = slash == std::string::npos ? "" : localFile.substr(0, slash + 1);
        shortNamesTaken_[UpperCase(folder)].insert(UpperCase(localFile.substr(folder.size())));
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
                if (location_.Move(name, kept).Failed() && location_.Status(kept)) (void)location_.Erase(name);
            } else if (EndsWith(e.name, kCopy)) {
                (void)location_.Erase(name);
            }
        }
    }

    std::string StateReadme() const { return std::string(kStateFolder) + "/README"; }

    // False, after a line that says what to remove, when a file stands
    // where the crawl keeps a folder of its state: nothing could be kept,
    // so nothing is fetched. A folder where the validators file belongs is
    // said as well, and the run asks for every file in full. Whatever is in
    // the way may be the user's: it is named, never removed.
    bool StateCanBeKept() {
        for (const std::string& folder : {std::string(kStateFolder), std::string(kStateFolder) + "/originals",
                                         std::string(kStateFolder) + "/robots"}) {
            std::optional<platform::EntryStatus> status = location_.Status(folder);
            if (!status) continue;
            if (status->attr & platform::faDirectory) continue;
            const std::string line = "Unable to keep the state of this mirror in " + location_.ShownPath(folder) +
                                     ": it is a file, where the robot keeps a folder of its own; remove it "
                                     "(nothing is fetched for this assignment until then)";
            reporter_.ShowAndLog(line);
            reporter_.CountFailure(line);
            return false;
        }
        std::optional<platform::EntryStatus> validators = location_.Status(ValidatorsFile());
        if (validators && (validators->attr & platform::faDirectory)) {
            validatorsInTheWay_ = true;
            const std::string line = "Unable to keep the files' dates and tags for the next run in " +
                                     location_.ShownPath(ValidatorsFile()) +
                                     ": it is a folder, where the robot keeps a file of its own; remove it "
                                     "(until then every file is asked for in full)";
            reporter_.ShowAndLog(line);
            reporter_.CountFailure(line);
        }
        return true;
    }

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
                                     bool isStart, const std::optional<ValidatorRecord>& held, std::string& pageFile) {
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
        const bool current = header.Status == 304 && held;  // the copy held is the server's
        if (header.Status != 200 && !current) return std::nullopt;
        if (isStart) EmptyLocationOnce();
        std::string local = scope_.location + Respelled(InLocation(place->localFile));
        if (current) {
            // Where the run that stored it put it (under SHORTNAMES a name
            // numbered then), and no other URL may take that name now.
            local = scope_.location + held->localFile;
            if (assignment_.ShortNames) NoteShortNameTaken(local);
            if (local != place->localFile) record_.placedAt[place->visitKey] = local;
        } else if (assignment_.ShortNames) {
            local = ShortFile(local);
            record_.placedAt[place->visitKey] = local;
        }
        if (place->visitKey != queuedKey) record_.placedAt[std::string(queuedKey)] = local;
        NoteSpelling(InLocation(local));
        pageFile = local;
        const bool rewritten = current ? held->kind != StoredKind::File : header.IsHtml() || header.IsStylesheet();
        if (assignment_.Translate && rewritten)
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
    // links. True when the file is in the mirror. pending: the URL was
    // fetched already on a worker; its outcome is taken as this crawl's
    // own when it asked what the crawl would ask now, else the URL is
    // fetched here.
    bool FetchAndParse(const QueuedUrl& queued, bool isStart, PendingUrl* pending = nullptr) {
        const VisitedSet::Id key = queued.key;
        Unmark(key, kQueued);
        if (Marked(key, kFetched)) return Marked(key, kInMirror);  // brought by a redirect
        Mark(key, kFetched);
        const uint16_t port = queued.request.EffectivePort(queued.impliedPort);
        if (LeftUntried(queued.request.host, port)) return false;
        if (assignment_.Robots && !RobotsAllow(queued.request, port)) return false;

        const std::optional<ValidatorRecord> held = HeldCopyOf(key);
        RequestHeaders headers{userAgent_, {}};
        if (held) headers.heldCopy = HeldCopy{held->url, held->lastModified, held->entityTag};
        std::string pageFile;
        FetchedPage* fetched =
            pending && pending->done && !pending->fetched.deferred && pending->held == held ? &pending->fetched : nullptr;
        FetchOutcome outcome;
        std::string failure;
        bool interrupted = false;
        if (fetched) {
            outcome = TakeFetched(queued, *fetched, held, pageFile, failure, interrupted);
        } else {
            client_.RedirectCheck = [this, isStart](const Url& target) { return WhyNotFollowed(target, isStart, true); };
            outcome = client_.Fetch(
                queued.request, queued.impliedPort, assignment_.IfMod,
                [&](const Url& finalUrl, const HttpHeader& header) {
                    return Place(queued, finalUrl, header, isStart, held, pageFile);
                },
                headers);
            failure = client_.TakeFailure();
        }
        if (outcome.result == FetchResult::Failed || outcome.result == FetchResult::NotFound) {
            if (outcome.connectFailure != ConnectFailure::None) {
                const auto [host, dialled] = Dialled(outcome.finalUrl.host, ServerPort(outcome.finalUrl, scope_));
                servers_.NoteUnreachable(host, dialled, outcome.connectFailure);
            }
            ReportFailure(queued.request, failure);
        } else if (outcome.result == FetchResult::Declined) {
            reporter_.ShowAndLog("Not following the redirect of " + VisibleText(ShownUrl(queued.request, scope_)) +
                                 " to " + VisibleText(ShownUrl(outcome.finalUrl, scope_)) + ": " +
                                 outcome.header.Problem);
        }
        if (fetched) {
            if (interrupted) eventLines_.Status(HttpEvent::Interrupted, {});
        } else {
            client_.ReportInterruption();
        }
        if (outcome.result != FetchResult::Stored && outcome.result != FetchResult::Unmodified) return false;
        if (outcome.header.Status == 304) {
            // No type comes with a 304: the copy's is the one stored with it.
            outcome.header.ContentType = held->kind == StoredKind::Page         ? "TEXT/HTML"
                                         : held->kind == StoredKind::Stylesheet ? "TEXT/CSS"
                                                                                : "";
        } else if (assignment_.IfMod) {
            KeepValidators(queued, outcome, pageFile);
        }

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
        // The links a worker read from the body, when it is the file stored.
        const PageScan* scan = fetched && outcome.result == FetchResult::Stored && fetched->scan ? &*fetched->scan : nullptr;
        // A stylesheet's references are what its pages need: read at every level.
        if (stylesheet) {
            if (scan) TakeLinks(page, *scan, queued.level);
            else ParseStylesheet(page, scanned, queued.level);
            return true;
        }
        // Pages reached through SRC links alone are parsed one level beyond
        // LEVEL (a frame's images), and no further: frame chains end.
        if (queued.level > assignment_.Level + 1) return true;
        if (scan) TakeLinks(page, *scan, queued.level);
        else Parse(page, scanned, queued.level);
        return true;
    }

    // The server a request for host:port connects to: the proxy, when
    // there is one, else that server.
    std::pair<std::string, uint16_t> Dialled(const std::string& host, uint16_t port) const {
        return DialledVia(client_.Proxy, host, port);
    }

    // The outcome of a fetch a worker made, as the client gives it, with
    // the job log's lines of the fetch written now (its window lines were
    // shown as they came). The body goes to its place here, when the
    // crawl places it; a body it does not place is left.
    FetchOutcome TakeFetched(const QueuedUrl& queued, FetchedPage& fetched, const std::optional<ValidatorRecord>& held,
                             std::string& pageFile, std::string& failure, bool& interrupted) {
        EventWriter log(eventLines_, HttpEventLines::Lines::Log, failure);
        EventWriter both(eventLines_, HttpEventLines::Lines::Both, failure);
        for (const RecordedEvent& event : fetched.headEvents) log.Write(event);
        interrupted = fetched.interrupted;
        FetchOutcome out;
        out.finalUrl = fetched.answer.finalUrl;
        out.header = fetched.answer.header;
        out.connectFailure = fetched.answer.connectFailure;
        switch (fetched.answer.kind) {
            case AnswerKind::Excluded: out.result = FetchResult::Excluded; return out;
            case AnswerKind::NotFound: out.result = FetchResult::NotFound; return out;
            case AnswerKind::Failed: out.result = FetchResult::Failed; return out;
            case AnswerKind::Declined: out.result = FetchResult::Declined; return out;
            case AnswerKind::NotModified:
            case AnswerKind::Final: break;
        }
        std::optional<BodyTarget> placed = Place(queued, out.finalUrl, out.header, false, held, pageFile);
        if (!placed) {
            out.result = FetchResult::NotStored;
            return out;
        }
        out.localFile = placed->name;
        out.header.LocalName = CutTo(placed->shownName.empty() ? FileNameOf(out.localFile) : placed->shownName);
        if (fetched.answer.kind == AnswerKind::NotModified ||
            (assignment_.IfMod && out.header.LastModified != 0 &&
             GetFileDate(location_, placed->name) == out.header.LastModified)) {
            both.OnFileEvent(HttpEvent::Unmodified, out.header);
            out.result = FetchResult::Unmodified;
            return out;
        }
        if (!PlaceFolderMade(placed->name, out.header)) {
            // As a fetch here would have said it, before any byte was received.
            fetched.body->Abort();
            both.OnFileEvent(HttpEvent::CreateFailed, out.header);
            out.result = FetchResult::Failed;
            return out;
        }
        for (RecordedEvent& event : fetched.bodyEvents) {
            event.header.LocalName = out.header.LocalName;
            log.Write(event);
        }
        if (!fetched.body) {
            out.result = FetchResult::Failed;
            return out;
        }
        const platform::FileError committed = fetched.body->CommitAs(location_, placed->name);
        out.result = FinishBody(committed, out.header, both) ? FetchResult::Stored : FetchResult::Failed;
        return out;
    }

    // Makes the folders of a file's place, as beginning its body there
    // would; false with header.Problem saying why when they cannot be made.
    bool PlaceFolderMade(const std::string& name, HttpHeader& header) {
        const size_t slash = name.find_last_of('/');
        if (slash == std::string::npos) return true;
        platform::FolderProblem problem;
        if (location_.MakeFolders(std::string_view(name).substr(0, slash), &problem).Ok()) return true;
        header.Problem = problem.Text();
        return false;
    }

    // Fetches the queue's URLs on up to connections connections at once
    // (to all servers and to each), while this thread keeps every decision:
    // the URLs are handed out in queue order, and their outcomes taken in
    // that order, each as the crawl would have taken it fetching one URL
    // after the other, so the mirror, its names, its links and the job
    // log's lines of each file come out the same. A URL whose fetch depends
    // on what the URLs before it bring (a server's robots.txt not yet read,
    // a redirect to another server) waits until its turn and is fetched then.
    void FetchSideBySide(size_t connections) {
        ConnectionPool pool(connections, connections);
        // A URL fetched here in its turn counts within the same bounds, and
        // takes the next connection given back: every later outcome waits for it.
        client_.ShareConnections(&pool);
        robotsClient_.ShareConnections(&pool);
        struct Unshare {
            HttpClient& client;
            HttpClient& robots;
            ~Unshare() {
                client.ShareConnections(nullptr);
                robots.ShareConnections(nullptr);
            }
        } unshare{client_, robotsClient_};
        HttpSettings settings;
        settings.debugLog = debugLog_;
        settings.tls = &tls_;
        settings.proxy = client_.Proxy;
        settings.keepOpen = true;
        settings.exclude = &client_.ExcludeList;
        // Read by the workers' redirect checks: after the start URL the scope no longer changes.
        const auto scope = std::make_shared<const CrawlScope>(scope_);
        WorkerPool<FetchedPage, FetchNotice> workers(connections);
        std::deque<PendingUrl> window;
        std::unordered_map<WorkerPool<FetchedPage, FetchNotice>::Ticket, PendingUrl*> byTicket;
        std::map<uint64_t, std::pair<int64_t, int64_t>> inFlight;  // fetch -> bytes received, expected
        int shownPercent = -1;
        uint64_t nextFetch = 0;
        const size_t ahead = 2 * connections + 4;  // taken from the queue, fetched or waiting to be taken
        // The servers asked: reached, or one URL trying, or not reached (its
        // URLs then wait for their turn, when the crawl knows).
        enum class Reach : uint8_t { Trying, Reached, Failed };
        std::map<std::pair<std::string, uint16_t>, Reach> reached;
        if (startReached_) reached[Dialled(scope_.start.host, ServerPort(scope_.start, scope_))] = Reach::Reached;
        std::string unusedFailure;
        EventWriter windowLines(eventLines_, HttpEventLines::Lines::Window, unusedFailure);

        auto handOut = [&](PendingUrl& p) {
            const VisitedSet::Id key = p.queued.key;
            if (Marked(key, kFetched)) return;  // brought by a redirect: settled in its turn
            const uint16_t port = p.queued.request.EffectivePort(p.queued.impliedPort);
            const auto dialled = Dialled(p.queued.request.host, port);
            if (servers_.Unreachable(dialled.first, dialled.second) != ConnectFailure::None) return;
            if (assignment_.Robots) {
                // Read once the URL's turn comes, when the server's robots.txt is not known yet.
                const Url& url = p.queued.request;
                const RobotsRules* rules = servers_.Robots(url.scheme + "://" + url.host + ":" + IntToText(port), robotName_);
                if (!rules || !rules->Allows(url.RequestTarget())) return;
            }
            // A server not yet reached is asked one URL at a time until it
            // answers: one that cannot be reached is tried once.
            auto [reach, unseen] = reached.try_emplace(dialled, Reach::Trying);
            if (!unseen && reach->second != Reach::Reached) return;
            p.held = HeldCopyOf(key);
            PageFetchJob job;
            job.fetch = nextFetch++;
            job.request = p.queued.request;
            job.impliedPort = p.queued.impliedPort;
            job.headers = RequestHeaders{userAgent_, {}};
            if (p.held) job.headers.heldCopy = HeldCopy{p.held->url, p.held->lastModified, p.held->entityTag};
            job.settings = settings;
            job.redirectCheck = [scope, robots = assignment_.Robots, proxy = settings.proxy,
                                 dialled](const Url& target) -> std::optional<std::string> {
                const uint16_t targetPort = ServerPort(target, *scope);
                if (!scope->hosts.Follows(target.host, targetPort)) return std::string("a server HOSTS does not name");
                // Another server's state (reached or not, its robots.txt) is the crawl's to read.
                if (robots || DialledVia(proxy, target.host, targetPort) != dialled) return std::nullopt;
                return std::string();
            };
            job.level = p.queued.level;
            job.lastLevel = assignment_.Level;
            job.ownName = InLocation(p.queued.localFile);
            if (assignment_.Translate) job.ownPageName = InLocation(KeptOriginalFile(scope_, p.queued.localFile));
            job.scratchName = std::string(kStateFolder) + "/fetching";
            p.handedOut = true;
            p.dialled = dialled;
            const auto ticket = workers.Run([this, job = std::move(job), &pool, &workers](size_t) {
                return FetchPage(job, fetcher_, pool, location_,
                                 [&workers](FetchNotice notice) { workers.Post(std::move(notice)); });
            });
            byTicket[ticket] = &p;
        };
        auto showBytes = [&] {
            int64_t received = 0, expected = 0;
            for (const auto& [fetch, bytes] : inFlight) {
                if (bytes.second <= 0) continue;
                received += bytes.first;
                expected += bytes.second;
            }
            const int percent = expected > 0 ? static_cast<int>(received * 100 / expected) : -1;
            if (percent == shownPercent) return;
            shownPercent = percent;
            if (percent < 0) {
                reporter_.HideProgressBar();
                return;
            }
            reporter_.ShowProgressBar();
            reporter_.SetProgressPosition(percent);
        };

        for (;;) {
            while (window.size() < ahead && !queue_.empty()) {
                window.emplace_back();
                window.back().queued = std::move(queue_.front());
                queue_.pop_front();
            }
            for (PendingUrl& p : window)
                if (!p.handedOut) handOut(p);
            // The outcomes are taken in queue order: the first URL's as soon as it is there.
            bool took = false;
            while (!window.empty() && (window.front().done || !window.front().handedOut)) {
                PendingUrl p = std::move(window.front());
                window.pop_front();
                (void)FetchAndParse(p.queued, false, p.handedOut ? &p : nullptr);
                took = true;
            }
            if (window.empty() && queue_.empty()) break;
            if (took) continue;
            workers.Wait(WorkerPool<FetchedPage, FetchNotice>::Clock::now() + std::chrono::seconds(1));
            for (FetchNotice& notice : workers.TakeNotices()) {
                if (notice.event) {
                    windowLines.Write(*notice.event);
                } else if (notice.ended) {
                    inFlight.erase(notice.fetch);
                } else {
                    inFlight[notice.fetch] = {notice.received, notice.expected};
                }
            }
            showBytes();
            for (auto& [ticket, fetched] : workers.TakeEnded()) {
                auto at = byTicket.find(ticket);
                if (at == byTicket.end()) continue;
                if (auto reach = reached.find(at->second->dialled); reach != reached.end() && reach->second == Reach::Trying)
                    reach->second = fetched.answer.connectFailure == ConnectFailure::None ? Reach::Reached : Reach::Failed;
                at->second->fetched = std::move(fetched);
                at->second->done = true;
                byTicket.erase(at);
            }
        }
        inFlight.clear();
        showBytes();
    }

    // True when a request for host:port would go to a server that could not
    // be reached earlier in the run: the link is counted as left untried.
    bool LeftUntried(const std::string& host, uint16_t port) {
        const auto [server, dialled] = Dialled(host, port);
        if (servers_.Unreachable(server, dialled) == ConnectFailure::None) return false;
        servers_.NoteLinkLeft(server, dialled);
        return true;
    }

    // The window's line and the job log's one line for a URL that was not
    // stored, counted as a failure of the job. The URL is cut in its middle,
    // so the line keeps its end and the reason.
    void ReportFailure(const Url& url, const std::string& reason) {
        const std::string line = "Unable to complete download of " + CutMiddle(ShownUrl(url, scope_), 160);
        reporter_.ShowLine(line);
        const std::string logged = line + ": " + (reason.empty() ? std::string("not stored") : reason);
        reporter_.LogLine(logged);
        reporter_.CountFailure(logged, ShownUrl(url, scope_));
    }

    // Why a redirect to target is not followed; empty when it is. The start
    // URL may lead to any server (the one it ends at is followed from then
    // on); other URLs only to servers the assignment follows. withRobots:
    // the target's robots.txt is asked as well.
    std::string WhyNotFollowed(const Url& target, bool isStart, bool withRobots) {
        const uint16_t port = ServerPort(target, scope_);
        if (!isStart && !scope_.hosts.Follows(target.host, port)) return "a server HOSTS does not name";
        const auto [server, dialled] = Dialled(target.host, port);
        if (ConnectFailure why = servers_.Unreachable(server, dialled); why != ConnectFailure::None)
            return "its server could not be reached earlier in this run (" + std::string(ConnectFailureText(why)) + ")";
        if (withRobots && assignment_.Robots) {
            const RobotsRules* rules = RobotsOf(target, port, nullptr);
            if (rules && !rules->Allows(target.RequestTarget())) return "robots.txt disallows it";
        }
        return {};
    }

    // True when the server's robots.txt lets the robot fetch url; a URL it
    // does not is named once and counted as skipped.
    bool RobotsAllow(const Url& url, uint16_t port) {
        const RobotsRules* rules = RobotsOf(url, port, &url);
        if (!rules) return false;  // the server could not be reached: said for url
        if (rules->Allows(url.RequestTarget())) return true;
        reporter_.CountSkipped();
        reporter_.ShowAndLog("Not fetched, robots.txt disallows it: " + VisibleText(ShownUrl(url, scope_)));
        return false;
    }

    // The robots.txt rules of url's server for this robot, asked for once
    // per server and run. A robots.txt that is not there (4xx) disallows
    // nothing; one that cannot be read (5xx, a time-out, a broken answer)
    // disallows everything and is a failure of the job. Null when the
    // server could not be reached: that is the failure of asking (when
    // given: reported for it).
    const RobotsRules* RobotsOf(const Url& url, uint16_t port, const Url* asking) {
        Url robots;
        robots.scheme = url.scheme;
        robots.host = url.host;
        robots.port = port;
        robots.path = "/robots.txt";
        const std::string server = robots.scheme + "://" + robots.host + ":" + IntToText(port);
        if (const RobotsRules* known = servers_.Robots(server, robotName_)) return known;
        const std::string stored = std::string(kStateFolder) + "/robots/" +
                                   HexLong(static_cast<uint32_t>(Crc32OfString(UpperCase(server)))) + ".txt";
        FetchOutcome outcome = robotsClient_.Fetch(
            robots, port, false,
            [&](const Url&, const HttpHeader&) { return BodyTarget{&location_, stored, {}}; },
            RequestHeaders{userAgent_, {}});
        RobotsRules rules;
        std::string unread;  // why the rules could not be read
        if (outcome.result == FetchResult::Stored) {
            std::optional<std::string> text = ReadFileStart(location_, stored, RobotsRules::kMaxTextBytes);
            if (text) rules = RobotsRules::Parse(*text, robotName_);
            else unread = "the stored copy cannot be read";
        } else if (outcome.result == FetchResult::NotFound && outcome.header.Status >= 400 &&
                   outcome.header.Status < 500) {
            // None there: nothing is disallowed.
        } else if (outcome.connectFailure != ConnectFailure::None) {
            const auto unreachable = Dialled(outcome.finalUrl.host, ServerPort(outcome.finalUrl, scope_));
            servers_.NoteUnreachable(unreachable.first, unreachable.second, outcome.connectFailure);
            if (unreachable == Dialled(robots.host, port)) {
                // The URL's own server (or the proxy): the URL fails for that reason.
                if (asking) ReportFailure(*asking, outcome.header.Problem);
                return nullptr;
            }
            // robots.txt moved to a server that cannot be reached: the
            // failure is robots.txt's, not the URL's.
            unread = "it moved to " + VisibleText(ShownUrl(outcome.finalUrl, scope_)) + ", " +
                     VisibleText(outcome.header.Problem);
        } else if (outcome.result == FetchResult::Declined) {
            unread = "it moved to " + VisibleText(ShownUrl(outcome.finalUrl, scope_)) + ", " + outcome.header.Problem;
        } else {
            unread = outcome.result == FetchResult::NotFound ? VisibleText(outcome.header.StatusLine)
                                                             : VisibleText(outcome.header.Problem);
        }
        if (!unread.empty()) {
            rules = RobotsRules::DisallowAll();
            const std::string line = "Unable to read " + VisibleText(ShownUrl(robots, scope_)) + " (" + unread +
                                     "): none of its server's URLs is fetched";
            reporter_.ShowAndLog(line);
            reporter_.CountFailure(line);
        }
        servers_.KeepRobots(server, robotName_, std::move(rules));
        return servers_.Robots(server, robotName_);
    }

    // The validators of the copy the mirror holds of a URL, when an IFMOD
    // run may ask the server whether it changed: the copy is still there,
    // with the server's date. Under TRANSLATE a page's copy is its kept
    // original (the page a browser opens was rewritten from it).
    std::optional<ValidatorRecord> HeldCopyOf(VisitedSet::Id key) const {
        if (!assignment_.IfMod) return std::nullopt;
        std::optional<ValidatorRecord> record = validators_.Find(visited_.Key(key));
        if (!record) return std::nullopt;
        const std::string copy = assignment_.Translate && record->kind != StoredKind::File
                                     ? InLocation(KeptOriginalFile(scope_, scope_.location + record->localFile))
                                     : record->localFile;
        std::optional<platform::EntryStatus> status = location_.Status(copy);
        if (!status || (status->attr & platform::faDirectory)) return std::nullopt;
        if (!record->lastModified.empty()) {
            const uint32_t date = ParseHttpDate(record->lastModified);
            if (date == 0 || GetFileDate(location_, copy) != date) return std::nullopt;
        }
        return record;
    }

    // Keeps what the server said of a file stored (or found current by its
    // date) for the next run's conditional request: under the key asked
    // for and, after a redirect, under the key of the URL it came from.
    void KeepValidators(const QueuedUrl& queued, const FetchOutcome& outcome, const std::string& pageFile) {
        if (pageFile.empty()) return;
        const HttpHeader& h = outcome.header;
        ValidatorRecord record{h.IsHtml() ? StoredKind::Page : h.IsStylesheet() ? StoredKind::Stylesheet : StoredKind::File,
                               InLocation(pageFile), outcome.finalUrl.ToString(), h.LastModifiedText, h.EntityTag};
        validators_.Set(visited_.Key(queued.key), record);
        if (auto redirect = redirectedTo_.find(queued.key); redirect != redirectedTo_.end())
            validators_.Set(visited_.Key(redirect->second), record);
    }

    std::string ValidatorsFile() const { return std::string(kStateFolder) + "/" + std::string(ValidatorStore::kFileName); }

    void ReadValidators() {
        if (validatorsInTheWay_) return;
        if (std::optional<std::string> text = ReadFileStart(location_, ValidatorsFile(), kMaxValidatorsBytes))
            validators_ = ValidatorStore::Parse(*text);
    }

    void WriteValidators() {
        if (!validators_.Changed() || validatorsInTheWay_) return;
        platform::FileSink file;
        if (file.Begin(location_, ValidatorsFile()) && file.Write(validators_.Text()) && file.Commit().Ok())
            return;
        reporter_.LogLine("Unable to keep the files' dates and tags for the next run in " +
                          location_.ShownPath(ValidatorsFile()) + " (" + file.Error().Text() +
                          "): it asks for every file in full");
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

    // Queues the links of a page or stylesheet as its scan found them, with
    // the job log's lines of the scan.
    void TakeLinks(const LinkPage& page, const PageScan& scan, int level) {
        const std::string& pageFile = page.localFile;
        reporter_.ShowAndLog("Parsing " + pageFile);
        for (const PageScan::Link& link : scan.links) (void)QueueLink(page, scan.Text(link), link.everyLevel, link.syntax, level);
        for (const std::string& line : scan.logLines) reporter_.LogLine(line);
        if (!scan.unreadRest.empty()) reporter_.ShowAndLog("Unable to read " + pageFile + " to its end: " + scan.unreadRest);
        reporter_.ShowAndLog("Finished parsing " + pageFile);
    }

    void Parse(const LinkPage& page, const std::string& scanned, int level) {
        PageRewriter reader;
        if (!reader.OpenPage(scanned)) {
            reporter_.ShowAndLog("Unable to find/open " + scanned);
            return;
        }
        const PageScan scan = ScanPage(reader, level < assignment_.Level);
        (void)reader.ClosePage();
        TakeLinks(page, scan, level);
    }

    void ParseStylesheet(const LinkPage& sheet, const std::string& scanned, int level) {
        std::optional<std::string> css = ReadWholeFile(scanned, kMaxStylesheetBytes);
        if (!css) {
            reporter_.ShowAndLog("Unable to read the stylesheet " + sheet.localFile + " (missing, or larger than " +
                                 IntToText(kMaxStylesheetBytes) + " bytes)");
            return;
        }
        TakeLinks(sheet, ScanStylesheet(*css), level);
    }

    // The text a link is written back as: the file of the mirror, relative,
    // when it is there; the whole URL otherwise.
    std::string TranslatedLink(const LinkPage& page, std::string_view link, LinkSyntax syntax) const {
        if (link.size() > kMaxLinkLength) return std::string(link);
        LinkPlan plan = PlanLink(page, link, scope_, record_, syntax);
        bool local = plan.Follow() && InMirror(plan.target->visitKey);
        return local ? MirrorText(page, plan, StoredSpelling(plan.target->localFile), syntax) : plan.textOtherwise;
    }

    // A file of the mirror spelled as it is (or, for a page not yet
    // written, will be) stored: names are found without regard to case, so
    // the first file stored under a name or folder spells it for all.
    std::string StoredSpelling(const std::string& localFile) const {
        const std::string below = Respelled(InLocation(localFile));
        const std::string native = platform::NativePath(scope_.location + below);
        if (native.size() < below.size()) return localFile;
        std::string stored = native.substr(native.size() - below.size());
        return UpperCase(stored) == UpperCase(below) ? scope_.location + stored : scope_.location + below;
    }

    // A path below the location with each folder and name spelled as the
    // first file stored there spelled it.
    std::string Respelled(const std::string& below) const {
        std::string out;
        for (size_t from = 0; from < below.size();) {
            size_t end = std::min(below.find('/', from), below.size());
            auto known = spellings_.find(UpperCase(below.substr(0, end)));
            out = known != spellings_.end() ? known->second : out + below.substr(from == 0 ? 0 : from - 1, end - (from == 0 ? 0 : from - 1));
            from = end + 1;
        }
        return out;
    }
    void NoteSpelling(const std::string& below) {
        for (size_t end = below.find('/'); end != std::string::npos; end = below.find('/', end + 1))
            spellings_.emplace(UpperCase(below.substr(0, end)), below.substr(0, end));
        spellings_.emplace(UpperCase(below), below);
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
        const platform::FileError error = page.RewriteError();
        ReportRewriteFailure(pageFile, std::string(RewriteOutcomeText(outcome)) +
                                           (error.Failed() && outcome != RewriteOutcome::NotRewriting
                                                ? " (" + error.Text() + ")"
                                                : std::string()));
        KeepAPageInPlace(scanned, pageFile);
    }

    // A page or stylesheet that could not be rewritten is a failure of the
    // job: the page a browser opens is not what the mirror should hold.
    void ReportRewriteFailure(const std::string& pageFile, const std::string& why) {
        const std::string line = "Unable to rewrite " + pageFile + ": " + why;
        reporter_.ShowAndLog(line);
        reporter_.CountFailure(line, pageFile);
    }

    // After a failed rewrite: the copy a browser opens stays as it was; when
    // there is none (an emptied location, a first run) the file the server
    // sent takes its place, copied, or on a full disk given a second name
    // (a copy needs room, a name does not).
    void KeepAPageInPlace(const std::string& scanned, const std::string& pageFile) {
        if (location_.Status(InLocation(pageFile)) || CopyFile(scanned, pageFile)) return;
        if (scanned != pageFile && location_.Link(InLocation(scanned), InLocation(pageFile)).Ok()) return;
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
            ReportRewriteFailure(pageFile, "its original cannot be read whole");
        } else {
            std::string text = MapStylesheet(*css, [&](std::string_view link, bool, LinkSyntax syntax) {
                return TranslatedLink(base, link, syntax);
            });
            if (ReadWholeFile(pageFile, kMaxStylesheetBytes) == text) return;
            platform::FileSink copy;
            if (copy.Begin(location_, InLocation(pageFile)) && copy.Write(text) &&
                StampAndCommit(copy, GetFileDate(scanned)))
                return;
            copy.Abort();  // its room is needed for what follows
            ReportRewriteFailure(pageFile, "the rewritten copy could not be written (" +
                                               (copy.Problem().empty() ? copy.Error().Text() : copy.Problem()) +
                                               ")");
        }
        KeepAPageInPlace(scanned, pageFile);
    }

    // Puts the file in place with the date given (none when 0).
    static bool StampAndCommit(platform::FileSink& sink, uint32_t date) {
        if (date != 0) (void)SetFileDate(sink, date);
        return sink.Commit().Ok();
    }

    // Copies the file from into the local file to, with from's date.
    bool CopyFile(const std::string& from, const std::string& to) {
        platform::File in;
        platform::FileSink out;
        if (in.OpenRead(from).Failed() || !out.Begin(location_, InLocation(to))) return false;
        std::string block(64 * 1024, '\0');
        for (size_t n; (n = in.Read(block.data(), block.size())) > 0;)
            if (!out.Write(std::string_view(block.data(), n))) return false;
        return StampAndCommit(out, GetFileDate(from));
    }

    const HttpAssignment& assignment_;
    Reporter& reporter_;
    VisitedSet& visited_;
    const ProtectedPaths& keep_;
    HostMemory& servers_;  // the run's: servers not reached, robots.txt rules
    CrawlScope scope_;
    platform::DestinationFolder location_;  // every file of the crawl is written below it
    CrawlRecord record_;
    HttpProgressClient client_;
    HttpClient robotsClient_;  // reports nothing: a robots.txt is no file of the mirror
    const std::string userAgent_;
    const std::string robotName_;  // the product token robots.txt groups are matched with
    ValidatorStore validators_;    // under IFMOD: the last run's, updated as files come
    const std::string debugLog_;
    const TlsContext& tls_;
    const HttpFetcher& fetcher_;  // every request of the crawl goes through it
    HttpEventLines eventLines_;  // the lines of fetches made on workers
    std::deque<QueuedUrl> queue_;
    std::vector<uint8_t> marks_;  // by visit key id: Mark bits
    std::unordered_map<VisitedSet::Id, VisitedSet::Id> redirectedTo_;  // first key -> final key
    std::unordered_map<std::string, std::string> spellings_;  // upper-case path below the location -> as stored
    // Key -> local file of the links met here to files an earlier
    // assignment fetched; this crawl's own keys are not kept twice.
    std::unordered_map<VisitedSet::Id, std::string> earlierFiles_;
    std::map<std::string, std::set<std::string>> shortNamesTaken_;
    std::deque<StoredPage> pages_;  // grows without moving what it holds
    TextStore pageTexts_;           // the texts of pages_
    bool locationEmptied_ = false;
    bool validatorsInTheWay_ = false;  // a folder stands where the validators file belongs (said once)
    bool startReached_ = false;  // the start URL's server answered
};

}  // namespace

std::string MirrorLocation(const HttpAssignment& assignment) { return CrawlScope::LocationOf(assignment); }

bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited, const ProtectedPaths& keep, const TlsContext& tls, HostMemory& servers) {
    const NetworkFetcher network;
    return RunHttpAssignment(assignment, settings, reporter, visited, keep, tls, servers, network);
}

bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited, const ProtectedPaths& keep, const TlsContext& tls, HostMemory& servers,
                       const HttpFetcher& fetcher) {
    reporter.SetStatusLine("Processing task " + assignment.Name, 1);
    reporter.SetStatusLine("Process " + IntToText(assignment.Level) + " level(s)", 2);
    reporter.SetStatusLine("Store files in " + CrawlScope::LocationOf(assignment), 3);
    std::optional<CrawlScope> scope = CrawlScope::Of(assignment);
    if (!scope) {
        const std::string line = "Unable to complete download of " + assignment.Url + ": not a well-formed http or https URL";
        reporter.ShowAndLog(line);
        reporter.CountFailure(line, assignment.Url);
        return false;
    }
    Crawl crawl(assignment, std::move(*scope), settings, reporter, visited, keep, tls, servers, fetcher);
    return crawl.Run();
}

}  // namespace tx
