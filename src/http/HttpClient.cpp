#include "http/HttpClient.h"

#include "common/DosTime.h"
#include "common/FileHelpers.h"
#include "common/LogFile.h"
#include "common/Stopwatch.h"
#include "common/Strings.h"

namespace tx {
namespace {

constexpr size_t kBlock = 2048;
constexpr int kMaxHeaderLines = 1000;  // a header that goes on past this is no answer

// Decimal digits only; false for anything else (value untouched).
bool ParseDecimal(std::string_view t, int64_t& value) {
    if (t.empty() || t.size() > 18) return false;
    int64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

// A stored name that stays inside its location.
bool SafeName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('\\') == std::string_view::npos &&
           name.find('/') == std::string_view::npos;
}

// Takes a body sent with "Transfer-Encoding: chunked" apart: chunk-size
// lines (extensions ignored), data, the CR LF behind each chunk, and the
// trailer after the last chunk. Anything malformed stops it (Bad).
class ChunkDecoder {
public:
    bool Done() const { return state_ == kDone; }
    bool Bad() const { return state_ == kBad; }
    // Appends the payload within bytes to out.
    void Feed(const char* p, size_t n, std::string& out) {
        size_t i = 0;
        while (i < n && state_ != kDone && state_ != kBad) {
            if (state_ == kData) {
                size_t take = static_cast<size_t>(std::min<int64_t>(remaining_, static_cast<int64_t>(n - i)));
                out.append(p + i, take);
                i += take;
                remaining_ -= static_cast<int64_t>(take);
                if (remaining_ == 0) state_ = kDataEnd;
                continue;
            }
            char c = p[i++];
            if (c != '\n') {
                if (line_.size() >= 4096) state_ = kBad;
                else line_ += c;
                continue;
            }
            if (!line_.empty() && line_.back() == '\r') line_.pop_back();
            LineDone();
            line_.clear();
        }
    }

private:
    enum State { kSize, kData, kDataEnd, kTrailer, kDone, kBad };
    void LineDone() {
        switch (state_) {
            case kSize: {
                std::string size = line_.substr(0, line_.find(';'));
                Trim(size);
                if (size.empty() || size.size() > 15) {
                    state_ = kBad;
                    return;
                }
                int64_t v = 0;
                for (char c : size) {
                    int d = HexDigitValue(c);
                    if (d < 0) {
                        state_ = kBad;
                        return;
                    }
                    v = v * 16 + d;
                }
                remaining_ = v;
                state_ = v == 0 ? kTrailer : kData;
                return;
            }
            case kDataEnd: state_ = line_.empty() ? kSize : kBad; return;
            case kTrailer: if (line_.empty()) state_ = kDone; return;
            default: return;
        }
    }
    State state_ = kSize;
    int64_t remaining_ = 0;
    std::string line_;
};

}  // namespace

void HttpClient::Init(std::string_view debugLog) {
    Conn.Init();
    endedByClose_ = false;
    if (!debugLog.empty()) Conn.OpenDebugLog(debugLog);
    ExcludeList.Init();
    Proxy.clear();
}

void HttpClient::Done() {
    if (Conn.Failed() && !endedByClose_) OnStatus(HttpEvent::Interrupted);
    Conn.Close();
    Conn.Done();
    ExcludeList.Done();
}

void HttpClient::ParseUrl(std::string_view url, std::string& host, std::string& dir, std::string& file) {
    std::string rest(url);
    UrlPrefix.clear();
    if (StartsWith(UpperCase(rest), "HTTP://")) {
        UrlPrefix = "http://";
        rest.erase(0, 7);
    }
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        host = rest.substr(0, slash);
        std::string path = rest.substr(slash);
        size_t last = path.find_last_of('/');
        file = path.substr(last + 1);
        dir = path.substr(0, last + 1);
    } else {
        host = rest;
        dir = "/";
        file.clear();
    }
    UrlPrefix = CutTo(UrlPrefix + host);
    UrlDir = dir;
    if (UrlDir.empty()) UrlDir = "/";
    if (UrlDir[0] != '/') UrlDir = "/" + UrlDir;
    if (UrlDir.back() != '/') UrlDir += '/';
    UrlDir = CutTo(UrlDir);
}

std::string HttpClient::DecodeName(std::string_view name) {
    std::string s(name);
    size_t pos = 0;
    while ((pos = s.find('%', pos)) != std::string::npos) {
        int v = pos + 2 < s.size() ? HexByteValue(s.substr(pos + 1, 2)) : -1;
        if (v < 0 || v == '/' || v == '\\' || v == 0) {
            ++pos;  // stays as it is
            continue;
        }
        s.replace(pos, 3, 1, static_cast<char>(v));
        // Look at the same place again: the byte may itself be a "%".
    }
    return s;
}

