#pragma once
// The fetcher the program uses: every request is an HttpTransaction on
// connections of the pool given.
#include "http/HttpFetcher.h"

namespace tx {

class NetworkFetcher : public HttpFetcher {
public:
    std::unique_ptr<HttpExchange> Begin(ConnectionPool& pool, const HttpSettings& settings,
                                        HttpObserver& events) const override;
};

}  // namespace tx
