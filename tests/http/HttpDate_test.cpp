/*
 * Checks ParseHttpDate on the usual, dashed and asctime date forms, in any letter case, comparing
 * each result with PackDosTime of the expected fields; text it cannot read, or a field out of
 * range, must give 0.
 */
#include "http/HttpDate.h"

#include <gtest/gtest.h>

#include "common/DosTime.h"

using namespace tx;

TEST(HttpDate, Table) {
    // Dashed two-digit years below 81 land in the 2000s ("80" gives 2080, "81" gives 1981), and a
    // leap second of 60 is kept as 59.
    struct Case { const char* value; DateTimeFields t; } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", {1994, 11, 6, 8, 49, 37}},
        {"SUN, 06 NOV 1994 08:49:37 GMT", {1994, 11, 6, 8, 49, 37}},
        {"Sunday, 06-Nov-94 08:49:37 GMT", {1994, 11, 6, 8, 49, 37}},
        {"Sun Nov  6 08:49:37 1994", {1994, 11, 6, 8, 49, 37}},
        {"Thu, 01-Jan-80 00:00:00 GMT", {2080, 1, 1, 0, 0, 0}},
        {"Thu, 01-Jan-81 00:00:00 GMT", {1981, 1, 1, 0, 0, 0}},
        {"Mon, 31 Dec 2029 23:59:60 GMT", {2029, 12, 31, 23, 59, 59}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseHttpDate(c.value), PackDosTime(c.t)) << c.value;
    for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994", "Sun, 32 Nov 1994 08:49:37 GMT",
                            "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 24:00:00 GMT", "Sun, 06 Nov 1994 8:x:37 GMT"})
        EXPECT_EQ(ParseHttpDate(bad), 0u) << bad;
}
