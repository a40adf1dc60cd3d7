#include "http/HttpTransaction.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/DosTime.h"
#include "common/FileHelpers.h"
#include "common/Stopwatch.h"
#include "common/Strings.h"
#include "http/ChunkDecoder.h"
#include "http/ResponseHeaderParser.h"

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

std::string DecodeName(std::string_view name) {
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

std::string LocalNameFor(const Url& url) {
    std::string name = url.FileName();
    if (name.empty()) {
        std::string folder = url.path.substr(0, url.path.size() - 1);
        std::string last = folder.substr(folder.rfind('/') + 1);
        return last.empty() ? "index.html" : CutTo(DecodeName(last)) + ".html";
    }
    return CutTo(DecodeName(name));
}

bool FinishBody(const platform::FileError& commitResult, HttpHeader& header, HttpObserver& events) {
    const bool stored = commitResult.Ok();
    if (stored) {
        events.OnFileEvent(HttpEvent::Done, header);
    } else {
        header.Problem = "unable to put the file in place (" + commitResult.Text() + ")";
        events.OnFileEvent(HttpEvent::Failed, header);
    }
    if (header.ContentLength > 0) events.OnProgress(-1);
    else events.OnReceived(-1);
    return stored;
}

HttpTransaction::HttpTransaction(ConnectionPool& pool, const HttpSettings& settings, HttpObserver& events)
    : pool_(pool), settings_(settings), events_(events) {}

HttpTransaction::~HttpTransaction() { pool_.Give(std::move(conn_), false); }

void HttpTransaction::Fail(HttpEvent event, HttpHeader& header, std::string problem) {
    header.Problem = std::move(problem);
    events_.OnFileEvent(event, header);
}

bool HttpTransaction::Connect(const Url& url, uint16_t port, const std::string& hostField, HttpHeader& header) {
    TcpConnection& tcp = conn_->Tcp();
    const std::string& proxy = settings_.proxy;
    bool opened;
    if (!proxy.empty()) {
        std::string portText = proxy;
        std::string proxyHost = SplitAt(portText, ':');
        int32_t proxyPort = 0;
        if (!ParseInt(portText, proxyPort)) proxyPort = 0;
        opened = tcp.Open(proxyHost, proxyPort);
    } else {
        opened = tcp.Open(url.host, port);
    }
    if (!opened) {
        connectFailure_ = tcp.LastConnectFailure();
        events_.OnStatus(HttpEvent::ConnectFailed, server_);
        Fail(HttpEvent::Failed, header,
             "no connection to " + (proxy.empty() ? hostField : "the proxy " + proxy) + ": " + tcp.ConnectProblem());
        return false;
    }
    if (!url.Secure()) return true;
    if (!proxy.empty()) {
        // The proxy only relays the encrypted stream: it never sees the request.
        const std::string authority = url.host + ":" + IntToText(port);
        (void)tcp.SendLines({"CONNECT " + authority + " HTTP/1.1", "Host: " + authority, ""});
        std::string statusLine, line;
        bool ended = false;
        if (tcp.WaitData(0) && tcp.ReadLine(statusLine)) {
            while (tcp.WaitData(0) && tcp.ReadLine(line))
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
                 "the proxy " + proxy + " did not open a tunnel to " + authority +
                     (statusLine.empty() ? std::string(" (no answer)") : " (" + CutTo(statusLine, 80) + ")"));
            return false;
        }
    }
    if (!settings_.tls) {
        Fail(HttpEvent::Failed, header, "https is not available in this run");
        return false;
    }
    TlsResult tls = tcp.StartTls(*settings_.tls, url.host);
    if (tls == TlsResult::Ok) return true;
    if (tls == TlsResult::CertificateRejected)
        Fail(HttpEvent::TlsRefused, header, "Certificate of " + url.host + " not accepted: " + tcp.TlsProblem());
    else if (tls == TlsResult::TimedOut)
        Fail(HttpEvent::TimedOut, header, "no TLS answer from " + url.host);
    else
        Fail(HttpEvent::TlsRefused, header, "No secure connection with " + url.host + ": " + tcp.TlsProblem());
    return false;
}