std::string HttpClient::EncodeRequestPath(std::string_view path) {
    std::string out;
    for (unsigned char c : path) {
        if (c <= 0x20 || c >= 0x7F) out += "%" + HexByte(c);
        else out += static_cast<char>(c);
    }
    return out;
}

uint32_t HttpClient::ParseHttpDate(std::string_view upperValue) {
    std::string v(upperValue);
    SplitAt(v, ' ');  // the weekday
    std::string w = SplitAt(v, ' ');
    std::string dayText, monthText, yearText;
    if (Contains(w, "-")) {
        dayText = SplitAt(w, '-');
        monthText = SplitAt(w, '-');
        yearText = w;
    } else {
        dayText = w;
        monthText = SplitAt(v, ' ');
        yearText = SplitAt(v, ' ');
    }
    std::string hourText = SplitAt(v, ':');
    std::string minText = SplitAt(v, ':');
    std::string secText = SplitAt(v, ' ');
    int64_t day, year, hour, minute, second;
    int month = MonthFromName(monthText);
    if (month == 0 || !ParseDecimal(dayText, day) || !ParseDecimal(yearText, year) || !ParseDecimal(hourText, hour) ||
        !ParseDecimal(minText, minute) || !ParseDecimal(secText, second))
        return 0;
    if (year < 100) year += year > 80 ? 1900 : 2000;
    if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year > 9999) return 0;
    return PackDosTime({static_cast<uint16_t>(year), static_cast<uint16_t>(month), static_cast<uint16_t>(day),
                        static_cast<uint16_t>(hour), static_cast<uint16_t>(minute),
                        static_cast<uint16_t>(second > 59 ? 59 : second)});
}

bool HttpClient::IsCurrent(const std::string& path, const HttpHeader& header) {
    return header.LastModified != 0 && GetFileDate(path) == header.LastModified;
}

bool HttpClient::ReadHeader(std::string_view file, HttpHeader& header) {
    header = HttpHeader{};
    std::string name(file);
    if (name.empty()) {
        std::string d = UrlDir.substr(0, UrlDir.size() - 1);
        std::string last = AfterLast(d, '/', 1);
        name = last.empty() ? "index.html" : last + ".html";
    }
    name = name.substr(0, name.find('?'));
    name = name.substr(0, name.find('#'));
    header.LocalName = CutTo(DecodeName(name));
    OnStatus(HttpEvent::ReadingHeader);
    StatusLine.clear();
    if (!Conn.WaitData(0)) return false;
    if (!Conn.ReadLine(StatusLine)) return false;
    std::string rest = StatusLine;
    SplitAt(rest, ' ');
    Trim(rest);
    std::string code = SplitAt(rest, ' ');
    int64_t status = 0;
    if (ParseDecimal(code, status) && status < 1000) header.Status = static_cast<uint16_t>(status);
    std::string line;
    int lines = 0;
    while (Conn.WaitData(0) && Conn.ReadLine(line) && !line.empty()) {
        if (++lines > kMaxHeaderLines) {
            header.Status = 0;
            return false;
        }
        std::string value = UpperCase(line);
        std::string key = SplitAt(value, ' ');
        Trim(value);
        if (key == "CONNECTION:") {
            header.ConnectionClose = value == "CLOSE";
        } else if (key == "CONTENT-LENGTH:") {
            int64_t n = 0;
            header.HasContentLength = ParseDecimal(value, n);
            header.ContentLength = header.HasContentLength ? n : 0;
        } else if (key == "CONTENT-TYPE:") {
            header.ContentType = value;
        } else if (key == "LAST-MODIFIED:") {
            header.LastModified = ParseHttpDate(value);
        } else if (key == "TRANSFER-ENCODING:") {
            header.Chunked = Contains(value, "CHUNKED");
        }
    }
    if (header.Chunked) {  // the chunks say how long the body is, not the header
        header.ContentLength = 0;
        header.HasContentLength = false;
    }
    return header.Status == 200;
}

