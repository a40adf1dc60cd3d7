#include "support/TimeZoneScope.h"

#include <time.h>

#include <cstdlib>

namespace txtest {

TimeZoneScope::TimeZoneScope(const std::string& zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();  // the C library reads TZ again only when told
}

TimeZoneScope::~TimeZoneScope() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace txtest
