// The control session and listings: the reply table and the listing search
// as tables, then a scripted server for what real servers will not do.
#include "ftp/FtpSession.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "FtpTestKit.h"
#include "support/TempDir.h"
#include "support/Text.h"

using namespace tx;
using ftptest::Command;
using ftptest::DataListener;
using ftptest::GreetAndLogin;
using ftptest::RecordingClient;
using ftptest::Status;
using txtest::Peer;
using txtest::ScriptServer;

// Tests the FTP control session. ReplyMeansSuccess and the name search of RemoteListing are
// checked as tables. FtpSession is then run against ScriptServer, a peer scripted by a lambda with
// timed Send and Pause calls, to make replies arrive in pieces, late, wrong or not at all.
// RecordingClient keeps each session event as a Status string, and the tests compare those lists.
// Most tests log in, do one thing, then call Quit and End, while the script reads each command
// with Command in the order the client sends them.
TEST(ReplyMeansSuccess, Table) {
    // Each row gives a command, a reply code and whether that code means success. The empty
    // command stands for the greeting, so 220 succeeds and 120 does not. A listing needs 150 or
    // 125, and 226 alone is a failure for LIST and STOR but a success for RETR. NOOP with 200 is
    // expected to be false.
    struct Case {
        const char* command;
        int code;
        bool success;
    } cases[] = {
        {"", 220, true},      {"", 120, false},     {"USER", 331, true},  {"USER", 230, true},  {"USER", 530, false},
        {"PASS", 230, true},  {"PASS", 202, false}, {"TYPE", 200, true},  {"TYPE", 504, false}, {"PASV", 227, true},
        {"CWD", 250, true},   {"CWD", 450, false},  {"MKD", 257, true},   {"PWD", 257, true},   {"DELE", 250, true},
        {"LIST", 150, true},  {"LIST", 125, true},  {"LIST", 226, false}, {"RETR", 226, true},  {"RETR", 150, true},
        {"STOR", 150, true},  {"STOR", 226, false}, {"APPE", 125, true},  {"NOOP", 200, false},
    };
    // The row index is printed so that a failing row can be found.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ReplyMeansSuccess(cases[i].command, cases[i].code), cases[i].success) << "row " << i;
}

TEST(RemoteListing, FindsByPatternAndKind) {
    RemoteListing listing;
    // OLD.ZIP is a directory and "latest" a link. The table shows that a link is found among
    // files.
    listing.entries = {{"a.zip", 10, false, false, {}}, {"OLD.ZIP", 0, true, false, {}}, {"b.txt", 5, false, false, {}},
                       {"c.ZIP", 7, false, false, {}},  {"latest", 3, false, true, {}}};
    struct Case {
        const char* pattern;
        unsigned kinds;
        std::vector<std::string> names;
    } cases[] = {
        {"*.zip", kFiles, {"a.zip", "c.ZIP"}},
        {"*.ZIP", kFiles | kDirectories, {"a.zip", "OLD.ZIP", "c.ZIP"}},
        {"", kFiles, {"a.zip", "b.txt", "c.ZIP", "latest"}},
        {"*", kDirectories, {"OLD.ZIP"}},
        {"none.*", kFiles, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        // FindFrom returns the index of the next match at or after its start, or npos. The loop
        // restarts one past each hit. Matching ignores case, so "*.zip" finds c.ZIP. An empty
        // pattern or "*" matches every entry of the chosen kinds.
        for (auto i = listing.FindFrom(0, c.pattern, c.kinds); i != std::string::npos;
             i = listing.FindFrom(i + 1, c.pattern, c.kinds))
            names.push_back(listing.entries[i].name);
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    // Lookup also ignores case, so "A.ZIP" finds a.zip. "old.zip" is found only when directories
    // are asked for.
    ASSERT_NE(listing.Lookup("A.ZIP", kFiles), nullptr);
    EXPECT_EQ(listing.Lookup("old.zip", kFiles), nullptr);
    EXPECT_NE(listing.Lookup("old.zip", kDirectories), nullptr);
    EXPECT_EQ(listing.Lookup("a.zi", kFiles), nullptr);  // a name is a name, not a pattern
}

TEST(FtpSession, RetriesARefusedPortWithThePartsEvents) {
    RecordingClient client;
    auto start = std::chrono::steady_clock::now();
    // The fifth argument is the number of tries, as the two Connecting events show. Both tries are
    // refused at once.
    EXPECT_FALSE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(txtest::ClosedPort()), 2, 1));
    EXPECT_LT(ftptest::SecondsSince(start), 6.0);
    EXPECT_EQ(client.events, (std::vector<std::string>{Status(FtpEvent::Connecting, "1"),
                                                       Status(FtpEvent::ConnectFailed, "connection refused"),
                                                       Status(FtpEvent::Connecting, "2"),
                                                       Status(FtpEvent::ConnectFailed, "connection refused")}));
    client.End();
    // A session that never connected reports no lost connection when it ends.
    EXPECT_FALSE(ftptest::Has(client.events, Status(FtpEvent::ConnectionLost)));
}

