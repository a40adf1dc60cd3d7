#pragma once
// The ways a job file's URL is written that can never work, told from the
// text alone, each with the value that was meant where it can be told.
// Pure functions of the text; any thread.
//
// An [HTTP] URL without "://" is taken as http ("www.example.com/docs/"),
// so a scheme written wrong does not fail where it stands: "htp:/host/x",
// "http:/host/x" and "http//host/x" all name a server called "htp" or
// "http", and fail every night with "no such host".
#include <string>
#include <string_view>

namespace tx {

// What is wrong with the scheme of an [HTTP] URL, with the fix
// ("misspelt scheme \"htp:/\": write URL=http://host/x"); "" when the
// scheme is http:// or https:// as it should be, or there is none (a host
// and path alone, "host:8080/x"). A URL this passes may still not parse.
std::string HttpUrlMistake(std::string_view url);

// What is wrong with an [FTP] URL, which is a host name or address alone:
// a scheme, a path, a port ("ftp://ftp.example.com/pub",
// "ftp.example.com:2121"), with the fix; "" for anything else.
std::string FtpHostMistake(std::string_view url);

// A URL as messages show it: the password of a "user:password@" in it as
// "****".
std::string UrlShown(std::string_view url);

}  // namespace tx
