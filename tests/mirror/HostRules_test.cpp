#include "mirror/HostRules.h"

#include <gtest/gtest.h>

using namespace tx;

TEST(HostRules, PatternsMatchWholeHostsOrHostAndPort) {
    struct Case { const char* patterns; const char* host; uint16_t port; bool follows; } cases[] = {
        {"", "anything.test", 80, true},
        {";;", "anything.test", 80, true},  // empty pieces name nothing: every host
        {"www.example.com", "www.example.com", 80, true},
        {"www.example.com", "WWW.Example.COM", 8080, true},
        {"WWW.EXAMPLE.COM", "www.example.com", 80, true},
        {"www.example.com", "example.com", 80, false},
        // a pattern names the whole host: no prefix, no suffix
        {"example.com", "example.com.elsewhere.test", 80, false},
        {"example.com", "www.example.com", 80, false},
        {"127.0.0.1", "127.0.0.10", 80, false},
        {"*.example.com", "www.example.com", 80, true},
        {"*.example.com", "a.b.example.com", 80, true},
        {"*.example.com", "example.com", 80, false},
        {"*example.com", "example.com", 80, true},
        {"127.0.0.?", "127.0.0.2", 80, true},
        {"127.0.0.?", "127.0.0.22", 80, false},
        {"*", "any.host", 1, true},
        // with a port: that server only
        {"127.0.0.1:8080", "127.0.0.1", 8080, true},
        {"127.0.0.1:8080", "127.0.0.1", 80, false},
        {"[::1]", "[::1]", 8080, true},
        {"[::1]:8080", "[::1]", 8080, true},
        {"[::1]:8080", "[::1]", 80, false},
        // several, with blanks around them
        {" a.test ; b.test ", "b.test", 80, true},
        {"a.test;b.test", "c.test", 80, false},
        {"a.test;;b.test", "b.test", 80, true},
    };
    for (const Case& c : cases) {
        HostRules rules = HostRules::Of(c.patterns);
        EXPECT_EQ(rules.Follows(c.host, c.port), c.follows) << "\"" << c.patterns << "\" " << c.host << ":" << c.port;
    }
}

TEST(HostRules, AddedHostsAreFollowedAtEveryPort) {
    HostRules rules = HostRules::Of("cdn.test");
    EXPECT_FALSE(rules.Follows("start.test", 80));
    rules.Add("Start.Test");
    EXPECT_TRUE(rules.Follows("start.test", 80));
    EXPECT_TRUE(rules.Follows("START.TEST", 8443));
    EXPECT_FALSE(rules.Follows("www.start.test", 80));
    // A host with a wildcard character in it is that host, no pattern.
    rules.Add("a*b");
    EXPECT_TRUE(rules.Follows("a*b", 80));
    EXPECT_FALSE(rules.Follows("axxb", 80));
    EXPECT_TRUE(rules.Follows("cdn.test", 80));
    // Without patterns every host is followed, added or not.
    HostRules every;
    every.Add("x.test");
    EXPECT_TRUE(every.FollowsEvery());
    EXPECT_TRUE(every.Follows("y.test", 80));
}