TEST(FtpSession, MultiLineRepliesInPiecesCountOnceAndThePasswordStaysOutOfTheLog) {
    txtest::TempDir dir;
    ScriptServer server([](Peer& p) {
        // The greeting arrives in pieces: one split mid-line, one that stops at "220", then a lone
        // blank, then "ready". The reply must only count once "220 ready" is complete.
        p.Send("220-Welcome to the");
        p.Pause(100);
        p.Send(" scripted server\r\n220-second line\r\n220");
        p.Pause(100);
        p.Send(" ");
        p.Pause(100);
        p.Send("ready\r\n");
        Command(p);  // USER
        p.Send("331-Password\r\n331 please\r\n");
        Command(p);  // PASS
        // The line " 230 is not the end" starts with a blank, so it does not end the reply; only
        // "230 logged in" does.
        p.Send("230-Welcome\r\n 230 is not the end\r\n230 logged in\r\n");
        Command(p);  // FEAT
        // An unknown FEAT does not stop the login.
        p.Send("500 FEAT not understood\r\n");
        Command(p);  // PWD
        p.Send("257 \"/home/ftp\" is the current directory\r\n");
        Command(p);  // QUIT
        p.Send("221 bye\r\n");
    });
    RecordingClient client(dir.Path() + "/debug.log");
    ASSERT_TRUE(client.Login("127.0.0.1", "user", "secret-word", static_cast<uint16_t>(server.Port()), 1, 1));
    // Exactly five events show that each reply with several lines counts once.
    EXPECT_EQ(client.events,
              (std::vector<std::string>{Status(FtpEvent::Connecting, "1"), Status(FtpEvent::Connected),
                                        Status(FtpEvent::SendingUser), Status(FtpEvent::SendingPassword),
                                        Status(FtpEvent::LoggedIn)}));
    EXPECT_EQ(client.CurrentDir(), "/home/ftp");
    client.Quit();
    client.End();
    server.Join();
    std::string log = dir.Read("debug.log");
    // The log writes PASS with stars in place of the password.
    EXPECT_NE(log.find("S PASS ****"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret-word"), std::string::npos) << log;
    // The pieces are logged as the single line "R 220 ready".
    EXPECT_NE(log.find("R 220 ready"), std::string::npos) << log;
}

TEST(FtpSession, AnUnexpectedCodeIsReturnedAtOnce) {
    ScriptServer server([](Peer& p) {
        GreetAndLogin(p);
        // The script expects CWD, then PWD, then MKD, so after the refused CWD the client asks PWD
        // before the MKD goes out.
        Command(p);  // CWD
        p.Send("450 Directory not available now\r\n");
        Command(p);  // PWD
        p.Send("257 \"/\"\r\n");
        Command(p);  // MKD
        p.Send("550 Permission denied\r\n");
        Command(p);  // QUIT
    });
    RecordingClient client;
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.ChangeDir("/busy/"));
    EXPECT_FALSE(client.MakeDir("/busy"));
    // Both calls end well inside 2 s, so an error reply is returned at once rather than after
    // waiting.
    EXPECT_LT(ftptest::SecondsSince(start), 2.0);
    // An error reply leaves the control connection sound, and LastReply holds the latest one.
    EXPECT_FALSE(client.ControlFailed());
    EXPECT_EQ(client.LastReply(), "550 Permission denied");
    client.Quit();
    client.End();
}

TEST(FtpSession, ARefusedCwdStillCountsWhenPwdEndsWithThePath) {
    ScriptServer server([](Peer& p) {
        GreetAndLogin(p);
        EXPECT_EQ(Command(p), "CWD pub");
        p.Send("550 No such directory\r\n");
        Command(p);  // PWD
        // The server refuses CWD, but PWD ends with "/pub", so ChangeDir("pub") reports success.
        p.Send("257 \"/home/ftp/pub\"\r\n");
        // This read takes QUIT, as ChangeDir("") sends nothing.
        Command(p);
    });
    RecordingClient client;
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    EXPECT_TRUE(client.ChangeDir("pub"));
    EXPECT_TRUE(client.ChangeDir(""));  // nothing sent
    client.Quit();
    client.End();
}

TEST(FtpSession, ATimedOutTryDoesNotSpoilTheNextOne) {
    ScriptServer server(
        [](Peer& p) {
            // The counter is shared by both connections the server accepts, the second constructor
            // argument.
            static std::atomic<int> connection{0};
            if (connection++ == 0) {
                // The first connection gets no greeting, so with a reply time-out of 1 s the first
                // try fails.
                p.ReadAll();  // no greeting: the first try times out and closes
                return;
            }
            GreetAndLogin(p);
            Command(p);
        },
        2);
    RecordingClient client;
    client.SetReplyTimeout(1);
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 2, 1));
    EXPECT_EQ(client.events.front(), Status(FtpEvent::Connecting, "1"));
    EXPECT_TRUE(ftptest::Has(client.events, Status(FtpEvent::Connecting, "2")));
    // The second try logs in, and the last event is LoggedIn.
    EXPECT_EQ(client.events.back(), Status(FtpEvent::LoggedIn));
    client.Quit();
    client.End();
}

