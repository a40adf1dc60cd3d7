/*
 * Tests the Url type. It covers parsing absolute http and https URLs into host, port, path, query
 * and fragment, and their serialised form and request target. It also covers default ports and
 * file names, strict reference resolution (Resolve), the forgiving resolution used for links
 * (ResolveLink), parsing of typed addresses, and dot-segment removal. Most tests are tables, and
 * their results are parsed again to check that a serialised URL reads back the same.
 */
#include "http/Url.h"

#include <gtest/gtest.h>

using namespace tx;

// Rows that should fail give only the text and false, so their default fields are never read.
TEST(Url, ParseTable) {
    struct Case {
        const char* text;
        bool ok;
        const char* host = "";
        uint16_t port = 0;
        const char* path = "";
        const char* query = "";
        const char* fragment = "";
        const char* serialised = "";
        const char* target = "";
    } cases[] = {
        {"http://h", true, "h", 0, "/", "", "", "http://h/", "/"},
        {"HTTP://Example.ORG/A/b.html", true, "example.org", 0, "/A/b.html", "", "", "http://example.org/A/b.html", "/A/b.html"},
        {"http://h:8080/d/", true, "h", 8080, "/d/", "", "", "http://h:8080/d/", "/d/"},
        {"http://h/a/b.cgi?x=1&y=2#part", true, "h", 0, "/a/b.cgi", "x=1&y=2", "part", "http://h/a/b.cgi?x=1&y=2#part",
         "/a/b.cgi?x=1&y=2"},
        {"http://h?q", true, "h", 0, "/", "q", "", "http://h/?q", "/?q"},
        {"http://h#top", true, "h", 0, "/", "", "top", "http://h/#top", "/"},
        {"http://h/a b/\xe4.html?q=1 2", true, "h", 0, "/a b/\xe4.html", "q=1 2", "", "http://h/a b/\xe4.html?q=1 2",
         "/a%20b/%E4.html?q=1%202"},
        {"http://127.0.0.1:65535/", true, "127.0.0.1", 65535, "/", "", "", "http://127.0.0.1:65535/", "/"},
        {"http://h:/x", true, "h", 0, "/x", "", "", "http://h/x", "/x"},  // an empty port names none
        {"http://[::1]:8080/x", true, "[::1]", 8080, "/x", "", "", "http://[::1]:8080/x", "/x"},
        {"http://[::1]/", true, "[::1]", 0, "/", "", "", "http://[::1]/", "/"},
        // Normalised: dot segments ("%2e" too) and backslashes as browsers read them.
        {"http://h/a/./b/../c", true, "h", 0, "/a/c", "", "", "http://h/a/c", "/a/c"},
        {"http://h/%2e%2E/%2e/x", true, "h", 0, "/x", "", "", "http://h/x", "/x"},
        {"http://h/a\\..\\..\\b?c\\d", true, "h", 0, "/b", "c\\d", "", "http://h/b?c\\d", "/b?c\\d"},
        {"http://h\\x", true, "h", 0, "/x", "", "", "http://h/x", "/x"},
        {"http://h/%252e%252e/x", true, "h", 0, "/%252e%252e/x", "", "", "http://h/%252e%252e/x", "/%252e%252e/x"},
        {"https://h/", true, "h", 0, "/", "", "", "https://h/", "/"},
        {"HTTPS://H:8443/x?y", true, "h", 8443, "/x", "y", "", "https://h:8443/x?y", "/x?y"},
        {"https:h/", false},
        {"httpx://h/", false},
        {"ftp://h/", false},
        {"h/x.gif", false},
        {"http://", false},
        {"http:///path", false},
        {"http://user:pw@h/", false},
        {"http://h:65536/", false},
        {"http://h:0/", false},
        {"http://h:80x/", false},
        // A ":" in the host outside "[...]" is no port.
        {"http://a:b:/x", false},
        {"http://a:b/x", false},
        {"http://h:80:81/", false},
        {"http://[::1/", false},
        {"http://[::1]x/", false},
        {"http://a b/", false},
        {"http://h/a\r\nX-Injected: 1", false},
        {"http://h/\x1b[2J", false},
    };
    // For each accepted row, the parts, the serialised form and the request target are compared.
    // Then the serialised form is parsed again and must serialise unchanged.
    for (const Case& c : cases) {
        std::optional<Url> url = Url::Parse(c.text);
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        // The host comes back lower-cased and without its port; the port is 0 when none is written
        // or the one written is empty.
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
        EXPECT_EQ(url->query, c.query) << c.text;
        EXPECT_EQ(url->fragment, c.fragment) << c.text;
        // The serialised form keeps a blank and a raw byte as written, while the request target
        // percent-encodes them: "/a b/\xe4.html?q=1 2" gives "/a%20b/%E4.html?q=1%202".
        EXPECT_EQ(url->ToString(), c.serialised) << c.text;
        EXPECT_EQ(url->RequestTarget(), c.target) << c.text;  // never a fragment
        EXPECT_EQ(Url::Parse(url->ToString())->ToString(), url->ToString()) << c.text;
    }
}

