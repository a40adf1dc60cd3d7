// The real FTP servers the tests use (vsftpd, pyftpdlib) start on
// 127.0.0.1, answer a plain control conversation that the reply reader
// follows, and list a folder in a way the listing parser reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ftp/FtpFeatures.h"
#include "ftp/FtpReply.h"
#include "ftp/ListingParser.h"
#include "support/Pyftpd.h"
#include "support/TempDir.h"
#include "support/Vsftpd.h"

namespace {

using tx::FtpReply;
using tx::ListingEntry;

// Starts real FTP servers through the test support helpers and talks to them over plain loopback
// sockets, so that the reply reader, the passive-reply parser, the listing parser and the feature
// parser are checked against what those servers really send. ConnectLoopback opens a socket, and
// RawControl wraps it with an FtpReplyReader that ReceiveSome feeds until a whole reply is ready.
// LogInAndOut, RawListing and ReplyTo each open their own connection and run a fixed command
// sequence. Listings go through SortedEntries, which normalises sizes and times before they are
// compared with kFolderEntries. Tests skip when a server is not installed, and vsftpd also skips
// without root.
int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    // socket may return -1; the test skips connect then. A refused connect also closes the socket
    // and yields -1, so callers only need to check fd < 0.
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Receives up to 4096 bytes, waiting at most 10 s; "" at the end or on a time-out.
std::string ReceiveSome(int fd) {
    pollfd p{fd, POLLIN, 0};
    // The poll time is 10000 ms. A time-out or a poll error returns "", just as a closed peer
    // does, so callers cannot tell these cases apart.
    if (poll(&p, 1, 10000) <= 0) return "";
    char buf[4096];
    // A single recv is made, so a reply spread over several packets comes back in pieces. The
    // reply reader joins them.
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // n == 0 is an orderly close and n < 0 is an error; both give "".
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// A plain control connection, read through FtpReplyReader.
class RawControl {
public:
    // ConnectLoopback gives -1 when it cannot connect, and Connected reports that.
    explicit RawControl(int port) : fd_(ConnectLoopback(port)) {}
    ~RawControl() {
        if (fd_ >= 0) close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }

    // The next complete reply (at most 20 waits of 10 s, ending early when the peer closes).
    std::optional<FtpReply> Read() {
        // The reader's buffer is tried before each receive, because one recv may already hold the
        // next reply. This loop allows up to 20 rounds of reading.
        for (int i = 0; i < 20; ++i) {
            if (auto reply = reader_.Next()) return reply;
            // Once the reader reports a failure, more bytes cannot help, so the read gives up.
            if (reader_.Failure() != tx::ReplyFailure::None) return std::nullopt;
            std::string bytes = ReceiveSome(fd_);
            // An empty result means a time-out or a closed peer. The read stops at once instead of
            // spending the remaining rounds.
            if (bytes.empty()) return std::nullopt;
            reader_.Feed(bytes);
        }
        return std::nullopt;
    }
    std::optional<FtpReply> Command(const std::string& line) {
        std::string out = line + "\r\n";
        // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE. A short send counts as
        // failure, and the reply is read only after a full send.
        if (send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return std::nullopt;
        return Read();
    }

private:
    // The socket is owned here and closed in the destructor.
    int fd_;
    // Bytes past one reply stay in the reader for the next Read.
    tx::FtpReplyReader reader_;
};

// What a server answers to one login, PWD and QUIT.
struct Conversation {
    // Each field is empty when its reply never came. All fields stay empty when the connection
    // failed.
    std::optional<FtpReply> greeting, user, pass, pwd, feat, quit;
};

// Commands go out in order even if an earlier reply is missing; any missing reply leaves its field
// empty.
Conversation LogInAndOut(int port, const std::string& user, const std::string& password) {
    Conversation c;
    RawControl control(port);
    if (!control.Connected()) return c;
    c.greeting = control.Read();
    c.user = control.Command("USER " + user);
    c.pass = control.Command("PASS " + password);
    c.pwd = control.Command("PWD");
    c.feat = control.Command("FEAT");
    c.quit = control.Command("QUIT");
    return c;
}

void ExpectLoggedInAtRoot(const Conversation& c) {
    // This is an ASSERT so that the dereferences below never touch an empty optional.
    ASSERT_TRUE(c.greeting && c.user && c.pass && c.pwd && c.feat && c.quit);
    EXPECT_EQ(c.greeting->code, 220);
    EXPECT_EQ(c.user->code, 331);
    EXPECT_EQ(c.pass->code, 230) << c.pass->FinalLine();
    EXPECT_EQ(c.pwd->code, 257);
    // The PWD reply quotes the path, e.g. 257 "/" is the current directory, so finding "/" in
    // quotes shows the login starts at the root.
    EXPECT_NE(c.pwd->FinalLine().find("\"/\""), std::string::npos) << c.pwd->FinalLine();
    // FEAT is answered with a reply of several lines ("211-Features:" ...
    // "211 End"): read as one, the QUIT that follows gets its own 221.
    EXPECT_EQ(c.feat->code, 211);
    // More than two lines means the header, at least one feature and the closing line.
    EXPECT_GT(c.feat->lines.size(), 2u);
    EXPECT_EQ(c.feat->FinalLine().substr(0, 4), "211 ");
    EXPECT_EQ(c.quit->code, 221);
}

// The raw text of a listing command (LIST, MLSD) in the folder the user
// starts in ("" on any failure); code: the command's first reply (0: none).
std::string RawListing(int port, const std::string& user, const std::string& password,
                       const std::string& command = "LIST", int* code = nullptr) {
    RawControl control(port);
    // code is reset first so that a failure before the listing command reads as no reply (0).
    if (code) *code = 0;
    // The greeting must be read before USER is sent.
    if (!control.Connected() || !control.Read()) return "";
    control.Command("USER " + user);
    auto pass = control.Command("PASS " + password);
    auto type = control.Command("TYPE A");
    auto pasv = control.Command("PASV");
    // Only PASS is checked for 230. The USER reply is not checked, and for TYPE and PASV it is
    // enough that a reply came at all.
    if (!pass || pass->code != 230 || !type || !pasv) return "";
    auto address = tx::ParsePassiveReply(pasv->FinalLine());
    if (!address) return "";
    // Only the port from the PASV reply is used, and it is always reached on loopback. The data
    // connection is opened before the listing command is sent.
    int data = ConnectLoopback(address->port);
    if (data < 0) return "";
    auto list = control.Command(command);
    if (code && list) *code = list->code;
    std::string text;
    // 150 and 125 announce data. Other codes, such as 550 or 502, leave text empty but still
    // report the code.
    if (list && (list->code == 150 || list->code == 125)) {
        // Reading stops when the server closes the data connection, after 10 s of silence, or
        // after 100 chunks.
        for (int i = 0; i < 100; ++i) {
            std::string bytes = ReceiveSome(data);
            if (bytes.empty()) break;
            text += bytes;
        }
        // The transfer's final reply is consumed here so that QUIT is not answered by a leftover
        // reply.
        control.Read();  // 226
    }
    close(data);
    control.Command("QUIT");
    return text;
}

// The first reply to a command after the login.
std::optional<FtpReply> ReplyTo(int port, const std::string& user, const std::string& password,
                                const std::string& command) {
    // USER and PASS replies are read but not checked, so a failed login shows in the code of the
    // returned reply.
    RawControl control(port);
    if (!control.Connected() || !control.Read()) return std::nullopt;
    control.Command("USER " + user);
    control.Command("PASS " + password);
    auto reply = control.Command(command);
    control.Command("QUIT");
    return reply;
}

// A folder whose names bring blanks, numbers and an old date to the listing.
void FillFolder(const std::string& root) {
    namespace fs = std::filesystem;
    // Five bytes give size 5 in kFolderEntries.
    txtest::WriteFile(root + "/my file.txt", "12345");
    // 1234 bytes, and the name mixes blanks and a digit.
    txtest::WriteFile(root + "/report 2 final.txt", std::string(1234, 'x'));
    // Two blanks in a row must survive parsing, and the file is empty, so its size is 0.
    txtest::WriteFile(root + "/a  b.txt", "");
    fs::create_directories(root + "/pub");
    txtest::WriteFile(root + "/old.zip", std::string(70000, 'z'));
    // Two years back: listed with its year instead of the hour.
    auto old = fs::last_write_time(root + "/old.zip") - std::chrono::hours(24 * 730);
    fs::last_write_time(root + "/old.zip", old);
    // The relative link target "my file.txt" is 11 characters, which is the link's size of 11 in
    // kFolderEntries.
    fs::create_symlink("my file.txt", root + "/latest");
}

// The entries are in the byte order that SortedEntries produces. The third field is true only for
// the folder and the fourth only for the link. The folder size is 0 because SortedEntries zeroes
// it, and the time is left empty because SortedEntries clears it.
const std::vector<ListingEntry> kFolderEntries = {
    {"a  b.txt", 0, false, false, {}},          {"latest", 11, false, true, {}}, {"my file.txt", 5, false, false, {}},
    {"old.zip", 70000, false, false, {}},       {"pub", 0, true, false, {}},     {"report 2 final.txt", 1234, false, false, {}},
};

std::vector<ListingEntry> SortedEntries(const std::string& listing,
                                       tx::ListingFormat format = tx::ListingFormat::List) {
    tx::ListingParser parser(format);
    // The whole text is fed at once, and Finish comes before the entries are taken.
    parser.Feed(listing);
    parser.Finish();
    std::vector<ListingEntry> entries = parser.TakeEntries();
    for (ListingEntry& e : entries) {
        if (e.isDirectory) e.size = 0;  // a folder's size depends on the file system
        e.modifiedUtc.reset();          // compared apart
    }
    // Servers list in their own order, so the entries are sorted by name before comparing.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

TEST(Vsftpd, StartsAndAnswersLoginPwdQuit) {
    if (txtest::VsftpdBinary().empty()) GTEST_SKIP() << "vsftpd is not installed (scripts/install-deps.sh)";
    // The test login used for vsftpd works only when the tests run as root.
    if (geteuid() != 0) GTEST_SKIP() << "vsftpd's test login needs root";
    txtest::Vsftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    ExpectLoggedInAtRoot(LogInAndOut(server.Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword));
}

TEST(Vsftpd, RefusesAWrongPassword) {
    if (txtest::VsftpdBinary().empty() || geteuid() != 0) GTEST_SKIP() << "needs vsftpd and root";
    txtest::Vsftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    Conversation c = LogInAndOut(server.Port(), txtest::Vsftpd::kUser, "wrong");
    ASSERT_TRUE(c.pass);
    // 530 is the refusal for a wrong login.
    EXPECT_EQ(c.pass->code, 530);
}

TEST(Vsftpd, ListsTheFolderAsTheParserReadsIt) {
    if (txtest::VsftpdBinary().empty() || geteuid() != 0) GTEST_SKIP() << "needs vsftpd and root";
    txtest::Vsftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    FillFolder(server.Root());
    std::string listing = RawListing(server.Port(), txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword);
    // The raw listing is printed so that a server's format can be seen when the comparison fails.
    std::printf("vsftpd LIST:\n%s", listing.c_str());
    EXPECT_EQ(SortedEntries(listing), kFolderEntries) << listing;
}

TEST(Pyftpd, StartsAndAnswersLoginPwdQuit) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/install-deps.sh)";
    txtest::Pyftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    ExpectLoggedInAtRoot(LogInAndOut(server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword));
}

TEST(Pyftpd, ListsTheFolderAsTheParserReadsIt) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    txtest::Pyftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    FillFolder(server.Root());
    std::string listing = RawListing(server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword);
    std::printf("pyftpdlib LIST:\n%s", listing.c_str());
    EXPECT_EQ(SortedEntries(listing), kFolderEntries) << listing;
}

// pyftpdlib's MLSD: the same entries as its LIST, with each file's exact
// time; a link is listed as what it points to.
TEST(Pyftpd, ListsTheFolderInMlsdWithExactTimes) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    txtest::Pyftpd server;
    ASSERT_TRUE(server.Running()) << server.Log();
    FillFolder(server.Root());
    std::string listing = RawListing(server.Port(), txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword, "MLSD");
    std::printf("pyftpdlib MLSD:\n%s", listing.c_str());
    std::vector<ListingEntry> expected = kFolderEntries;
    // Index 1 is "latest" in the sorted table; here it takes the size 5 of its target and is not
    // marked as a link.
    expected[1] = {"latest", 5, false, false, {}};
    EXPECT_EQ(SortedEntries(listing, tx::ListingFormat::Mlsd), expected) << listing;
    // The listing is parsed again without SortedEntries, because SortedEntries clears modifiedUtc.
    tx::ListingParser parser(tx::ListingFormat::Mlsd);
    parser.Feed(listing);
    parser.Finish();
    for (const ListingEntry& e : parser.Entries()) {
        if (e.name != "old.zip") continue;
        auto written = std::filesystem::last_write_time(server.Root() + "/old.zip");
        // The file's time is converted from file_clock to system time and truncated to whole
        // seconds since the epoch, which is the form compared with the MLSD time.
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::file_clock::to_sys(written).time_since_epoch())
                           .count();
        // This fails if the parser left the time empty, since an empty optional never equals a
        // number.
        EXPECT_EQ(e.modifiedUtc, seconds);
    }
}