TEST(FtpSession, Reply530ToUserIsNotLoggedIn) {
    ScriptServer server([](Peer& p) {
        p.Send("220 hi\r\n");
        Command(p);
        p.Send("530 Not logged in\r\n");
        // The script waits until the client closes.
        p.ReadAll();
    });
    RecordingClient client;
    EXPECT_FALSE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    // A 530 to USER gives NotLoggedIn first and LoginFailed last.
    EXPECT_TRUE(ftptest::Has(client.events, Status(FtpEvent::NotLoggedIn)));
    EXPECT_EQ(client.events.back(), Status(FtpEvent::LoginFailed));
    EXPECT_EQ(client.LastReply(), "530 Not logged in");
    client.End();
}

TEST(FtpSession, ThePassiveAddressIsNeverFollowedElsewhere) {
    DataListener data;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        EXPECT_EQ(Command(p), "PASV");  // a first SetType(ASCII) sends nothing
        // The 227 names 127.0.0.2. The Accept below still gets the client's connection, and the
        // listing completes.
        p.Send(data.Reply227("127,0,0,2"));
        Peer channel = data.Accept();
        EXPECT_EQ(Command(p), "LIST");
        p.Send("150 Here it comes\r\n");
        // LF-only lines, blanks and numbers in names, hostile names, a link.
        channel.Send("total 5\n-rw-r--r--    1 0  0   1234 Dec 13 21:22 report 2 final.txt\n");
        // The expected entries drop ".", ".." and "../escape". The "total" line is skipped, the
        // link keeps only its name before " -> ", and the last line, with no line end, still
        // counts.
        channel.Send("-rw-r--r--    1 0  0      7 Dec 13 21:22 a  b.txt\n"
                     "drwxr-xr-x    2 0  0   4096 Dec 13 21:22 .\n"
                     "drwxr-xr-x    2 0  0   4096 Dec 13 21:22 ..\n"
                     "-rw-r--r--    1 0  0      9 Dec 13 21:22 ../escape\n"
                     "lrwxrwxrwx    1 0  0      7 Jan 12  2024 latest -> current\n"
                     "drwxr-xr-x    2 0  0   4096 Mar  3  1999 pub");
        // Closing the data channel before 226 ends the listing data.
        channel.Close();
        p.Send("226 Directory send OK.\r\n");
        Command(p);  // QUIT
    });
    RecordingClient client;
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    RemoteListing listing;
    EXPECT_EQ(client.ListDirectory(listing), ListingOutcome::Complete);
    // Sizes are kept as listed, including 4096 for the folder.
    std::vector<ListingEntry> expected = {{"report 2 final.txt", 1234, false, false, {}},
                                          {"a  b.txt", 7, false, false, {}},
                                          {"latest", 7, false, true, {}},
                                          {"pub", 4096, true, false, {}}};
    EXPECT_EQ(listing.entries, expected);
    client.Quit();
    client.End();
}

TEST(FtpSession, APassiveReplyThatCannotBeUsedFailsTheChannel) {
    ScriptServer server([](Peer& p) {
        GreetAndLogin(p);
        // The three replies give port 0 from (0,0), 300 out of byte range, and no numbers. Each
        // makes OpenDataChannel fail while the control connection stays usable.
        for (const char* reply : {"227 Entering Passive Mode (127,0,0,1,0,0)\r\n",
                                  "227 Entering Passive Mode (127,0,0,1,300,1)\r\n", "227 no numbers at all\r\n"}) {
            Command(p);
            p.Send(reply);
        }
        Command(p);
    });
    RecordingClient client;
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    EXPECT_FALSE(client.OpenDataChannel(false));
    EXPECT_FALSE(client.OpenDataChannel(false));
    EXPECT_FALSE(client.OpenDataChannel(false));
    EXPECT_FALSE(client.ControlFailed());
    client.Quit();
    client.End();
}

