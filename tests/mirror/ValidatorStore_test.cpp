#include "mirror/ValidatorStore.h"

#include <gtest/gtest.h>

using namespace tx;

TEST(ValidatorStore, RecordsGoThroughTheTextAndBack) {
    ValidatorStore store;
    EXPECT_FALSE(store.Changed());
    const ValidatorRecord page{StoredKind::Page, "docs/a b.html", "http://h:8080/docs/a%20b.html",
                               "Sun, 06 Nov 1994 08:49:37 GMT", "\"5f-1c\""};
    const ValidatorRecord sheet{StoredKind::Stylesheet, "css/s.css", "http://h/css/s.css", "", "W/\"x\""};
    const ValidatorRecord image{StoredKind::File, "img/i.gif", "http://h/img/i.gif", "Mon, 07 Nov 1994 08:49:37 GMT", ""};
    store.Set("HTTP://H:8080/DOCS/A B.HTML", page);
    store.Set("HTTP://H:80/CSS/S.CSS", sheet);
    store.Set("HTTP://H:80/IMG/I.GIF", image);
    EXPECT_TRUE(store.Changed());
    ValidatorStore read = ValidatorStore::Parse(store.Text());
    EXPECT_FALSE(read.Changed());
    EXPECT_EQ(read.Count(), 3u);
    EXPECT_EQ(read.Find("HTTP://H:8080/DOCS/A B.HTML"), page);
    EXPECT_EQ(read.Find("HTTP://H:80/CSS/S.CSS"), sheet);
    EXPECT_EQ(read.Find("HTTP://H:80/IMG/I.GIF"), image);
    EXPECT_EQ(read.Find("HTTP://H:80/OTHER"), std::nullopt);
    EXPECT_EQ(read.Text(), store.Text());  // the same records give the same text
    // The same record again changes nothing; another one does.
    read.Set("HTTP://H:80/IMG/I.GIF", image);
    EXPECT_FALSE(read.Changed());
    ValidatorRecord newer = image;
    newer.lastModified = "Tue, 08 Nov 1994 08:49:37 GMT";
    read.Set("HTTP://H:80/IMG/I.GIF", newer);
    EXPECT_TRUE(read.Changed());
    EXPECT_EQ(read.Find("HTTP://H:80/IMG/I.GIF"), newer);
    read.Clear();
    EXPECT_EQ(read.Count(), 0u);
}

// The file is read without trusting it: a line that does not read as a
// record, or names a file outside the location, is passed over.
TEST(ValidatorStore, LinesThatDoNotReadArePassedOver) {
    struct Case { std::string line; bool kept; } cases[] = {
        {"K\tpage\ta.html\thttp://h/a.html\tSun, 06 Nov 1994 08:49:37 GMT\t", true},
        {"K\tfile\tsub/b.gif\thttp://h/b.gif\t\t\"e\"", true},
        {"K\tpage\ta.html\thttp://h/a.html\t\t", false},  // no validator
        {"K\timage\ta.gif\thttp://h/a.gif\tx\t", false},  // no such kind
        {"K\tpage\t../a.html\thttp://h/a.html\tx\t", false},
        {"K\tpage\tsub/../../a.html\thttp://h/a.html\tx\t", false},
        {"K\tpage\t/etc/passwd\thttp://h/a.html\tx\t", false},
        {"K\tpage\tsub\\..\\a.html\thttp://h/a.html\tx\t", false},
        {"K\tpage\tsub//a.html\thttp://h/a.html\tx\t", false},
        {"K\tpage\tsub/\thttp://h/a.html\tx\t", false},
        {"K\tpage\t\thttp://h/a.html\tx\t", false},
        {"K\tpage\ta.html\t\tx\t", false},  // no URL
        {"K\tpage\ta.html\thttp://h/a.html\tx", false},  // a field missing
        {"K\tpage\ta.html\thttp://h/a.html\tx\t\t", false},  // one too many
        {"K\tpage\ta\x01.html\thttp://h/a.html\tx\t", false},
        {"# K\tpage\ta.html\thttp://h/a.html\tx\t", false},
        {"\tpage\ta.html\thttp://h/a.html\tx\t", false},  // no key
    };
    for (const Case& c : cases) {
        ValidatorStore store = ValidatorStore::Parse("# heading\n" + c.line + "\n");
        EXPECT_EQ(store.Find("K").has_value(), c.kept) << c.line;
    }
    // Records that a line cannot hold are not kept; one that was there goes.
    ValidatorStore store;
    store.Set("K", {StoredKind::File, "a.gif", "http://h/a.gif", "x", ""});
    store.Set("K", {StoredKind::File, "a\tb.gif", "http://h/a.gif", "x", ""});
    EXPECT_FALSE(store.Find("K").has_value());
    store.Set("L", {StoredKind::File, "l.gif", "http://h/l.gif", "x\ny", ""});
    store.Set("M", {StoredKind::File, "m.gif", "http://h/m.gif", "", ""});
    EXPECT_EQ(store.Count(), 0u);
}
