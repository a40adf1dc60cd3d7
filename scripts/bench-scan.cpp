// The page scanner and the page rewriter on their own, on many pages in a
// row, as a crawl uses them: every page is scanned once for its links and
// once more to write its rewritten copy. Prints the processor time per page
// of each pass. Not part of the tests; built only when asked for:
//
//   cmake --build build --target bench_scan
//   build/bench_scan time SITE_DIR [ROUNDS [PASS]]  # SITE_DIR from scripts/gen-site.py
//   build/bench_scan dump FILE...                   # every token, to compare two builds
//   build/bench_scan dump-joined FILE...            # every token as the crawl reads them
//
// The passes: "open" (each page opened and closed, what every pass pays
// besides scanning), "tokens" (scanned token by token, NextToken),
// "scan" (scanned as the crawl scans for links: Text joined, NextPiece) and
// "rewrite" (the copy written as the crawl writes it, Text joined). PASS is
// all (the default) or one of them alone, so that `perf stat` can tell one
// pass's user time from its system time. The rewritten copies go to a
// temporary folder of their own, removed at the end; the site is only read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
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

bool OpenAndClose(const std::string& page) {
    PageRewriter r;
    bool opened = r.OpenPage(page);
    return r.ClosePage() && opened;
}

// Every token read, the links counted.
size_t ScanTokens(const std::string& page) {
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

// Every piece read, the links counted.
size_t ScanPieces(const std::string& page) {
    PageRewriter r;
    if (!r.OpenPage(page)) return 0;
    HtmlTokenKind kind;
    std::string_view text;
    size_t links = 0;
    while (r.NextPiece(kind, text))
        if (kind != HtmlTokenKind::Text) ++links;
    (void)r.ClosePage();
    return links;
}

// The copy written piece by piece, each link's value given a local name.
bool Rewrite(const std::string& page, const std::string& copy, const std::string& target) {
    PageRewriter r;
    if (!r.OpenPage(page) || !r.BeginRewrite(copy, target)) return false;
    HtmlTokenKind kind;
    std::string_view text;
    while (r.NextPiece(kind, text)) {
        if (kind == HtmlTokenKind::Base) continue;
        if (kind == HtmlTokenKind::Src || kind == HtmlTokenKind::Href) {
            size_t q1 = text.find('"');
            std::string link(text.substr(0, q1 + 1));
            link += "local/";
            link += text.substr(q1 + 1);
            r.WriteText(link);
        } else {
            r.WriteText(text);
        }
    }
    RewriteOutcome outcome = r.FinishRewrite();
    (void)r.ClosePage();
    return outcome == RewriteOutcome::Replaced || outcome == RewriteOutcome::Unchanged;
}

struct Pass {
    const char* name;
    const char* label;
    double best = 1e9;  // processor seconds of the best round
};

int Time(const std::string& dir, int rounds, const std::string& only) {
    std::vector<std::string> pages = Pages(dir);
    if (pages.empty()) {
        std::fprintf(stderr, "bench_scan: no .html files below %s\n", dir.c_str());
        return 1;
    }
    Pass passes[] = {{"open", "open and close"},
                     {"tokens", "scan token by token"},
                     {"scan", "scan, text joined"},
                     {"rewrite", "rewrite, text joined"}};
    auto runs = [&](const Pass& p) { return only == "all" || only == p.name; };
    fs::path out = fs::temp_directory_path() /
                   ("bench-scan-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // Each round writes into a folder of its own, laid out as the site is,
    // so every copy takes a page's place as in the first run of a crawl.
    std::vector<std::vector<std::string>> targets(static_cast<size_t>(rounds));
    std::set<std::string> folders;
    for (int round = 0; round < rounds && runs(passes[3]); ++round)
        for (const std::string& p : pages) {
            fs::path target = out / std::to_string(round) / fs::path(p).lexically_relative(dir);
            folders.insert(target.parent_path().string());
            targets[static_cast<size_t>(round)].push_back(target.string());
        }
    for (const std::string& folder : folders) fs::create_directories(folder);
    uintmax_t bytes = 0;
    for (const std::string& p : pages) bytes += fs::file_size(p);
    size_t links = 0, failed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Pass& pass : passes) {
            if (!runs(pass)) continue;
            std::string_view name = pass.name;
            double start = ProcessorSeconds();
            links = 0;
            failed = 0;
            for (size_t i = 0; i < pages.size(); ++i) {
                if (name == "open") failed += OpenAndClose(pages[i]) ? 0 : 1;
                if (name == "tokens") links += ScanTokens(pages[i]);
                if (name == "scan") links += ScanPieces(pages[i]);
                if (name == "rewrite") {
                    const std::string& target = targets[static_cast<size_t>(round)][i];
                    failed += Rewrite(pages[i], target + ".copy", target) ? 0 : 1;
                }
            }
            pass.best = std::min(pass.best, ProcessorSeconds() - start);
        }
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
    double n = static_cast<double>(pages.size());
    std::printf("%zu pages, %.0f bytes a page; best of %d rounds, processor time:\n", pages.size(),
                static_cast<double>(bytes) / n, rounds);
    for (const Pass& pass : passes)
        if (runs(pass)) std::printf("  %-22s %8.3f s %8.1f us a page\n", pass.label, pass.best, pass.best / n * 1e6);
    if (links) std::printf("  %zu link tokens a round\n", links);
    if (failed) std::printf("  %zu pages failed\n", failed);
    return failed ? 1 : 0;
}

// Every token of each file on a line of its own: kind, then the text with
// control characters and backslashes escaped; then how the scan ended.
// joined: as the crawl reads a page, Text next to each other joined.
int Dump(int count, char** files, bool joined) {
    for (int i = 0; i < count; ++i) {
        std::printf("== %s\n", files[i]);
        PageRewriter r;
        if (!r.OpenPage(files[i])) {
            std::printf("not opened\n");
            continue;
        }
        HtmlTokenKind kind;
        std::string token;
        std::string_view text;
        while (joined ? r.NextPiece(kind, text) : r.NextToken(kind, token)) {
            if (!joined) text = token;
            std::printf("%d ", static_cast<int>(kind));
            for (unsigned char c : text) {
                if (c < 32 || c == '\\' || c >= 127) std::printf("\\%02x", c);
                else std::putchar(c);
            }
            std::putchar('\n');
        }
        std::printf("end: completed %d, fault %s\n", r.ScanCompleted() ? 1 : 0,
                    std::string(ScannerFaultText(r.Fault())).c_str());
        (void)r.ClosePage();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "time" && argc >= 3)
        return Time(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 3, argc >= 5 ? argv[4] : "all");
    if (mode == "dump" || mode == "dump-joined") return Dump(argc - 2, argv + 2, mode == "dump-joined");
    std::fprintf(stderr,
                 "usage: bench_scan time SITE_DIR [ROUNDS [all|open|tokens|scan|rewrite]]\n"
                 "       bench_scan dump FILE... | bench_scan dump-joined FILE...\n");
    return 2;
}
