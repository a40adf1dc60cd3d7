// URLs written so that they can never work, told with the fix: the texts
// people type, and the ones that must pass untouched.
#include "job/UrlMistake.h"

#include <gtest/gtest.h>

#include "http/Url.h"

using namespace tx;

// An [HTTP] URL without "://" is taken as http, so a scheme written wrong
// reads as a host named "htp" or "http": the URL parses and fails every
// night with "no such host". Each is told, with the URL that was meant.
TEST(HttpUrlMistake, SchemesWrittenWrongAreToldWithTheFix) {
    const struct {
        const char* url;
        const char* mistake;
    } cases[] = {
        {"htp:/host/x", "misspelt scheme \"htp:/\": write URL=http://host/x"},
        {"htp://host/x", "misspelt scheme \"htp://\": write URL=http://host/x"},
        {"htps://host/", "misspelt scheme \"htps://\": write URL=https://host/"},
        {"htttp://host/", "misspelt scheme \"htttp://\": write URL=http://host/"},
        {"hhtp//host/x", "misspelt scheme \"hhtp//\": write URL=http://host/x"},
        {"htp:host/x", "misspelt scheme \"htp:\": write URL=http://host/x"},
        {"http//host/x", "malformed scheme \"http//\": write URL=http://host/x"},
        {"http:/host/x", "malformed scheme \"http:/\": write URL=http://host/x"},
        {"https:/host", "malformed scheme \"https:/\": write URL=https://host"},
        {"HTTP:\\\\host\\x", "malformed scheme \"HTTP:\\\\\": write URL=http://host\\x"},
        {"http:///host/", "malformed scheme \"http:///\": write URL=http://host/"},
        {"http:://host/", "malformed scheme \"http:://\": write URL=http://host/"},
        {"http:host/x", "malformed scheme \"http:\": write URL=http://host/x"},
        {"http/host/x", "malformed scheme \"http/\": write URL=http://host/x"},
        {"http:/", "malformed scheme \"http:/\": write URL=http://HOST/PATH"},
        {"http:8080/x", "\"http:\" names no host (it would be taken for the host): write URL=http://HOST:8080/x"},
        {"ftp://host/x",
         "the scheme \"ftp:\" is not fetched: an [HTTP] URL begins with http:// or https:// (an FTP server is the URL "
         "of an [FTP] section)"},
        {"gopher://host/", "the scheme \"gopher:\" is not fetched: an [HTTP] URL begins with http:// or https://"},
        {"file:/srv/x", "the scheme \"file:\" is not fetched: an [HTTP] URL begins with http:// or https://"},
        {"file:///srv/x", "the scheme \"file:\" is not fetched: an [HTTP] URL begins with http:// or https://"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HttpUrlMistake(c.url), c.mistake) << c.url;
        // Each fix is a URL the robot takes.
        std::string text = c.mistake;
        if (size_t fix = text.find("write URL="); fix != std::string::npos && text.find("HOST") == std::string::npos) {
            EXPECT_TRUE(Url::Parse(text.substr(fix + 10))) << text;
        }
    }
}

// What the robot fetches as written, and hosts that only look like a slip.
TEST(HttpUrlMistake, UrlsThatWorkPass) {
    for (const char* url : {"http://host/x", "HTTPS://Host/", "https://host:8443/a?b#c", "host/x", "host",
                            "www.example.com/docs/", "localhost:8080/x", "127.0.0.1:8080/", "[::1]:8080/",
                            "htpc/x", "htpc:8080/x", "example.com:/x", "/x", ""}) {
        EXPECT_EQ(HttpUrlMistake(url), "") << url;
    }
}

TEST(FtpHostMistake, MoreThanAHostIsToldWithTheFix) {
    const std::string expected = ": the server's host name or address alone is expected, without ftp://, a path or a port";
    const struct {
        const char* url;
        const char* fix;  // behind the expected text
    } cases[] = {
        {"ftp://ftp.example.com", ": write URL=ftp.example.com"},
        {"ftp://ftp.example.com/", ": write URL=ftp.example.com"},
        {"ftp://ftp.example.com/pub", ": write URL=ftp.example.com; the folder goes into the TRANSFER lines"},
        {"ftp:/ftp.example.com", ": write URL=ftp.example.com"},
        {"ftp//ftp.example.com", ": write URL=ftp.example.com"},
        {"htp:/host", ": write URL=host"},
        {"ftp.example.com/pub/", ": write URL=ftp.example.com; the folder goes into the TRANSFER lines"},
        {"ftp.example.com\\pub", ": write URL=ftp.example.com; the folder goes into the TRANSFER lines"},
        {"ftp.example.com//pub", ": write URL=ftp.example.com; the folder goes into the TRANSFER lines"},
        {"ftp.example.com:2121", ": write URL=ftp.example.com and PORT=2121"},
        {"ftps://ftp.example.com:990/", ": write URL=ftp.example.com and PORT=990"},
        {"[::1]:2121", ": write URL=[::1] and PORT=2121"},
        {"ftp://robot@ftp.example.com", ": write URL=ftp.example.com and USER=robot"},
        {"ftp.example.com:ftp", ""},  // no fix where the host is not plain to see
        {"ftp://", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FtpHostMistake(c.url), "\"" + std::string(c.url) + "\"" + expected + c.fix) << c.url;
}

TEST(FtpHostMistake, AHostOrAddressAlonePasses) {
    for (const char* url : {"ftp.example.com", "FTP.Example.COM", "127.0.0.1", "::1", "[::1]", "2001:db8::7",
                            "fe80::1", "[2001:db8::7]", "intranet", ""})
        EXPECT_EQ(FtpHostMistake(url), "") << url;
}

// A password in a URL is never repeated in a message.
TEST(UrlShown, HidesThePassword) {
    EXPECT_EQ(UrlShown("ftp://robot:secret@ftp.example.com/pub"), "ftp://robot:****@ftp.example.com/pub");
    EXPECT_EQ(UrlShown("robot:secret@host"), "robot:****@host");
    EXPECT_EQ(UrlShown("http://robot@host/"), "http://robot@host/");
    EXPECT_EQ(UrlShown("http://host/a:b@c"), "http://host/a:b@c");  // in the path: no password
    EXPECT_EQ(UrlShown("http://host:81/"), "http://host:81/");
    const std::string told = FtpHostMistake("ftp://robot:secret@ftp.example.com/");
    EXPECT_EQ(told.find("secret"), std::string::npos) << told;
    EXPECT_NE(told.find("ftp://robot:****@ftp.example.com/"), std::string::npos) << told;
    EXPECT_EQ(told.find("USER="), std::string::npos) << told;  // the fix would repeat it
}
