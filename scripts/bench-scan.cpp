// The page scanner and the page rewriter on their own, on many pages in a
// row, as a crawl uses them: every page is scanned once for its links and
// once more to write its rewritten copy. Prints the processor time per page
// of each pass. Not part of the tests; built only when asked for:
//
//   cmake --build build --target bench_scan
//   build/bench_scan time SITE_DIR [ROUNDS [PASS]]  # SITE_DIR from scripts/gen-site.py
//   build/bench_scan dump FILE...                   # every token, to compare two builds
//
// PASS is all (the default) or open, scan or rewrite alone, so that
// `perf stat` can tell one pass's user time from its system time.
// The rewritten copies go to a temporary folder of their own, which is
// removed at the end; the site is only read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "html/HtmlScanner.h"
#include "html/PageRewriter.h"

using namespace tx;
namespace fs = std::filesystem;

namespace {

double ProcessorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The HTML files below dir, in name order.
std::vector<std::string> Pages(const std::string& dir) {
    std::vector<std::string> pages;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().extension() == ".html") pages.push_back(entry.path().string());
    std::sort(pages.begin(), pages.end());
    return pages;
}

// What every pass costs besides scanning: the page opened and closed.
bool OpenAndClose(const std::string& page) {
    PageRewriter r;
    bool opened = r.OpenPage(page);
    return r.ClosePage() && opened;
}

// The first pass of a crawl: every token read, the links counted.
size_t ScanForLinks(const std::string& page) {
    PageRewriter r;
    if (!r.OpenPage(page)) return 0;
    HtmlTokenKind kind;
    std::string text;
    size_t links = 0;
    while (r.NextToken(kind, text))
        if (kind != HtmlTokenKind::Text) ++links;
    (void)r.ClosePage();
    return links;
}

// The second pass: the copy written token by token, each link's value
// replaced by a local name as the crawl would.
bool Rewrite(const std::string& page, const std::string& copy, const std::string& target) {
    PageRewriter r;
    if (!r.OpenPage(page) || !r.BeginRewrite(copy, target)) return false;
    HtmlTokenKind kind;
    std::string text;
    while (r.NextToken(kind, text)) {
        if (kind == HtmlTokenKind::Base) continue;
        if (kind == HtmlTokenKind::Src || kind == HtmlTokenKind::Href) {
            size_t q1 = text.find('"');
            size_t q2 = text.find('"', q1 + 1);
            r.WriteText(text.substr(0, q1 + 1) + "local/" + text.substr(q1 + 1, q2 - q1 - 1) + text.substr(q2));
        } else {
            r.WriteText(text);
        }
    }
    RewriteOutcome outcome = r.FinishRewrite();
    (void)r.ClosePage();
    return outcome == RewriteOutcome::Replaced || outcome == RewriteOutcome::Unchanged;
}

// pass: "all", or one of "open", "scan" and "rewrite" alone (for perf stat).
int Time(const std::string& dir, int rounds, const std::string& pass) {
    bool all = pass == "all";
    std::vector<std::string> pages = Pages(dir);
    if (pages.empty()) {
        std::fprintf(stderr, "bench_scan: no .html files below %s\n", dir.c_str());
        return 1;
    }
    fs::path out = fs::temp_directory_path() /
                   ("bench-scan-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(out);
    uintmax_t bytes = 0;
    for (const std::string& p : pages) bytes += fs::file_size(p);
    // Each round writes into a folder of its own, laid out as the site is,
    // so every copy replaces a page as in the first run of a crawl.
    std::vector<std::vector<std::string>> targets(static_cast<size_t>(rounds));
    for (int round = 0; round < rounds && (all || pass == "rewrite"); ++round)
        for (const std::string& p : pages) {
            fs::path target = out / std::to_string(round) / fs::relative(p, dir);
            fs::create_directories(target.parent_path());
            targets[static_cast<size_t>(round)].push_back(target.string());
        }
    double bestOpen = 1e9, bestScan = 1e9, bestRewrite = 1e9;
    size_t links = 0, failed = 0;
    for (int round = 0; round < rounds; ++round) {
        double tOpen = ProcessorSeconds();
        if (all || pass == "open")
            for (const std::string& p : pages) (void)OpenAndClose(p);
        double t0 = ProcessorSeconds();
        bestOpen = std::min(bestOpen, t0 - tOpen);
        links = 0;
        if (all || pass == "scan")
            for (const std::string& p : pages) links += ScanForLinks(p);
        double t1 = ProcessorSeconds();
        failed = 0;
        for (size_t i = 0; (all || pass == "rewrite") && i < pages.size(); ++i) {
            const std::string& target = targets[static_cast<size_t>(round)][i];
            if (!Rewrite(pages[i], target + ".copy", target)) ++failed;
        }
        double t2 = ProcessorSeconds();
        bestScan = std::min(bestScan, t1 - t0);
        bestRewrite = std::min(bestRewrite, t2 - t1);
    }
    fs::remove_all(out);
    double n = static_cast<double>(pages.size());
    std::printf("%zu pages, %.0f bytes a page, %zu link tokens; best of %d rounds, processor time:\n", pages.size(),
                static_cast<double>(bytes) / n, links, rounds);
    std::printf("  open and close  %8.3f s  %8.1f us a page\n", bestOpen, bestOpen / n * 1e6);
    std::printf("  scan for links  %8.3f s  %8.1f us a page\n", bestScan, bestScan / n * 1e6);
    std::printf("  rewrite         %8.3f s  %8.1f us a page\n", bestRewrite, bestRewrite / n * 1e6);
    if (failed) std::printf("  %zu rewrites failed\n", failed);
    return failed ? 1 : 0;
}

// Every token of each file on a line of its own: kind, then the text with
// control characters and backslashes escaped; then how the scan ended.
int Dump(int count, char** files) {
    for (int i = 0; i < count; ++i) {
        std::printf("== %s\n", files[i]);
        PageRewriter r;
        if (!r.OpenPage(files[i])) {
            std::printf("not opened\n");
            continue;
        }
        HtmlTokenKind kind;
        std::string text;
        while (r.NextToken(kind, text)) {
            std::printf("%d ", static_cast<int>(kind));
            for (unsigned char c : text) {
                if (c < 32 || c == '\\' || c >= 127) std::printf("\\%02x", c);
                else std::putchar(c);
            }
            std::putchar('\n');
        }
        std::printf("end: completed %d, fault %s\n", r.ScanCompleted() ? 1 : 0, std::string(ScannerFaultText(r.Fault())).c_str());
        (void)r.ClosePage();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "time" && argc >= 3)
        return Time(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 3, argc >= 5 ? argv[4] : "all");
    if (mode == "dump") return Dump(argc - 2, argv + 2);
    std::fprintf(stderr, "usage: bench_scan time SITE_DIR [ROUNDS [all|open|scan|rewrite]] | bench_scan dump FILE...\n");
    return 2;
}
