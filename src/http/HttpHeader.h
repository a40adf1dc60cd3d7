#pragma once
// What the client knows of one response: the fields it reads from the
// header, where the body went and, when the fetch failed, why. Field values
// that are compared (types, codings) are upper-cased; the status line and
// the Location are kept as received.
#include <cstdint>
#include <string>

namespace tx {

struct HttpHeader {
    std::string LocalName;        // the file name the body is (or would be) stored under, for messages
    std::string Url;              // the URL asked for, as messages name it (no fragment)
    std::string StatusLine;       // the first line of the final response, as received
    uint16_t Status = 0;          // its status code; 0 when no status line arrived
    std::string ContentType;      // upper case
    std::string ContentEncoding;  // upper case; empty when the body is sent as it is
    std::string Location;         // the target of a redirect, as received
    int64_t ContentLength = 0;    // 0 when absent
    bool HasContentLength = false;
    bool Chunked = false;         // Transfer-Encoding: chunked (the chunks then decide the length)
    uint32_t LastModified = 0;    // packed DOS date and time; 0 when absent
    // The validators as the server wrote them, for a later conditional
    // request: the Last-Modified value and the ETag (W/ and quotes kept).
    // Empty when absent, or when the value holds what a request line may
    // not carry (a control byte) or is too long to be one.
    std::string LastModifiedText;
    std::string EntityTag;
    bool ConnectionClose = false;
    int64_t TransferSeconds = 0;  // whole seconds of the body transfer
    int64_t ReceivedBytes = 0;    // payload bytes stored
    bool BodyCut = false;         // only the first bytes were stored, up to the settings' bodyLimit
    std::string Problem;          // why the file was not stored whole, in plain words; empty otherwise

    // True when the body was stored in a content coding (gzip, ...) as
    // received: it is not the document itself and must not be read as one.
    bool IsEncoded() const { return !ContentEncoding.empty() && ContentEncoding != "IDENTITY"; }
    // True when the stored file is an HTML page that can be read as it is.
    bool IsHtml() const { return ContentType.find("HTML") != std::string::npos && !IsEncoded(); }
    // True when the stored file is a stylesheet (text/css) that can be read as it is.
    bool IsStylesheet() const { return ContentType.find("TEXT/CSS") != std::string::npos && !IsEncoded(); }
};

}  // namespace tx