TEST(Url, PortsAndNames) {
    Url own = *Url::Parse("http://h/a/b.html");
    // A port in the URL wins, otherwise a non-zero argument, otherwise 80 for http or 443 for
    // https. Here own has no port, so 0 gives 80 and 8080 gives 8080, while "h:81" gives 81
    // despite 8080.
    EXPECT_EQ(own.EffectivePort(0), 80);
    EXPECT_EQ(own.EffectivePort(8080), 8080);
    EXPECT_EQ(Url::Parse("http://h:81/")->EffectivePort(8080), 81);
    EXPECT_EQ(Url::Parse("https://h/")->EffectivePort(0), 443);
    EXPECT_EQ(Url::Parse("https://h/")->EffectivePort(8443), 8443);
    EXPECT_EQ(Url::Parse("https://h/")->scheme, "https");
    // An upper-case HTTPS scheme still counts as secure.
    EXPECT_TRUE(Url::Parse("HTTPS://h/")->Secure());
    EXPECT_FALSE(own.Secure());
    // FileName is the last path segment, and it is empty when the path ends in a slash.
    EXPECT_EQ(own.FileName(), "b.html");
    EXPECT_EQ(Url::Parse("http://h/a/")->FileName(), "");
    // WithoutFragment keeps the query and drops only "#y".
    EXPECT_EQ(Url::Parse("http://h/a/b.cgi?x=1#y")->WithoutFragment(), "http://h/a/b.cgi?x=1");
}

// The reference examples of RFC 3986, 5.4, that stay within http, against
// the base http://a/b/c/d;p?q.
TEST(Url, ResolveTable) {
    // A base with a parameter segment and a query, so the rows show which parts each kind of
    // reference replaces.
    Url base = *Url::Parse("http://a/b/c/d;p?q");
    struct Case { const char* reference, *resolved; } cases[] = {
        {"g", "http://a/b/c/g"},           {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},         {"/g", "http://a/g"},
        {"//g", "http://g/"},              {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},       {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},       {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},         {"g;x", "http://a/b/c/g;x"},
        {"", "http://a/b/c/d;p?q"},        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},           {"..", "http://a/b/"},
        {"../", "http://a/b/"},            {"../g", "http://a/b/g"},
        {"../..", "http://a/"},            {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},      {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},            {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},         {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},       {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},     {"g/../h", "http://a/b/c/h"},
        {"HTTP://Other:81/x/../y", "http://other:81/y"},
        {"https://a/x/../y", "https://a/y"},
        {"HTTPS://S:8443", "https://s:8443/"},
    };
    for (const Case& c : cases) {
        std::optional<Url> url = base.Resolve(c.reference);
        ASSERT_TRUE(url) << c.reference;
        EXPECT_EQ(url->ToString(), c.resolved) << c.reference;
    }
    // Strict resolution refuses other schemes, a scheme without "//" even when it is http, and a
    // reference holding CR LF.
    for (const char* other : {"https:a", "mailto:x@y", "javascript:void(0)", "http:g", "ftp://a/", "g\r\nX: 1"})
        EXPECT_FALSE(base.Resolve(other)) << other;
}

// A page or a redirect over https keeps its scheme for references that name none.
TEST(Url, ResolveAgainstHttps) {
    // An https base with a port, so the rows show the scheme and port carried into relative
    // references, and the port dropped for "//host".
    Url base = *Url::Parse("https://a:8443/b/c");
    struct Case { const char* reference, *resolved; } cases[] = {
        {"g", "https://a:8443/b/g"},
        {"//g/x", "https://g/x"},
        {"/x?q#f", "https://a:8443/x?q#f"},
        {"http://a/b/", "http://a/b/"},
    };
    for (const Case& c : cases) {
        std::optional<Url> url = base.Resolve(c.reference);
        ASSERT_TRUE(url) << c.reference;
        EXPECT_EQ(url->ToString(), c.resolved) << c.reference;
    }
}