bool HttpClient::ReceiveBody(std::string& location, size_t locationCapacity, std::string_view file,
                              bool shortNames, bool ifModified, HttpHeader& header) {
    AppendCharIfMissing(location, locationCapacity, '\\');
    if (!ReadHeader(file, header)) {
        if (header.Status != 301 && header.Status != 302) OnFileEvent(HttpEvent::NotFound, header);
        return false;
    }
    if (!SafeName(header.LocalName)) {
        OnFileEvent(HttpEvent::CreateFailed, header);
        return false;
    }
    if (shortNames) header.LocalName = MakeShortName(location, header.LocalName);
    std::string path = CutTo(location + header.LocalName, 254);
    if (ifModified && IsCurrent(path, header)) {
        OnFileEvent(HttpEvent::Unmodified, header);
        return true;
    }
    bool emptyBody = header.HasContentLength && header.ContentLength == 0;
    if (!emptyBody && !Conn.WaitData(0)) return false;
    File out;
    if (out.Create(path) != 0) {
        OnFileEvent(HttpEvent::CreateFailed, header);
        return false;
    }
    OnFileEvent(HttpEvent::Downloading, header);
    Stopwatch watch;
    int64_t total = 0;
    bool writeFailed = false;
    ChunkDecoder chunks;
    std::string payload;
    char block[kBlock];
    for (;;) {
        if (header.Chunked ? (chunks.Done() || chunks.Bad()) : (header.HasContentLength && total >= header.ContentLength))
            break;
        uint16_t count = 0;
        if (!Conn.ReadBlock(block, kBlock, count)) {
            // Nothing there yet: sleep until more comes, the server closes, or the time-out.
            if (Conn.Failed() || !Conn.WaitData(0)) break;
            continue;
        }
        payload.clear();
        if (header.Chunked) {
            chunks.Feed(block, count, payload);
        } else {
            size_t keep = count;
            if (header.HasContentLength && total + count > header.ContentLength)
                keep = static_cast<size_t>(header.ContentLength - total);
            payload.assign(block, keep);
        }
        if (payload.empty()) continue;
        if (!out.Write(payload)) {
            writeFailed = true;
            break;
        }
        total += static_cast<int64_t>(payload.size());
        if (header.ContentLength > 0) OnProgress(static_cast<double>(total) / static_cast<double>(header.ContentLength) * 100.0);
        else OnReceived(total);
    }
    writeFailed = out.Close() != 0 || writeFailed;
    bool complete;
    if (header.Chunked) complete = chunks.Done();
    else if (header.HasContentLength) complete = total == header.ContentLength;
    else complete = endedByClose_ = Conn.PeerClosed;  // a body without length ends when the server closes
    complete = complete && !writeFailed;
    header.TransferSeconds = watch.ElapsedSeconds();
    header.ReceivedBytes = total;
    OnFileEvent(complete ? HttpEvent::Done : HttpEvent::Incomplete, header);
    if (header.ContentLength > 0) OnProgress(-1);
    else OnReceived(-1);
    if (complete && header.LastModified != 0) (void)SetFileDate(path, header.LastModified);
    return complete;
}

uint8_t HttpClient::Get(std::string_view url, std::string& location, size_t locationCapacity, uint16_t port,
                         bool shortNames, bool ifModified, HttpHeader& header) {
    for (unsigned char c : url)
        if (c < 0x20) return 1;  // no page may inject lines into a request
    std::string host, dir, file;
    ParseUrl(url, host, dir, file);
    bool hadScheme = StartsWith(UrlPrefix, "http://");
    if (!file.empty() && ExcludeList.Matches(file)) {
        header = HttpHeader{};
        header.LocalName = file;
        OnFileEvent(HttpEvent::Excluded, header);
        return 2;
    }
    OnStatus(HttpEvent::Connecting);
    bool opened;
    if (!Proxy.empty()) {
        std::string portText = Proxy;
        std::string proxyHost = SplitAt(portText, ':');
        int64_t proxyPort = 0;
        if (!ParseDecimal(portText, proxyPort)) proxyPort = 0;
        opened = Conn.Open(proxyHost, static_cast<int32_t>(std::min<int64_t>(proxyPort, 65536)));
    } else {
        opened = Conn.Open(host, port);
    }
    if (!opened) {
        OnStatus(HttpEvent::ConnectFailed);
        Conn.Close();
        return 1;
    }
    OnStatus(HttpEvent::Connected);
    std::string target = EncodeRequestPath(dir + file);
    (void)Conn.SendLine(Proxy.empty() ? "GET " + target + " HTTP/1.1" : "GET HTTP://" + host + target + " HTTP/1.1");
    (void)Conn.SendLine("Host: " + host);
    (void)Conn.SendLine("Connection: close");
    (void)Conn.SendLine("");
    uint8_t result = 1;
    if (ReceiveBody(location, locationCapacity, file, shortNames, ifModified, header)) {
        result = 0;
    } else if (!file.empty() && (header.Status == 301 || header.Status == 302)) {
        // The server redirects a directory named without its final "/".
        std::string sub = DecodeName(file.substr(0, file.find('?')));
        if (!SafeName(sub)) {
            Conn.Close();
            return 1;
        }
        std::string newDir = dir;
        if (newDir.empty() || newDir.back() != '/') newDir += '/';
        newDir += file + "/";
        AppendCharIfMissing(location, locationCapacity, '\\');
        location = CutTo(location + sub + "\\", locationCapacity);
        (void)ForceDirectory(location);
        Conn.Close();
        return Get((hadScheme ? "http://" : "") + host + newDir, location, locationCapacity, port, shortNames,
                   ifModified, header);
    }
    Conn.Close();
    return result;
}

}  // namespace tx
