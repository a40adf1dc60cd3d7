#pragma once
// Replies on the FTP control connection, read from bytes alone (no socket).
//
// FtpReplyReader takes the bytes of the control connection in whatever
// pieces they arrive and hands out complete replies. A reply of several
// lines ("230-Welcome", any lines, "230 ok") counts once, when its final
// line, the same three digits and a blank, has arrived; the lines between
// may begin with anything. LF ends a line, with or without a CR before it;
// a bare CR is an ordinary character. Line ends are not kept.
//
// Caps: a line longer than kMaxReplyLine bytes, or a reply longer than
// kMaxReplyBytes in all, is a failure (ReplyFailure), never a growing
// buffer. A failure is final: the reader hands out the replies completed
// before it and nothing after; the connection is then of no further use.
//
// ParsePassiveReply reads the address and port of a 227 reply,
// ParseExtendedPassiveReply the port of a 229 reply.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tx {

inline constexpr std::size_t kMaxReplyLine = 8 * 1024;
inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// One complete reply.
struct FtpReply {
    int code = 0;                    // the three digits, 100 to 999
    std::vector<std::string> lines;  // every line in order, never empty; the last is the final line

    // The final line whole ("226 Transfer complete."), for "Server reported: ...".
    const std::string& FinalLine() const { return lines.back(); }
};

// Why the reader stopped.
enum class ReplyFailure {
    // nothing went wrong
    None,
    // a line went past kMaxReplyLine bytes without its line end
    LineTooLong,
    // one reply went past kMaxReplyBytes (a multi-line reply that never ends)
    ReplyTooLong,
    // a line that should begin a reply does not begin with a code of 100
    // to 999 followed by a blank, a hyphen or the line end
    NotAReply,
};

class FtpReplyReader {
public:
    // Takes the next bytes of the control connection. Does nothing after a failure.
    void Feed(std::string_view bytes);

    // The oldest complete reply not yet taken; nullopt when none is complete
    // (more bytes are needed, or the reader has failed: see Failure).
    [[nodiscard]] std::optional<FtpReply> Next();

    ReplyFailure Failure() const { return failure_; }

    // True when part of a reply has arrived but not its end.
    bool InsideReply() const { return !partial_.empty() || !current_.lines.empty(); }

private:
    void TakeLine(std::string_view line);
    void Fail(ReplyFailure failure);

    std::string partial_;      // bytes of a line whose end has not arrived
    FtpReply current_;         // lines of a multi-line reply whose final line has not arrived
    std::size_t currentBytes_ = 0;
    std::deque<FtpReply> ready_;
    ReplyFailure failure_ = ReplyFailure::None;
};

// The six numbers of a 227 reply.
struct PassiveAddress {
    std::array<std::uint8_t, 4> host{};  // as the server named it; for the log only
    std::uint16_t port = 0;              // never 0

    std::string HostText() const;  // "127.0.0.2"
};

// Reads a 227 reply line: the code 227, then, anywhere after it, six
// decimal numbers separated by commas ("(h1,h2,h3,h4,p1,p2)" with or
// without the parentheses, "=h1,..." as some servers write it). The port is
// p1 * 256 + p2. nullopt when the code is not 227, no six numbers follow,
// a number is above 255, or the port is 0. The caller connects to the
// control connection's peer on that port: the host is reported, not used,
// so a reply cannot send the data channel to another machine.
[[nodiscard]] std::optional<PassiveAddress> ParsePassiveReply(std::string_view line);

// Reads the port of a 229 reply to EPSV (RFC 2428): the code 229, then,
// anywhere after it, "(" followed by a delimiter written three times, the
// port in decimal, the delimiter and ")" ("229 Entering Extended Passive
// Mode (|||6446|)"). nullopt when the code is not 229, the form differs, or
// the port is 0 or above 65535. The address is always the control peer's.
[[nodiscard]] std::optional<std::uint16_t> ParseExtendedPassiveReply(std::string_view line);

// Reads the size a server states in its preliminary reply to RETR: the
// code 125 or 150, then "(N bytes)" ("150 Opening BINARY mode data
// connection for a.txt (3111 bytes)."), the last such group of the line,
// "byte" and "bytes" in any letter case. nullopt when the code differs, no
// such group stands there, or N has more than 18 digits.
[[nodiscard]] std::optional<std::int64_t> ParseAnnouncedSize(std::string_view line);

}  // namespace tx