TEST(FtpSession, ASilentListingEndsAfterTheTimeOutDelayWithoutSpinning) {
    DataListener data;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        Command(p);  // PASV
        p.Send(data.Reply227());
        Peer channel = data.Accept();
        Command(p);  // LIST
        p.Send("150 Here it comes\r\n");
        // The channel stays open and silent until the client closes it; the script then waits for
        // the control side to close.
        channel.ReadAll();  // silent until the client closes the channel
        channel.Close();
        p.ReadAll();
    });
    RecordingClient client;
    // The time-out delay is 1 s, so the listing ends after at least 0.9 s.
    client.SetTimeoutDelay(1);
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    RemoteListing listing;
    long cpuBefore = ftptest::ProcessorMilliseconds();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ListDirectory(listing), ListingOutcome::Broken);
    double seconds = ftptest::SecondsSince(start);
    EXPECT_GE(seconds, 0.9);
    EXPECT_LT(seconds, 4.0);  // the time-out delay, then the grace for a final reply
    // Under 100 ms of processor time over about a second shows the wait blocks instead of looping.
    EXPECT_LT(ftptest::ProcessorMilliseconds() - cpuBefore, 100);
    EXPECT_TRUE(listing.entries.empty());
    client.End();
}

TEST(FtpSession, AListingEndedByAnErrorReplyIsBroken) {
    DataListener data;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        Command(p);  // PASV
        p.Send(data.Reply227());
        Peer channel = data.Accept();
        Command(p);  // LIST
        p.Send("150 Here it comes\r\n");
        channel.Send("-rw-r--r--    1 0  0   1234 Dec 13 21:22 one.txt\r\n");
        p.Pause(200);
        // After one line arrives on the data channel, 426 comes on the control connection, and the
        // listing must end within 2 s.
        p.Send("426 Connection closed; transfer aborted.\r\n");
        channel.ReadAll();
        Command(p);  // PASV
        // The second listing gets 425 to three data-channel commands in a row.
        p.Send("425 no\r\n");
        Command(p);
        p.Send("425 no\r\n");
        Command(p);
        p.Send("425 no\r\n");
        p.ReadAll();
    });
    RecordingClient client;
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    RemoteListing listing;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(client.ListDirectory(listing), ListingOutcome::Broken);
    EXPECT_LT(ftptest::SecondsSince(start), 2.0);
    ASSERT_EQ(listing.entries.size(), 1u);  // what arrived stays
    EXPECT_EQ(client.ListDirectory(listing), ListingOutcome::Broken);  // three PASV refused
    EXPECT_FALSE(client.ControlFailed());
    client.End();
}

