/*
 * Spots URLs in a job file that cannot work, by cutting the text into a leading scheme-like word,
 * the run of ":", "/" and "\" after it, and the rest. HttpUrlMistake compares the word with http
 * and https through NearestName and with a list of other schemes, returning a message holding the
 * corrected URL, or "" when nothing is wrong. FtpHostMistake strips any scheme, path, user and
 * port to find the host, and when anything was stripped tells how to write it. UrlShown hides a
 * password before a URL goes into a message.
 */
#include "job/UrlMistake.h"

#include <algorithm>
#include <array>

#include "job/NearestName.h"

namespace tx {
namespace {

// https before http, so that "htps" is taken for https.
constexpr std::array<std::string_view, 2> kWebSchemes = {"https", "http"};
// Schemes people write that this robot never fetches from an [HTTP] section.
constexpr std::array<std::string_view, 5> kOtherSchemes = {"ftp", "ftps", "sftp", "file", "gopher"};

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSchemeChar(char c) { return IsAlpha(c) || IsDigit(c) || c == '+' || c == '-' || c == '.'; }
bool IsSeparator(char c) { return c == ':' || c == '/' || c == '\\'; }

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The fix: the URL with its scheme written as it should be.
std::string WriteInstead(std::string_view scheme, std::string_view rest) {
    // An empty rest is shown as HOST/PATH.
    return "write URL=" + std::string(scheme) + "://" +
           (rest.empty() ? std::string("HOST/PATH") : std::string(rest));
}

}  // namespace

std::string HttpUrlMistake(std::string_view url) {
    // Text not starting with a letter, such as "/x" or "[::1]/x", has no scheme to judge.
    if (url.empty() || !IsAlpha(url.front())) return {};
    size_t wordEnd = 0;
    while (wordEnd < url.size() && IsSchemeChar(url[wordEnd])) ++wordEnd;
    size_t separatorsEnd = wordEnd;
    while (separatorsEnd < url.size() && IsSeparator(url[separatorsEnd])) ++separatorsEnd;
    const std::string_view separators = url.substr(wordEnd, separatorsEnd - wordEnd);
    if (separators.empty()) return {};  // a host alone
    const std::string_view rest = url.substr(separatorsEnd);
    const std::string word = LowerCase(url.substr(0, wordEnd));
    // The scheme as written, separators included, such as "htp:/".
    const std::string shown = Quoted(url.substr(0, separatorsEnd));
    const bool web = word == "http" || word == "https";
    // "htps" is one edit from both, and https wins by standing first; an exact "http" comes back
    // unchanged.
    const std::string nearest = NearestName(word, kWebSchemes);
    const bool other =
        std::find(kOtherSchemes.begin(), kOtherSchemes.end(), word) != kOtherSchemes.end();

    if (separators == "://") {
        if (web) return {};
        if (!nearest.empty())
            return "misspelt scheme " + shown + ": " + WriteInstead(nearest, rest);
        // The word with one colon, such as "ftp:"; only ftp gets the pointer to an [FTP] section.
        return "the scheme " + Quoted(url.substr(0, wordEnd + 1)) +
               " is not fetched: an [HTTP] URL begins with http:// or https://" +
               (word == "ftp" ? " (an FTP server is the URL of an [FTP] section)" : "");
    }
    // "host:8080/x" is a host and port; "http:8080/x" names no host.
    if (separators == ":" && !rest.empty() && IsDigit(rest.front())) {
        if (!web) return {};
        return shown + " names no host (it would be taken for the host): write URL=" + word +
               "://HOST:" + std::string(rest);
    }
    // http or https with separators other than "://", such as "http:/" or "https\\".
    if (web) return "malformed scheme " + shown + ": " + WriteInstead(word, rest);
    // "htp:/x", "htp//x" are a scheme; "htp/x" may be a host named so.
    const bool schemeLike = separators.front() == ':' || separators.substr(0, 2) == "//" ||
                            separators.substr(0, 2) == "\\\\";
    if (!nearest.empty() && schemeLike)
        return "misspelt scheme " + shown + ": " + WriteInstead(nearest, rest);
    // "ftp:/host" is reported; "ftp/x" returns "".
    if (other && separators.front() == ':')
        return "the scheme " + Quoted(url.substr(0, wordEnd + 1)) +
               " is not fetched: an [HTTP] URL begins with http:// or https://";
    return {};
}

std::string FtpHostMistake(std::string_view url) {
    // With no scheme in front, the whole text is searched for the host.
    std::string_view host = url;
    // A scheme however written ("ftp://", "ftp:/", "ftp//"): the host follows it.
    size_t wordEnd = 0;
    while (wordEnd < url.size() && IsSchemeChar(url[wordEnd])) ++wordEnd;
    size_t separatorsEnd = wordEnd;
    while (separatorsEnd < url.size() && IsSeparator(url[separatorsEnd])) ++separatorsEnd;
    const std::string_view separators = url.substr(wordEnd, separatorsEnd - wordEnd);
    // A slash among them tells it from an IPv6 address ("fe80::1"), a dot a
    // host ("ftp.example.com//pub").
    const std::string_view word = url.substr(0, wordEnd);
    if (wordEnd > 0 && IsAlpha(url.front()) && word.find('.') == std::string_view::npos &&
        separators.find_first_of("/\\") != std::string_view::npos &&
        (separators.front() == ':' || separators.substr(0, 2) == "//" ||
         separators.substr(0, 2) == "\\\\"))
        host = url.substr(separatorsEnd);
    bool folder = false;
    if (size_t slash = host.find_first_of("/\\"); slash != std::string_view::npos) {
        // A slash with nothing after it ("host/") names no folder.
        folder = slash + 1 < host.size();
        host = host.substr(0, slash);
    }
    std::string_view user;
    // The last "@" splits, so a user part that holds "@" stays whole.
    if (size_t at = host.rfind('@'); at != std::string_view::npos) {
        user = host.substr(0, at);
        host = host.substr(at + 1);
    }
    std::string_view port;
    // A bracketed address takes a port only after "]:".
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close != std::string_view::npos && close + 1 < host.size() && host[close + 1] == ':') {
            port = host.substr(close + 2);
            host = host.substr(0, close + 1);
        }
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        size_t colon = host.find(':');
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    // Equal lengths mean nothing was cut off.
    const bool hostAlone = host.size() == url.size();
    if (hostAlone) return {};  // a name or address; whether it answers is the night's question
    std::string text = Quoted(UrlShown(url)) +
                       ": the server's host name or address alone is expected, without ftp://, "
                       "a path or a port";
    // A fix only where the host is plain to see.
    const bool plainHost =
        !host.empty() && (host.front() == '[' || host.find(':') == std::string_view::npos) &&
        host.find_first_of(" \t") == std::string_view::npos && (port.empty() || AllDigits(port));
    if (!plainHost) return text;
    text += ": write URL=" + std::string(host);
    if (!port.empty()) text += " and PORT=" + std::string(port);
    // A user part holding ":" also holds a password, so USER is not suggested and no password is
    // copied into the text.
    if (!user.empty() && user.find(':') == std::string_view::npos)
        text += " and USER=" + std::string(user);
    if (folder) text += "; the folder goes into the TRANSFER lines";
    return text;
}

std::string UrlShown(std::string_view url) {
    // The user part starts after "://" when there is one.
    const size_t start = url.find("://") == std::string_view::npos ? 0 : url.find("://") + 3;
    // The host part ends at the first "/", "\", "?" or "#"; npos becomes the full length.
    const size_t end = std::min(url.find_first_of("/\\?#", start), url.size());
    const size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
    // An "@" before the host part, or none at all, leaves nothing to hide.
    if (at == std::string_view::npos || at < start) return std::string(url);
    const size_t colon = url.find(':', start);
    // A user without ":" has no password to hide.
    if (colon == std::string_view::npos || colon > at) return std::string(url);
    return std::string(url.substr(0, colon + 1)) + "****" + std::string(url.substr(at));
}

}  // namespace tx
