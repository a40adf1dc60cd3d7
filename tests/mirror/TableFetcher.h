#pragma once
// A fetcher that answers from a table of pages in memory, so a crawl can be
// tested in the test's own process, without a socket: each URL's status,
// header fields and body, a body cut short, servers that refuse every
// connection. It keeps the URLs asked for, in the order asked, and serves
// any number of fetches side by side. An answer may be held back until
// another URL has been asked for, so the answers of a crawl on several
// connections arrive in an order other than the queue's.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http/HttpFetcher.h"

namespace txtest {

struct TablePage {
    int status = 200;
    std::string contentType = "text/html";  // empty: no Content-Type field
    std::string location;                    // the Location field of a redirect
    std::string lastModified, entityTag;     // the validators; a request naming either gets a 304
    std::string body;
    // The connection ends after this many bytes of the body (a body cut
    // short); npos: the whole body comes.
    size_t cutAfter = std::string::npos;
};

class TableFetcher : public tx::HttpFetcher {
public:
    // url: as the crawl names it ("http://127.0.0.1/a.html"). A URL not in
    // the table answers 404.
    void Add(const std::string& url, TablePage page) { pages_[url] = std::move(page); }
    void Page(const std::string& url, std::string html) { Add(url, TablePage{200, "text/html", {}, {}, {}, std::move(html)}); }
    void File(const std::string& url, std::string contentType, std::string body) {
        Add(url, TablePage{200, std::move(contentType), {}, {}, {}, std::move(body)});
    }
    void Redirect(const std::string& url, std::string target, int status = 301) {
        Add(url, TablePage{status, {}, std::move(target), {}, {}, {}});
    }
    // Nothing listens at host:port: every connection is refused.
    void Refuse(const std::string& hostAndPort) { refused_.insert(hostAndPort); }
    // The answer for url waits until laterUrl has been asked for (at most
    // some seconds: a crawl on one connection never asks for it first).
    void HoldUntilAsked(const std::string& url, const std::string& laterUrl) { holds_[url] = laterUrl; }

    // The URLs asked for, in order; a request naming a held copy's
    // validators is followed by " (conditional)".
    std::vector<std::string> Asked() const;
    void ForgetAsked();

    std::unique_ptr<tx::HttpExchange> Begin(tx::ConnectionPool& pool, const tx::HttpSettings& settings,
                                            tx::HttpObserver& events) const override;

private:
    friend class TableExchange;
    // Notes url as asked for, then waits while its answer is held.
    void Asking(const std::string& url, bool conditional) const;

    std::map<std::string, TablePage> pages_;
    std::set<std::string> refused_;
    std::map<std::string, std::string> holds_;
    mutable std::mutex mutex_;
    mutable std::condition_variable askedChanged_;
    mutable std::vector<std::string> asked_;
    mutable std::set<std::string> askedSet_;
};

}  // namespace txtest