bool HttpTransaction::OpenFresh(const Url& url, uint16_t port, const std::string& hostField, HttpHeader& header) {
    events_.OnStatus(HttpEvent::Connecting, server_);
    TcpConnection& tcp = conn_->Renew();
    tcp.SetTimeout(settings_.timeoutSeconds);
    if (!settings_.debugLog.empty()) tcp.OpenDebugLog(settings_.debugLog);
    if (!Connect(url, port, hostField, header)) return false;
    events_.OnStatus(HttpEvent::Connected, server_);
    return true;
}

HttpTransaction::Reply HttpTransaction::Request(const Url& url, uint16_t port, HttpHeader& header,
                                                const std::vector<std::string>& extraLines) {
    const std::string hostField = url.host + (port != url.SchemePort() ? ":" + IntToText(port) : "");
    const std::string server = url.scheme + "://" + url.host + ":" + IntToText(port) + " " + settings_.proxy;
    // A busy pool only delays the request: the connections in use come back
    // when their requests end, each within its own time-outs, and this
    // transaction holds no other one while it waits.
    conn_ = pool_.Take(server, ConnectionPool::kUntilGiven,
                       settings_.firstInLine ? ConnectionPool::Turn::First : ConnectionPool::Turn::InLine);
    bool reused = conn_->Used();
    if (!reused && !OpenFresh(url, port, hostField, header)) return Reply::Failed;
    conn_->MarkUsed();
    TcpConnection* tcp = &conn_->Tcp();
    tcp->SetTimeout(settings_.timeoutSeconds);
    const std::string target = url.RequestTarget();
    const bool absolute = !settings_.proxy.empty() && !url.Secure();  // a plain proxy is asked for the whole URL
    const std::string requestLine = "GET " + (absolute ? "http://" + hostField + target : target) + " HTTP/1.1";
    const std::string hostLine = "Host: " + hostField;
    std::vector<std::string_view> head{requestLine, hostLine,
                                       settings_.keepOpen ? "Connection: keep-alive" : "Connection: close"};
    head.insert(head.end(), extraLines.begin(), extraLines.end());
    head.push_back("");
    for (;;) {
        bool sent = tcp->SendLines(head);
        events_.OnStatus(HttpEvent::ReadingHeader, server_);
        ResponseHeaderParser parser;
        // The debug log shows each header line received, as it shows each line sent.
        if (!settings_.debugLog.empty())
            parser.OnLine = [tcp](std::string_view line) { tcp->LogDebug(CutTo("R " + std::string(line), 254)); };
        bool answerBegan = false;
        HttpConnection::Receive ending = HttpConnection::Receive::Data;
        while (parser.State() == HeaderState::Reading) {
            if (!conn_->HasPending()) {
                ending = conn_->ReceiveMore();
                if (ending != HttpConnection::Receive::Data) break;
                answerBegan = true;
            }
            conn_->Use(parser.Feed(conn_->Pending()));
        }
        // A kept connection the server ended while it was idle (or as the
        // request came): no byte of the answer arrived, so the request goes
        // once more, on a new connection.
        if (reused && !answerBegan &&
            (!sent || ending == HttpConnection::Receive::Closed || ending == HttpConnection::Receive::Broken)) {
            reused = false;
            if (!OpenFresh(url, port, hostField, header)) return Reply::Failed;
            conn_->MarkUsed();
            tcp = &conn_->Tcp();
            continue;
        }
        if (ending == HttpConnection::Receive::TimedOut) {
            Fail(HttpEvent::TimedOut, header, "no answer");
            return Reply::Failed;
        }
        if (ending != HttpConnection::Receive::Data) {
            Fail(HttpEvent::Failed, header, "the server closed the connection without a complete answer");
            return Reply::Failed;
        }
        std::string localName = header.LocalName, asked = header.Url;
        header = parser.Header();
        header.LocalName = localName;
        header.Url = asked;
        if (parser.State() == HeaderState::Malformed) {
            Fail(HttpEvent::Failed, header, "a malformed answer (" + parser.Problem() + ")");
            return Reply::Failed;
        }
        return IsRedirect(header.Status) ? Reply::Redirect : Reply::Final;
    }
}

