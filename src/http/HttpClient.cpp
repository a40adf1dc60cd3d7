#include "http/HttpClient.h"

#include <algorithm>

#include "common/DosTime.h"
#include "common/FileHelpers.h"
#include "common/LogFile.h"
#include "common/Stopwatch.h"
#include "common/Strings.h"
#include "http/ChunkDecoder.h"
#include "http/ResponseHeaderParser.h"
#include "platform/FileSink.h"

namespace tx {
namespace {

// True when a redirect's Location names a scheme other than http and
// https ("ftp:", "mailto:"), as opposed to an http URL or a reference
// that is malformed (a control byte, a bad host or port).
bool NamesAnotherScheme(std::string_view location) {
    size_t colon = location.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = location[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    }
    for (char c : location)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    std::string scheme = UpperCase(location.substr(0, colon));
    return scheme != "HTTP" && scheme != "HTTPS";
}

bool IsRedirect(uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The part of a local path after its last separator.
std::string FileNameOf(std::string_view path) {
    size_t sep = path.find_last_of("\\/");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// True when the whole body of the answer has been taken (delivered: the
// payload bytes so far). A body without a length never ends this way.
bool BodyEnded(const HttpHeader& header, const ChunkDecoder& chunks, int64_t delivered) {
    if (header.Chunked) return chunks.State() != ChunkState::InBody;
    return header.HasContentLength && delivered >= header.ContentLength;
}

// Passes the payload in block to deliver, as the answer's framing says;
// returns how many bytes of block belonged to the body (the rest come after it).
size_t TakeBody(const HttpHeader& header, ChunkDecoder& chunks, int64_t delivered, std::string_view block,
                const ChunkDecoder::PayloadSink& deliver) {
    if (header.Chunked) {
        (void)chunks.Feed(block, deliver);
        return chunks.LastFedUsed();
    }
    if (!header.HasContentLength) {
        deliver(block);
        return block.size();
    }
    size_t used = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(block.size()), std::max<int64_t>(header.ContentLength - delivered, 0)));
    deliver(block.substr(0, used));
    return used;
}

}  // namespace

HttpClient::HttpClient(std::string_view debugLog, const TlsContext* tls) : debugLog_(debugLog), tls_(tls) {}

void HttpClient::ReportInterruption() {
    if (interrupted_) OnStatus(HttpEvent::Interrupted);
    interrupted_ = false;
}

std::string HttpClient::DecodeName(std::string_view name) {
    // One pass: a "%" a decoding gives stays a "%", so "%252e" is "%2e", never ".".
    auto unsafe = [](int byte) { return byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\'; };
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        int v = c == '%' && i + 2 < name.size() ? HexByteValue(name.substr(i + 1, 2)) : -1;
        if (v >= 0 && !unsafe(v)) {
            out += static_cast<char>(v);
            i += 2;
        } else if (c != '%' && unsafe(c)) {
            out += "%" + HexByte(c);  // a separator or control byte written plainly
        } else {
            out += static_cast<char>(c);  // not hexadecimal, or it stays encoded
        }
    }
    // "." and ".." name no file: the segment keeps its encoded spelling.
    if (out == "." || out == "..") return out == name ? (out == "." ? "%2E" : "%2E%2E") : std::string(name);
    return out;
}

std::string HttpClient::LocalNameFor(const Url& url) {
    std::string name = url.FileName();
    if (name.empty()) {
        std::string folder = url.path.substr(0, url.path.size() - 1);
        std::string last = folder.substr(folder.rfind('/') + 1);
        return last.empty() ? "index.html" : CutTo(DecodeName(last)) + ".html";
    }
    return CutTo(DecodeName(name));
}

FetchResult HttpClient::Fail(HttpEvent event, HttpHeader& header, std::string problem) {
    header.Problem = std::move(problem);
    OnFileEvent(event, header);
    return FetchResult::Failed;
}

HttpClient::Receive HttpClient::ReceiveMore() {
    if (buffer_.size() != kBlockBytes) buffer_.resize(kBlockBytes);
    if (pendingBegin_ == pendingEnd_) pendingBegin_ = pendingEnd_ = 0;
    for (;;) {
        size_t n = conn_->ReadAvailable(buffer_.data() + pendingEnd_, buffer_.size() - pendingEnd_);
        if (n > 0) {
            pendingEnd_ += n;
            return Receive::Data;
        }
        if (conn_->Failed()) return Receive::Broken;
        // Nothing there yet: sleep until more comes, the server closes, or the time-out.
        if (!conn_->WaitData(0)) return conn_->PeerClosed ? Receive::Closed : Receive::TimedOut;
    }
}

bool HttpClient::Connect(const Url& url, uint16_t port, const std::string& hostField, HttpHeader& header) {
    bool opened;
    if (!Proxy.empty()) {
        std::string portText = Proxy;
        std::string proxyHost = SplitAt(portText, ':');
        int32_t proxyPort = 0;
        if (!ParseInt(portText, proxyPort)) proxyPort = 0;
        opened = conn_->Open(proxyHost, proxyPort);
    } else {
        opened = conn_->Open(url.host, port);
    }
    if (!opened) {
        connectFailure_ = conn_->LastConnectFailure();
        OnStatus(HttpEvent::ConnectFailed);
        Fail(HttpEvent::Failed, header, "no connection to " + (Proxy.empty() ? hostField : "the proxy " + Proxy) + ": " + conn_->ConnectProblem());
        return false;
    }
    if (!url.Secure()) return true;
    if (!Proxy.empty()) {
        // The proxy only relays the encrypted stream: it never sees the request.
        const std::string authority = url.host + ":" + IntToText(port);
        (void)conn_->SendLines({"CONNECT " + authority + " HTTP/1.1", "Host: " + authority, ""});
        std::string statusLine, line;
        bool ended = false;
        if (conn_->WaitData(0) && conn_->ReadLine(statusLine)) {
            while (conn_->WaitData(0) && conn_->ReadLine(line))
                if (line.empty()) {
                    ended = true;
                    break;
                }
        }
        size_t blank = statusLine.find(' ');
        bool accepted = ended && StartsWith(statusLine, "HTTP/") && blank != std::string::npos &&
                        statusLine.compare(blank + 1, 1, "2") == 0;
        if (!accepted) {
            header.StatusLine = statusLine;
            Fail(HttpEvent::Failed, header,
                 "the proxy " + Proxy + " did not open a tunnel to " + authority +
                     (statusLine.empty() ? std::string(" (no answer)") : " (" + CutTo(statusLine, 80) + ")"));
            return false;
        }
    }
    if (!tls_) {
        Fail(HttpEvent::Failed, header, "https is not available in this run");
        return false;
    }
    TlsResult tls = conn_->StartTls(*tls_, url.host);
    if (tls == TlsResult::Ok) return true;
    if (tls == TlsResult::CertificateRejected)
        Fail(HttpEvent::TlsRefused, header, "Certificate of " + url.host + " not accepted: " + conn_->TlsProblem());
    else if (tls == TlsResult::TimedOut)
        Fail(HttpEvent::TimedOut, header, "no TLS answer from " + url.host);
    else
        Fail(HttpEvent::TlsRefused, header, "No secure connection with " + url.host + ": " + conn_->TlsProblem());
    return false;
}

bool HttpClient::OpenFresh(const Url& url, uint16_t port, const std::string& hostField, HttpHeader& header) {
    OnStatus(HttpEvent::Connecting);
    conn_.emplace();
    connServer_.clear();
    conn_->SetTimeout(timeoutSeconds_);
    if (!debugLog_.empty()) conn_->OpenDebugLog(debugLog_);
    pendingBegin_ = pendingEnd_ = 0;
    if (!Connect(url, port, hostField, header)) return false;
    OnStatus(HttpEvent::Connected);
    return true;
}

HttpClient::Answer HttpClient::Request(const Url& url, uint16_t port, HttpHeader& header,
                                       const std::vector<std::string>& extraLines) {
    std::string hostField = url.host + (port != url.SchemePort() ? ":" + IntToText(port) : "");
    std::string server = url.scheme + "://" + url.host + ":" + IntToText(port) + " " + Proxy;
    bool reused = conn_.has_value() && connServer_ == server;
    if (!reused && !OpenFresh(url, port, hostField, header)) return Answer::Failed;
    connServer_ = server;
    conn_->SetTimeout(timeoutSeconds_);
    std::string target = url.RequestTarget();
    bool absolute = !Proxy.empty() && !url.Secure();  // a plain proxy is asked for the whole URL
    const std::string requestLine = "GET " + (absolute ? "http://" + hostField + target : target) + " HTTP/1.1";
    const std::string hostLine = "Host: " + hostField;
    std::vector<std::string_view> head{requestLine, hostLine, keepOpen_ ? "Connection: keep-alive" : "Connection: close"};
    head.insert(head.end(), extraLines.begin(), extraLines.end());
    head.push_back("");
    for (;;) {
        bool sent = conn_->SendLines(head);
        OnStatus(HttpEvent::ReadingHeader);
        ResponseHeaderParser parser;
        // The debug log shows each header line received, as it shows each line sent.
        if (!debugLog_.empty())
            parser.OnLine = [this](std::string_view line) { conn_->LogDebug(CutTo("R " + std::string(line), 254)); };
        bool answerBegan = false;
        Receive ending = Receive::Data;
        while (parser.State() == HeaderState::Reading) {
            if (pendingBegin_ == pendingEnd_) {
                ending = ReceiveMore();
                if (ending != Receive::Data) break;
                answerBegan = true;
            }
            std::string_view pending(buffer_.data() + pendingBegin_, pendingEnd_ - pendingBegin_);
            pendingBegin_ += parser.Feed(pending);
        }
        // A kept connection the server ended while it was idle (or as the
        // request came): no byte of the answer arrived, so the request goes
        // once more, on a new connection.
        if (reused && !answerBegan && (!sent || ending == Receive::Closed || ending == Receive::Broken)) {
            reused = false;
            if (!OpenFresh(url, port, hostField, header)) return Answer::Failed;
            connServer_ = server;
            continue;
        }
        if (ending == Receive::TimedOut) {
            Fail(HttpEvent::TimedOut, header, "no answer");
            return Answer::Failed;
        }
        if (ending != Receive::Data) {
            Fail(HttpEvent::Failed, header, "the server closed the connection without a complete answer");
            return Answer::Failed;
        }
        std::string localName = header.LocalName, asked = header.Url;
        header = parser.Header();
        header.LocalName = localName;
        header.Url = asked;
        if (parser.State() == HeaderState::Malformed) {
            Fail(HttpEvent::Failed, header, "a malformed answer (" + parser.Problem() + ")");
            return Answer::Failed;
        }
        return IsRedirect(header.Status) ? Answer::Redirect : Answer::Final;
    }
}

bool HttpClient::SkipArrivedBody(const HttpHeader& header) {
    if (header.Status == 204 || header.Status == 304) return true;  // never a body, whatever the header says
    if (!header.Chunked && !header.HasContentLength) return false;
    ChunkDecoder chunks;
    int64_t skipped = 0;
    auto drop = [&skipped](std::string_view payload) { skipped += static_cast<int64_t>(payload.size()); };
    while (!BodyEnded(header, chunks, skipped)) {
        if (pendingBegin_ == pendingEnd_ && (!conn_->HasData() || ReceiveMore() != Receive::Data)) return false;
        std::string_view block(buffer_.data() + pendingBegin_, pendingEnd_ - pendingBegin_);
        pendingBegin_ += TakeBody(header, chunks, skipped, block, drop);
    }
    return chunks.State() != ChunkState::Malformed;
}

void HttpClient::EndUnstoredAnswer(const HttpHeader& header) {
    interrupted_ = conn_->Failed() && !conn_->PeerClosed;
    KeepOrClose(header, keepOpen_ && SkipArrivedBody(header));
}

void HttpClient::TakeNotModified(FetchOutcome& out, const BodyPlacement& place) {
    EndUnstoredAnswer(out.header);
    std::optional<BodyTarget> placed = place(out.finalUrl, out.header);
    if (!placed) {
        out.result = FetchResult::NotStored;
        return;
    }
    out.localFile = placed->name;
    out.header.LocalName = CutTo(placed->shownName.empty() ? FileNameOf(out.localFile) : placed->shownName);
    OnFileEvent(HttpEvent::Unmodified, out.header);
    out.result = FetchResult::Unmodified;
}

void HttpClient::KeepOrClose(const HttpHeader& header, bool answerEnded) {
    bool keep = keepOpen_ && answerEnded && conn_ && !conn_->Failed() && !conn_->PeerClosed &&
                !header.ConnectionClose && !StartsWith(header.StatusLine, "HTTP/1.0") &&
                pendingBegin_ == pendingEnd_;  // bytes beyond the answer: the stream is out of step
    if (keep) return;
    conn_.reset();
    connServer_.clear();
    pendingBegin_ = pendingEnd_ = 0;
}

FetchResult HttpClient::StoreBody(const BodyTarget& target, HttpHeader& header) {
    platform::FileSink sink;
    if (!target.folder) return Fail(HttpEvent::CreateFailed, header, "no folder to store it in");
    if (!sink.Begin(*target.folder, target.name)) return Fail(HttpEvent::CreateFailed, header, sink.Problem());
    OnFileEvent(HttpEvent::Downloading, header);
    Stopwatch watch;
    int64_t total = 0;
    bool writeFailed = false;
    auto deliver = [&](std::string_view payload) {
        if (writeFailed || payload.empty()) return;
        if (!sink.Write(payload)) writeFailed = true;
        else total += static_cast<int64_t>(payload.size());
    };
    ChunkDecoder chunks;
    Receive ending = Receive::Data;
    int lastPercent = -1;
    while (!BodyEnded(header, chunks, total) && !writeFailed) {
        if (pendingBegin_ == pendingEnd_) {
            ending = ReceiveMore();
            if (ending != Receive::Data) break;
        }
        std::string_view block(buffer_.data() + pendingBegin_, pendingEnd_ - pendingBegin_);
        pendingBegin_ += TakeBody(header, chunks, total, block, deliver);
        if (header.ContentLength > 0) {
            // Only a change the bar can show is reported.
            int percent = static_cast<int>(static_cast<double>(total) * 100.0 / static_cast<double>(header.ContentLength));
            if (percent != lastPercent) {
                lastPercent = percent;
                OnProgress(static_cast<double>(total) / static_cast<double>(header.ContentLength) * 100.0);
            }
        } else {
            OnReceived(total);
        }
    }
    HttpEvent failure = HttpEvent::Done;
    std::string problem;
    if (header.Chunked && chunks.State() == ChunkState::Malformed) {
        failure = HttpEvent::Failed;
        problem = "a malformed body (" + chunks.Problem() + ")";
    } else if (ending == Receive::TimedOut) {
        failure = HttpEvent::TimedOut;
        problem = IntToText(total) + (header.HasContentLength ? " of " + IntToText(header.ContentLength) : "") +
                  " bytes received";
    } else if (header.Chunked && chunks.State() == ChunkState::InBody) {
        failure = HttpEvent::Incomplete;
        problem = "the connection ended before the last chunk, after " + IntToText(total) + " bytes";
    } else if (header.HasContentLength && total < header.ContentLength) {
        failure = HttpEvent::Incomplete;
        problem = "the connection ended after " + IntToText(total) + " of " + IntToText(header.ContentLength) + " bytes";
    } else if (!header.Chunked && !header.HasContentLength && ending == Receive::Broken) {
        failure = HttpEvent::Incomplete;
        problem = "the connection broke after " + IntToText(total) + " bytes";
    }
    // The server's time is set on the open file: its name need not be looked up again.
    if (failure == HttpEvent::Done && !writeFailed && header.LastModified != 0) (void)SetFileDate(sink, header.LastModified);
    header.TransferSeconds = watch.ElapsedSeconds();
    header.ReceivedBytes = total;
    // A write error comes before any other problem.
    if (writeFailed) {
        failure = HttpEvent::Failed;
        problem = "unable to write the file (" + platform::IoErrorText(sink.Error()) + ")";
    }
    if (failure == HttpEvent::Done) {
        int rc = sink.Commit();
        if (rc != platform::ioOk) {
            failure = HttpEvent::Failed;
            problem = "unable to put the file in place (" + platform::IoErrorText(rc) + ")";
        }
    }
    sink.Abort();  // a body not put in place leaves nothing
    if (failure == HttpEvent::Done) OnFileEvent(HttpEvent::Done, header);
    else (void)Fail(failure, header, problem);
    if (header.ContentLength > 0) OnProgress(-1);
    else OnReceived(-1);
    return failure == HttpEvent::Done ? FetchResult::Stored : FetchResult::Failed;
}

FetchOutcome HttpClient::Fetch(std::string_view url, uint16_t port, bool ifModified, const BodyPlacement& place,
                               const RequestHeaders& headers) {
    if (std::optional<Url> parsed = Url::ParseAsTyped(url)) return Fetch(*parsed, port, ifModified, place, headers);
    FetchOutcome out;
    interrupted_ = false;
    std::string text(url);
    out.header.LocalName = CutTo(DecodeName(FileNameOf(text.substr(0, text.find_first_of("?#")))));
    (void)Fail(HttpEvent::Failed, out.header, "not an http or https URL");
    return out;
}

FetchOutcome HttpClient::Fetch(const Url& url, uint16_t port, bool ifModified, const BodyPlacement& place,
                               const RequestHeaders& headers) {
    FetchOutcome out;
    interrupted_ = false;
    connectFailure_ = ConnectFailure::None;
    std::optional<Url> current = url;
    current->hasFragment = false;  // a fragment is the browser's business, never sent
    current->fragment.clear();
    const std::string originScheme = current->scheme, originHost = current->host;
    const uint16_t ownPort = current->EffectivePort(port);
    auto ownServer = [&](const Url& u) { return u.scheme == originScheme && u.host == originHost; };
    // Where a URL's server is reached, and how finalUrl names it: the own
    // server without a port when that port is the one the caller passes,
    // every other server without its scheme's port.
    auto portOf = [&](const Url& u) { return u.EffectivePort(ownServer(u) ? ownPort : u.SchemePort()); };
    auto shown = [&](Url u) {
        uint16_t p = portOf(u);
        uint16_t implied = ownServer(u) && port != 0 ? port : u.SchemePort();
        u.port = p == implied ? 0 : p;
        return u;
    };
    std::vector<std::string> visited;
    for (int hop = 0;; ++hop) {
        Url named = shown(*current);
        out.finalUrl = named;
        UrlPrefix = named.scheme + "://" + named.host + (named.port ? ":" + IntToText(named.port) : "");
        out.header = HttpHeader{};
        out.header.LocalName = LocalNameFor(*current);
        out.header.Url = out.finalUrl.WithoutFragment();
        std::string file = current->FileName() + (current->hasQuery ? "?" + current->query : "");
        if (!current->FileName().empty() && ExcludeList.Matches(file)) {
            OnFileEvent(HttpEvent::Excluded, out.header);
            out.result = FetchResult::Excluded;
            return out;
        }
        visited.push_back(named.WithoutFragment());
        std::vector<std::string> extraLines;
        if (!headers.userAgent.empty()) extraLines.push_back("User-Agent: " + headers.userAgent);
        const bool conditional = headers.heldCopy && headers.heldCopy->url == visited.back();
        if (conditional && !headers.heldCopy->lastModified.empty())
            extraLines.push_back("If-Modified-Since: " + headers.heldCopy->lastModified);
        if (conditional && !headers.heldCopy->entityTag.empty())
            extraLines.push_back("If-None-Match: " + headers.heldCopy->entityTag);
        Answer answer = Request(*current, portOf(*current), out.header, extraLines);
        // The answer is not stored: its body is read past when it has all
        // arrived, so the connection can be kept.
        auto closeConnection = [&] { EndUnstoredAnswer(out.header); };
        if (answer == Answer::Failed) {
            interrupted_ = conn_->Failed();
            out.connectFailure = connectFailure_;
            KeepOrClose(out.header, false);
            return out;
        }
        if (answer == Answer::Redirect) {
            closeConnection();
            std::optional<Url> target;
            if (!out.header.Location.empty()) target = current->Resolve(out.header.Location);
            if (!target) {
                (void)Fail(HttpEvent::Failed, out.header,
                           out.header.Location.empty()
                               ? "a redirect without a target"
                               : "a redirect to \"" + CutTo(out.header.Location, 80) + "\", " +
                                     (NamesAnotherScheme(out.header.Location)
                                          ? "a scheme that is not fetched (only http and https are)"
                                          : "a malformed Location"));
                return out;
            }
            target->hasFragment = false;
            target->fragment.clear();
            std::string next = shown(*target).WithoutFragment();
            if (std::find(visited.begin(), visited.end(), next) != visited.end()) {
                (void)Fail(HttpEvent::Failed, out.header, "a redirect loop back to " + CutTo(next, 80));
                return out;
            }
            if (hop == kMaxRedirects) {
                (void)Fail(HttpEvent::Failed, out.header,
                           "more than " + IntToText(kMaxRedirects) + " redirects, the last to " + CutTo(next, 80));
                return out;
            }
            if (RedirectCheck) {
                if (std::string why = RedirectCheck(shown(*target)); !why.empty()) {
                    out.finalUrl = shown(*target);
                    out.header.Problem = std::move(why);
                    out.result = FetchResult::Declined;
                    return out;
                }
            }
            current = target;
            continue;
        }
        if (out.header.Status == 304 && conditional) {
            TakeNotModified(out, place);
            return out;
        }
        if (out.header.Status != 200) {
            closeConnection();
            OnFileEvent(HttpEvent::NotFound, out.header);
            out.result = FetchResult::NotFound;
            return out;
        }
        std::optional<BodyTarget> placed = place(out.finalUrl, out.header);
        if (!placed) {
            closeConnection();
            out.result = FetchResult::NotStored;
            return out;
        }
        out.localFile = placed->name;
        out.header.LocalName = CutTo(placed->shownName.empty() ? FileNameOf(out.localFile) : placed->shownName);
        if (ifModified && out.header.LastModified != 0 && placed->folder &&
            GetFileDate(*placed->folder, placed->name) == out.header.LastModified) {
            closeConnection();
            OnFileEvent(HttpEvent::Unmodified, out.header);
            out.result = FetchResult::Unmodified;
            return out;
        }
        out.result = StoreBody(*placed, out.header);
        // A body without a length ends, as it should, with the server's close.
        interrupted_ = conn_->Failed() && !(conn_->PeerClosed && out.result == FetchResult::Stored);
        KeepOrClose(out.header, out.result == FetchResult::Stored);
        return out;
    }
}

}  // namespace tx