namespace {

// Connects to 127.0.0.1:port from the local address `from` ("127.0.0.2");
// -1 when that is not possible.
int ConnectFrom(const char* from, int port) {
    // The socket is bound to the address `from` before connecting, so the peer sees that source
    // address. A bind or connect that fails closes the socket and returns -1.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// A server that takes neither EPSV nor PASV: the data channel comes by EPRT,
// only from the server's own address (a connection from elsewhere is
// closed); the mode is kept for the next channel.
TEST(FtpSession, WithoutPassiveModesTheServerConnectsByEprt) {
    // The data-channel commands are recorded in order and checked after Join.
    std::vector<std::string> commands;
    bool strangerClosed = false;
    ScriptServer server([&](Peer& p) {
        p.Send("220 scripted\r\n");
        Command(p);
        p.Send("331 password please\r\n");
        Command(p);
        p.Send("230 in\r\n");
        Command(p);  // FEAT
        p.Send("500 FEAT not understood\r\n");
        for (int listing = 0; listing < 2; ++listing) {
            std::string command = Command(p);
            commands.push_back(command);
            // In the first listing, EPSV is refused with 500 and PASV with 502. In the second
            // listing, the mode is kept and EPRT comes first.
            if (command == "EPSV") {
                p.Send("500 EPSV not understood\r\n");
                commands.push_back(command = Command(p));
            }
            if (command == "PASV") {
                p.Send("502 Passive mode refused\r\n");
                commands.push_back(command = Command(p));
            }
            // "EPRT |1|127.0.0.1|PORT|"
            if (command.rfind("EPRT |", 0) != 0 || command.size() < 8) return;
            std::size_t bar = command.rfind('|', command.size() - 2);
            int port = std::atoi(command.substr(bar + 1).c_str());
            p.Send("200 EPRT command successful.\r\n");
            EXPECT_EQ(Command(p), "LIST");
            p.Send("150 Here comes the directory listing.\r\n");
            if (listing == 0) {
                int stranger = ConnectFrom("127.0.0.2", port);
                if (stranger >= 0) {
                    char byte;
                    pollfd pf{stranger, POLLIN, 0};
                    strangerClosed = poll(&pf, 1, 5000) == 1 && recv(stranger, &byte, 1, 0) <= 0;
                    close(stranger);
                } else {
                    strangerClosed = true;  // no second loopback address here
                }
            }
            // The connection from the server's own address is accepted and gets the listing.
            int fd = ConnectFrom("127.0.0.1", port);
            Peer channel(fd);
            channel.Send("-rw-r--r--    1 0  0   1234 Dec 13 21:22 one.txt\r\n");
            channel.Close();
            p.Send("226 Directory send OK.\r\n");
        }
        // A server that gives up on the connection says so on the control connection.
        commands.push_back(Command(p));  // EPRT
        p.Send("200 EPRT command successful.\r\n");
        Command(p);  // LIST
        p.Send("150 Here comes the directory listing.\r\n");
        p.Pause(100);
        p.Send("425 Failed to establish connection.\r\n");
        Command(p);  // QUIT
    });
    RecordingClient client;
    client.SetTimeoutDelay(2);
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    for (int listing = 0; listing < 2; ++listing) {
        RemoteListing entries;
        EXPECT_EQ(client.ListDirectory(entries), ListingOutcome::Complete) << listing;
        ASSERT_EQ(entries.entries.size(), 1u);
        EXPECT_EQ(entries.entries[0].name, "one.txt");
    }
    // After the two listings, the client stays in the extended active mode.
    EXPECT_EQ(client.DataMode(), DataChannelMode::ExtendedActive);
    // With a 30 s reply time-out, an end within 10 s can only come from the 425.
    client.SetReplyTimeout(30);
    auto start = std::chrono::steady_clock::now();
    RemoteListing refused;
    EXPECT_EQ(client.ListDirectory(refused), ListingOutcome::Broken);
    EXPECT_LT(ftptest::SecondsSince(start), 10.0) << "the 425 ends the wait for the server's connection";
    EXPECT_FALSE(client.ControlFailed());
    client.Quit();
    client.End();
    server.Join();
    // Join comes first, so the server thread has finished writing `commands`. The fifth command is
    // the third listing's EPRT.
    ASSERT_EQ(commands.size(), 5u);
    EXPECT_EQ(commands[0], "EPSV");
    EXPECT_EQ(commands[1], "PASV");
    EXPECT_EQ(commands[2].rfind("EPRT |1|127.0.0.1|", 0), 0u) << commands[2];
    EXPECT_EQ(commands[3].rfind("EPRT |1|127.0.0.1|", 0), 0u) << commands[3];
    EXPECT_TRUE(strangerClosed);
}

// Servers that hold their final reply until the robot has closed its end of
// a data channel the server ended (as vsftpd does): the listing completes
// with that reply; it is not taken for a stall.
TEST(FtpSession, AFinalReplyThatWaitsForTheRobotsCloseCompletes) {
    DataListener data;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        Command(p);  // PASV
        p.Send(data.Reply227());
        Peer channel = data.Accept();
        Command(p);  // LIST
        p.Send("150 Here comes the directory listing.\r\n");
        channel.Send("-rw-r--r--    1 0  0   1234 Dec 13 21:22 one.txt\r\n");
        // The server ends its sending side, so the client sees the end of data while the channel
        // stays open for reading.
        shutdown(channel.fd(), SHUT_WR);
        // The 226 is sent only once the client closes its end, so the listing can complete only if
        // the client closes the data channel before it waits for the final reply.
        channel.ReadAll();  // until the robot closes its end
        channel.Close();
        p.Send("226 Directory send OK.\r\n");
        Command(p);  // QUIT
    });
    RecordingClient client;
    client.SetListDelay(3);
    client.SetTimeoutDelay(3);
    ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
    RemoteListing listing;
    EXPECT_EQ(client.ListDirectory(listing), ListingOutcome::Complete);
    EXPECT_EQ(listing.entries.size(), 1u);
    client.Quit();
    client.End();
}