TEST(Url, ParseAsTyped) {
    // A text without a scheme is read as http. A scheme other than http or https is refused, and
    // so is a host with a stray colon.
    EXPECT_EQ(Url::ParseAsTyped("h/docs/a.html")->ToString(), "http://h/docs/a.html");
    EXPECT_EQ(Url::ParseAsTyped("localhost:8080/x")->ToString(), "http://localhost:8080/x");
    EXPECT_EQ(Url::ParseAsTyped("HTTPS://h/")->ToString(), "https://h/");
    EXPECT_FALSE(Url::ParseAsTyped("ftp://h/x"));
    EXPECT_FALSE(Url::ParseAsTyped("a:b:/x"));
}

TEST(Url, RemoveDotSegments) {
    // Only a segment that is exactly "." or "..", with either dot possibly written %2e or %2E, is
    // removed. "...", "%2e%2e%2e", "%2f.." and the empty segment in "//" stay. A path without a
    // leading slash works too: "mid/content=5/../6" gives "mid/6".
    struct Case { const char* in; const char* out; } cases[] = {
        {"/a/b/c/./../../g", "/a/g"}, {"/../a", "/a"},  {"/a/..", "/"},      {"/a/.", "/a/"},
        {"/", "/"},                   {"/a//b", "/a//b"}, {"/a/%2E%2e/b", "/b"}, {"/a/b/", "/a/b/"},
        {"/a/.%2e/b", "/b"},          {"/a/%2e./b", "/b"}, {"/a/%2e/b", "/a/b"}, {"/a/.../b", "/a/.../b"},
        {"/a/%2e%2e%2e/b", "/a/%2e%2e%2e/b"}, {"/a/%2f../b", "/a/%2f../b"}, {"mid/content=5/../6", "mid/6"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoveDotSegments(c.in), c.out) << c.in;
}

// Links as pages write them: what browsers forgive is forgiven, and what
// they refuse (another scheme, no host) is no URL.
TEST(Url, ResolveLinkAsBrowsersDo) {
    // A page with a directory path and a query, so relative links land in /a/b/ and "?r" replaces
    // only the query.
    Url page = *Url::Parse("http://h/a/b/page.html?q");
    struct Case { const char* link, *resolved; } cases[] = {
        {"  c.html\n", "http://h/a/b/c.html"},
        {"\tc\n.ht\rml", "http://h/a/b/c.html"},
        {"images\\x.gif", "http://h/a/b/images/x.gif"},
        {"..\\..\\..\\x.gif", "http://h/x.gif"},
        {"x.cgi?a\\b", "http://h/a/b/x.cgi?a\\b"},
        {"%2e%2e/%2E%2E/x", "http://h/x"},
        {"%252e%252e/x", "http://h/a/b/%252e%252e/x"},
        {"http:c.html", "http://h/a/b/c.html"},
        {"HTTP://User:Pw@Other:81/y", "http://other:81/y"},
        {"//other/z", "http://other/z"},
        {"?r", "http://h/a/b/page.html?r"},
        {"#s", "http://h/a/b/page.html?q#s"},
        {"a\x01" "b", "http://h/a/b/a%01b"},
        {"https://h/", "https://h/"},
    };
    // Every row must resolve. The forgiving rules strip blanks, tabs, CR and LF, read backslashes
    // as slashes, drop user information, percent-encode a control byte and take "http:" without
    // slashes as relative.
    for (const Case& c : cases) {
        std::optional<Url> url = page.ResolveLink(c.link);
        ASSERT_TRUE(url) << c.link;
        EXPECT_EQ(url->ToString(), c.resolved) << c.link;
        // What the link gave is a URL of its own: it reads back the same.
        EXPECT_EQ(Url::Parse(url->ToString()), url) << c.link;
    }
    // Other schemes, https written without slashes, an empty host, a stray colon and a port above
    // 65535 are all refused.
    for (const char* other : {"mailto:x@y", "javascript:void(0)", "https:c.html", "ftp://h/", "http://", "http://a:b:/x",
                              "http://h:99999/", "data:image/png;base64,AA", "tel:+4930"})
        EXPECT_FALSE(page.ResolveLink(other)) << other;
    // The strict reading of a redirect forgives none of it.
    for (const char* strict : {"http:c.html", "http://u@h/", "c\n.html"}) EXPECT_FALSE(page.Resolve(strict)) << strict;
}