// The kinds of pyftpdlib that stand for other servers answer as those do.
TEST(Pyftpd, KindsAnswerAsTheServersTheyStandFor) {
    if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
    using Kind = txtest::PyftpdKind;
    const std::string user = txtest::Pyftpd::kUser, password = txtest::Pyftpd::kPassword;
    std::vector<std::string> names;
    for (const ListingEntry& e : kFolderEntries) names.push_back(e.name);
    auto namesOf = [](const std::vector<ListingEntry>& entries) {
        std::vector<std::string> out;
        // Folders get a trailing "/", so each entry's kind is compared but not its size or link
        // flag.
        for (const ListingEntry& e : entries) out.push_back(e.name + (e.isDirectory ? "/" : ""));
        return out;
    };
    std::vector<std::string> expectedNames = namesOf(kFolderEntries);
    {
        txtest::Pyftpd dos(Kind::Dos);
        ASSERT_TRUE(dos.Running()) << dos.Log();
        FillFolder(dos.Root());
        std::string listing = RawListing(dos.Port(), user, password);
        std::printf("DOS LIST:\n%s", listing.c_str());
        // The DOS form marks folders with "<DIR>", so that marker must appear.
        EXPECT_EQ(listing.find("<DIR>") == std::string::npos, false) << listing;
        EXPECT_EQ(namesOf(SortedEntries(listing)), expectedNames) << listing;
        auto feat = ReplyTo(dos.Port(), user, password, "FEAT");
        ASSERT_TRUE(feat);
        // The FEAT reply of this kind must not announce MLST.
        EXPECT_FALSE(tx::ParseFeatures(feat->code, feat->lines).mlst);
    }
    {
        // The folder is left unfilled, so the listing is of an empty folder.
        txtest::Pyftpd iis(Kind::DosEmpty550);
        ASSERT_TRUE(iis.Running()) << iis.Log();
        int code = 0;
        RawListing(iis.Port(), user, password, "LIST", &code);
        EXPECT_EQ(code, 550) << "an empty folder";
    }
    {
        txtest::Pyftpd mlsdOnly(Kind::MlsdOnly);
        ASSERT_TRUE(mlsdOnly.Running()) << mlsdOnly.Log();
        int code = 0;
        // LIST is refused with 502 before the folder is filled. MLSD, after the folder is filled,
        // must still give all six entries; only their count is compared.
        RawListing(mlsdOnly.Port(), user, password, "LIST", &code);
        EXPECT_EQ(code, 502);
        FillFolder(mlsdOnly.Root());
        EXPECT_EQ(SortedEntries(RawListing(mlsdOnly.Port(), user, password, "MLSD"), tx::ListingFormat::Mlsd).size(),
                  kFolderEntries.size());
    }
    {
        txtest::Pyftpd unreadable(Kind::Unreadable);
        ASSERT_TRUE(unreadable.Running()) << unreadable.Log();
        FillFolder(unreadable.Root());
        std::string listing = RawListing(unreadable.Port(), user, password);
        tx::ListingParser parser;
        parser.Feed(listing);
        parser.Finish();
        // No line can be read, so no entries come out. Each of the six files leaves one unread
        // line.
        EXPECT_TRUE(parser.Entries().empty()) << listing;
        EXPECT_EQ(parser.UnreadLines(), kFolderEntries.size()) << listing;
    }
    {
        txtest::Pyftpd none(Kind::NoListing);
        ASSERT_TRUE(none.Running()) << none.Log();
        int code = 0;
        RawListing(none.Port(), user, password, "LIST", &code);
        EXPECT_EQ(code, 502);
        auto feat = ReplyTo(none.Port(), user, password, "FEAT");
        ASSERT_TRUE(feat);
        EXPECT_FALSE(tx::ParseFeatures(feat->code, feat->lines).mlst);
    }
    {
        txtest::Pyftpd noRename(Kind::NoRename);
        ASSERT_TRUE(noRename.Running()) << noRename.Log();
        // RNFR x names a file that need not exist. Any 5xx reply, i.e. code / 100 == 5, passes.
        auto rnfr = ReplyTo(noRename.Port(), user, password, "RNFR x");
        ASSERT_TRUE(rnfr);
        EXPECT_EQ(rnfr->code / 100, 5) << rnfr->FinalLine();
    }
}

}  // namespace
