/*
 * Begins each exchange as a new HttpTransaction on the pool, settings and observer it is given.
 */
#include "http/NetworkFetcher.h"

#include "http/HttpTransaction.h"

namespace tx {

std::unique_ptr<HttpExchange> NetworkFetcher::Begin(ConnectionPool& pool, const HttpSettings& settings,
                                                    HttpObserver& events) const {
    return std::make_unique<HttpTransaction>(pool, settings, events);
}

}  // namespace tx
