#pragma once
// The HTTP client: fetches one URL into a file below a local directory,
// directly or through a proxy, and reports every step as an event that a
// descendant turns into messages.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/ExclusionList.h"
#include "net/TcpConnection.h"

namespace tx {

enum class HttpEvent : uint8_t {
    Connecting = 0,     // before connecting
    Connected = 1,      // the connection is open
    ConnectFailed = 2,  // the connection cannot be opened
    Downloading = 3,    // the local file was created, the body follows
    NotFound = 4,       // no success status (not for 301 and 302)
    ReadingHeader = 5,  // before waiting for the response
    Incomplete = 6,     // the body ended short; the partial file stays
    CreateFailed = 7,   // the local file cannot be created (or its name is unsafe)
    Unmodified = 8,     // IFMOD and the local file is current: not fetched
    Done = 9,           // the body is complete; TransferSeconds is set
    Interrupted = 10,   // the client is disposed of with its connection failed
    Excluded = 11,      // the file name matches the exclusion list
};

struct HttpHeader {
    std::string LocalName;    // file name the body is stored under
    std::string ContentType;  // upper case
    int64_t ContentLength = 0;  // 0 when absent
    bool HasContentLength = false;
    bool Chunked = false;         // Transfer-Encoding: chunked
    uint32_t LastModified = 0;    // packed DOS date and time; 0 when absent
    bool ConnectionClose = false;
    uint16_t Status = 0;          // 0 when no status line arrived
    int64_t TransferSeconds = 0;  // whole seconds of the body transfer
    int64_t ReceivedBytes = 0;    // payload bytes stored
};

class HttpClient {
public:
    HttpClient() = default;
    virtual ~HttpClient() = default;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void Init(std::string_view debugLog);
    // Seconds every wait for the server may take (0: the default).
    void SetTimeout(int seconds) { Conn.SetTimeout(seconds); }
    // Reports HttpEvent::Interrupted when the connection ended failed, unless it was
    // the server closing it to end a body sent without a length.
    void Done();

    // 0: stored (or current under IFMOD), 1: failed, 2: excluded (nothing
    // sent). location is the directory the file goes to; it gets a final
    // "\" and, after a directory redirect, the subdirectory (cut to
    // locationCapacity). A URL holding a control character is never sent (1).
    uint8_t Get(std::string_view url, std::string& location, size_t locationCapacity, uint16_t port,
                bool shortNames, bool ifModified, HttpHeader& header);

    // Inner steps, open for tests.
    void ParseUrl(std::string_view url, std::string& host, std::string& dir, std::string& file);
    // Decodes %XX (either case). Leaves a "%" without two hex digits, and a
    // sequence that would give "/", "\" or NUL, as it is.
    static std::string DecodeName(std::string_view name);
    // Both RFC 1123 and RFC 850 forms; 0 when the value is not such a date.
    static uint32_t ParseHttpDate(std::string_view upperValue);
    // The path and query as sent: blanks and bytes outside printable ASCII percent-encoded.
    static std::string EncodeRequestPath(std::string_view path);

    std::string UrlPrefix;   // "http://host" or "host"
    std::string UrlDir;      // begins and ends with "/"
    std::string StatusLine;  // first line of the last response
    std::string Proxy;       // "host:port"; empty: direct
    ExclusionList ExcludeList;

protected:
    virtual void OnStatus(HttpEvent) {}
    virtual void OnFileEvent(HttpEvent, const HttpHeader&) {}
    virtual void OnProgress(double) {}
    virtual void OnReceived(int64_t) {}

private:
    bool ReceiveBody(std::string& location, size_t locationCapacity, std::string_view file, bool shortNames,
                     bool ifModified, HttpHeader& header);
    bool ReadHeader(std::string_view file, HttpHeader& header);
    bool IsCurrent(const std::string& path, const HttpHeader& header);
    TcpConnection Conn;
    bool endedByClose_ = false;  // the last body ended, as it should, with the server's close
};

}  // namespace tx