bool HttpTransaction::SkipArrivedBody(const HttpHeader& header) {
    if (header.Status == 204 || header.Status == 304) return true;  // never a body, whatever the header says
    if (!header.Chunked && !header.HasContentLength) return false;
    ChunkDecoder chunks;
    int64_t skipped = 0;
    auto drop = [&skipped](std::string_view payload) { skipped += static_cast<int64_t>(payload.size()); };
    while (!BodyEnded(header, chunks, skipped)) {
        if (!conn_->HasPending() &&
            (!conn_->Tcp().HasData() || conn_->ReceiveMore() != HttpConnection::Receive::Data))
            return false;
        conn_->Use(TakeBody(header, chunks, skipped, conn_->Pending(), drop));
    }
    return chunks.State() != ChunkState::Malformed;
}

void HttpTransaction::KeepOrClose(const HttpHeader& header, bool answerEnded) {
    if (!conn_) return;
    bool keep = settings_.keepOpen && answerEnded && conn_->Connected() && !conn_->Tcp().Failed() &&
                !conn_->Tcp().PeerClosed && !header.ConnectionClose && !StartsWith(header.StatusLine, "HTTP/1.0") &&
                !conn_->HasPending();  // bytes beyond the answer: the stream is out of step
    pool_.Give(std::move(conn_), keep);
}

void HttpTransaction::LeaveBody(const HttpHeader& header) {
    if (!conn_) return;
    interrupted_ = conn_->Connected() && conn_->Tcp().Failed() && !conn_->Tcp().PeerClosed;
    KeepOrClose(header, settings_.keepOpen && SkipArrivedBody(header));
}

void HttpTransaction::CannotStore(HttpHeader& header, std::string problem) {
    Fail(HttpEvent::CreateFailed, header, std::move(problem));
    if (!conn_) return;
    interrupted_ = conn_->Connected() && conn_->Tcp().Failed();
    KeepOrClose(header, false);
}

bool HttpTransaction::ReceiveBody(platform::FileSink& sink, HttpHeader& header) {
    events_.OnFileEvent(HttpEvent::Downloading, header);
    Stopwatch watch;
    int64_t total = 0;
    bool writeFailed = false;
    const int64_t limit = settings_.bodyLimit;
    bool cut = false;  // the limit was reached with more of the body to come
    auto deliver = [&](std::string_view payload) {
        if (writeFailed || cut || payload.empty()) return;
        if (limit > 0 && total + static_cast<int64_t>(payload.size()) > limit) {
            payload = payload.substr(0, static_cast<size_t>(limit - total));
            cut = true;
        }
        if (!sink.Write(payload)) writeFailed = true;
        else total += static_cast<int64_t>(payload.size());
    };
    ChunkDecoder chunks;
    HttpConnection::Receive ending = HttpConnection::Receive::Data;
    int lastPercent = -1;
    while (!BodyEnded(header, chunks, total) && !writeFailed && !cut) {
        if (!conn_->HasPending()) {
            ending = conn_->ReceiveMore();
            if (ending != HttpConnection::Receive::Data) break;
        }
        conn_->Use(TakeBody(header, chunks, total, conn_->Pending(), deliver));
        if (header.ContentLength > 0) {
            // Only a change the bar can show is reported.
            int percent = static_cast<int>(static_cast<double>(total) * 100.0 / static_cast<double>(header.ContentLength));
            if (percent != lastPercent) {
                lastPercent = percent;
                events_.OnProgress(static_cast<double>(total) / static_cast<double>(header.ContentLength) * 100.0);
            }
        } else {
            events_.OnReceived(total);
        }
    }
    HttpEvent failure = HttpEvent::Done;
    std::string problem;
    if (cut) {
        // What counts is in the file; the rest is not read.
        header.BodyCut = true;
    } else if (header.Chunked && chunks.State() == ChunkState::Malformed) {
        failure = HttpEvent::Failed;
        problem = "a malformed body (" + chunks.Problem() + ")";
    } else if (ending == HttpConnection::Receive::TimedOut) {
        failure = HttpEvent::TimedOut;
        problem = IntToText(total) + (header.HasContentLength ? " of " + IntToText(header.ContentLength) : "") +
                  " bytes received";
    } else if (header.Chunked && chunks.State() == ChunkState::InBody) {
        failure = HttpEvent::Incomplete;
        problem = "the connection ended before the last chunk, after " + IntToText(total) + " bytes";
    } else if (header.HasContentLength && total < header.ContentLength) {
        failure = HttpEvent::Incomplete;
        problem = "the connection ended after " + IntToText(total) + " of " + IntToText(header.ContentLength) + " bytes";
    } else if (!header.Chunked && !header.HasContentLength && ending == HttpConnection::Receive::Broken) {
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
        problem = "unable to write the file (" + sink.Error().Text() + ")";
    }
    const bool whole = failure == HttpEvent::Done;
    // A body without a length ends, as it should, with the server's close.
    interrupted_ = conn_->Tcp().Failed() && !(conn_->Tcp().PeerClosed && whole);
    // A connection left in the middle of a body is out of step: closed.
    KeepOrClose(header, whole && !cut);
    if (whole) return true;
    sink.Abort();  // a body not put in place leaves nothing
    Fail(failure, header, problem);
    if (header.ContentLength > 0) events_.OnProgress(-1);
    else events_.OnReceived(-1);
    return false;
}

