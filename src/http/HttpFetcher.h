#pragma once
// Where a client's or a crawl's requests go: each request (with its
// redirects) is an HttpExchange begun here. NetworkFetcher asks the
// servers, on connections of the pool given; a test may give a crawl a
// fetcher that answers from a table of pages. Begin is called from any
// thread that fetches, side by side.
#include <memory>

#include "http/ConnectionPool.h"
#include "http/HttpEvents.h"
#include "http/HttpExchange.h"

namespace tx {

class HttpFetcher {
public:
    virtual ~HttpFetcher() = default;
    // An exchange for one request at a time, reporting to events; pool
    // (the connections it may take), settings and events outlive it.
    virtual std::unique_ptr<HttpExchange> Begin(ConnectionPool& pool, const HttpSettings& settings,
                                                HttpObserver& events) const = 0;
};

}  // namespace tx
