/*
 * Tests HostMemory, which remembers servers a connection failed to reach, counts the links left
 * unfollowed to them, and keeps robots rules per server and robot. A failure to find or route to a
 * host counts for that host at every port. A refused or timed-out connection counts only for its
 * own port, and no other outcome is kept.
 */
#include "mirror/HostMemory.h"

#include <gtest/gtest.h>

using namespace tx;

// Which failures are remembered, and for which ports.
TEST(HostMemory, ServersThatCouldNotBeReached) {
    struct Case {
        ConnectFailure why;
        bool remembered;
        bool everyPort;  // a failure of the name (or its route) holds for every port
    } cases[] = {
        {ConnectFailure::NoSuchHost, true, true},  {ConnectFailure::LookupFailed, true, true},
        {ConnectFailure::NoRoute, true, true},     {ConnectFailure::Refused, true, false},
        {ConnectFailure::TimedOut, true, false},   {ConnectFailure::Other, false, false},
        {ConnectFailure::None, false, false},
    };
    // A fresh memory for each case keeps one failure from showing up in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(ConnectFailureText(c.why));
        HostMemory memory;
        memory.NoteUnreachable("h.test", 8080, c.why);
        EXPECT_EQ(memory.Unreachable("h.test", 8080), c.remembered ? c.why : ConnectFailure::None);
        EXPECT_EQ(memory.Unreachable("h.test", 80), c.everyPort ? c.why : ConnectFailure::None);
        EXPECT_EQ(memory.Unreachable("other.test", 8080), ConnectFailure::None);
        // Hosts match whole, so neither another host nor one that starts with h.test is taken for
        // it.
        EXPECT_EQ(memory.Unreachable("h.test.other", 8080), ConnectFailure::None);
    }
}

TEST(HostMemory, LinksLeftAreCountedPerServerAndTakenOnce) {
    HostMemory memory;
    memory.NoteUnreachable("127.0.0.2", 8080, ConnectFailure::Refused);
    memory.NoteUnreachable("256.0.0.1", 80, ConnectFailure::NoSuchHost);
    memory.NoteUnreachable("127.0.0.2", 8080, ConnectFailure::TimedOut);  // known already: stays refused
    for (int i = 0; i < 3; ++i) memory.NoteLinkLeft("127.0.0.2", 8080);
    memory.NoteLinkLeft("256.0.0.1", 443);
    memory.NoteLinkLeft("127.0.0.2", 9090);  // not remembered: not counted
    std::vector<HostMemory::LinksLeft> left = memory.TakeLinksLeft();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].server, "127.0.0.2:8080");
    EXPECT_EQ(left[0].why, ConnectFailure::Refused);
    EXPECT_EQ(left[0].links, 3u);
    EXPECT_EQ(left[1].server, "256.0.0.1");
    EXPECT_EQ(left[1].links, 1u);
    EXPECT_TRUE(memory.TakeLinksLeft().empty());  // counted again from 0
    memory.NoteLinkLeft("256.0.0.1", 80);
    ASSERT_EQ(memory.TakeLinksLeft().size(), 1u);
    EXPECT_EQ(memory.Unreachable("127.0.0.2", 8080), ConnectFailure::Refused);  // still remembered
}

TEST(HostMemory, RobotsRulesByServerAndRobot) {
    HostMemory memory;
    EXPECT_EQ(memory.Robots("http://h:80", "Tovalex"), nullptr);
    memory.KeepRobots("http://h:80", "Tovalex", RobotsRules::DisallowAll());
    // Robot names match without regard to case, but the server text, scheme and port included,
    // must match exactly as given.
    ASSERT_NE(memory.Robots("http://h:80", "TOVALEX"), nullptr);
    EXPECT_FALSE(memory.Robots("http://h:80", "tovalex")->Allows("/a.html"));
    EXPECT_EQ(memory.Robots("https://h:443", "Tovalex"), nullptr);
    EXPECT_EQ(memory.Robots("http://h:80", "Archiver"), nullptr);
}