Answer HttpTransaction::Ask(const Url& url, uint16_t port, const RequestHeaders& headers) {
    Answer out;
    interrupted_ = false;
    connectFailure_ = ConnectFailure::None;
    if (conn_) pool_.Give(std::move(conn_), false);  // a body neither received nor left
    Url current = url;
    current.hasFragment = false;  // a fragment is the browser's business, never sent
    current.fragment.clear();
    const std::string originScheme = current.scheme, originHost = current.host;
    const uint16_t ownPort = current.EffectivePort(port);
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
    // How messages name a URL: with its port unless that is its scheme's,
    // whatever port the caller passed (the job's PORT is named too).
    auto told = [&](Url u) {
        const uint16_t p = portOf(u);
        u.port = p == u.SchemePort() ? 0 : p;
        return u;
    };
    std::vector<std::string> visited;
    for (int hop = 0;; ++hop) {
        Url named = shown(current);
        out.finalUrl = named;
        const Url messageUrl = told(current);
        server_ = messageUrl.scheme + "://" + messageUrl.host + (messageUrl.port ? ":" + IntToText(messageUrl.port) : "");
        out.header = HttpHeader{};
        out.header.LocalName = LocalNameFor(current);
        out.header.Url = messageUrl.WithoutFragment();
        std::string file = current.FileName() + (current.hasQuery ? "?" + current.query : "");
        if (!current.FileName().empty() && settings_.exclude && settings_.exclude->Matches(file)) {
            events_.OnFileEvent(HttpEvent::Excluded, out.header);
            out.kind = AnswerKind::Excluded;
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
        Reply reply = Request(current, portOf(current), out.header, extraLines);
        if (reply == Reply::Failed) {
            out.connectFailure = connectFailure_;
            interrupted_ = conn_ && conn_->Connected() && conn_->Tcp().Failed();
            KeepOrClose(out.header, false);
            return out;
        }
        if (reply == Reply::Redirect) {
            LeaveBody(out.header);
            std::optional<Url> target;
            if (!out.header.Location.empty()) target = current.Resolve(out.header.Location);
            if (!target) {
                Fail(HttpEvent::Failed, out.header,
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
                Fail(HttpEvent::Failed, out.header, "a redirect loop back to " + CutTo(next, 80));
                return out;
            }
            if (hop == kMaxRedirects) {
                Fail(HttpEvent::Failed, out.header,
                     "more than " + IntToText(kMaxRedirects) + " redirects, the last to " + CutTo(next, 80));
                return out;
            }
            if (settings_.redirectGate) {
                if (std::string why = settings_.redirectGate(shown(*target)); !why.empty()) {
                    out.finalUrl = shown(*target);
                    out.header.Problem = std::move(why);
                    out.kind = AnswerKind::Declined;
                    return out;
                }
            }
            current = std::move(*target);
            continue;
        }
        if (out.header.Status == 304 && conditional) {
            LeaveBody(out.header);
            out.kind = AnswerKind::NotModified;
            return out;
        }
        if (out.header.Status != 200) {
            LeaveBody(out.header);
            events_.OnFileEvent(HttpEvent::NotFound, out.header);
            out.kind = AnswerKind::NotFound;
            return out;
        }
        out.kind = AnswerKind::Final;
        return out;
    }
}

}  // namespace tx
