// Transfers against a scripted server: what real servers will not do
// (short files confirmed with 226, "452" after the data, stalls, refusals).
#include "ftp/FtpClient.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <tuple>

#include "FtpTestKit.h"
#include "support/TempDir.h"

using namespace tx;
using ftptest::Command;
using ftptest::DataListener;
using ftptest::File;
using ftptest::GreetAndLogin;
using ftptest::RecordingClient;
using ftptest::Status;
using txtest::Peer;
using txtest::ScriptServer;
using txtest::TempDir;

namespace {

// Answers PASV and LIST with the given listing text.
void ServeListing(Peer& p, DataListener& data, const std::string& lines) {
    EXPECT_EQ(Command(p), "PASV");
    p.Send(data.Reply227());
    Peer channel = data.Accept();
    EXPECT_EQ(Command(p), "LIST");
    p.Send("150 Here comes the directory listing.\r\n");
    channel.Send(lines);
    channel.Close();
    p.Send("226 Directory send OK.\r\n");
}

// Answers TYPE I, PASV and RETR name with 150 (and the size, when one is
// given, as vsftpd and proftpd state it); returns the data channel.
Peer StartRetr(Peer& p, DataListener& data, const std::string& name, int statedSize = -1) {
    EXPECT_EQ(Command(p), "TYPE I");
    p.Send("200 Switching to Binary mode.\r\n");
    EXPECT_EQ(Command(p), "PASV");
    p.Send(data.Reply227());
    Peer channel = data.Accept();
    EXPECT_EQ(Command(p), "RETR " + name);
    p.Send(statedSize < 0 ? std::string("150 Opening BINARY mode data connection.\r\n")
                          : "150 Opening BINARY mode data connection for " + name + " (" +
                                std::to_string(statedSize) + " bytes).\r\n");
    return channel;
}

std::string Line(const std::string& name, int size) {
    return "-rw-r--r--    1 0  0  " + std::to_string(size) + " Dec 13 21:22 " + name + "\r\n";
}

class ScriptedTransfer : public ::testing::Test {
protected:
    void Connect(int port) {
        client.SetListDelay(1);
        client.SetTimeoutDelay(1);
        ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(port), 1, 1));
        client.events.clear();
    }
    std::string Local() const { return dir.Path() + "/"; }
    bool NoPartialFiles() const {
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            if (e.path().filename().string().rfind(".tovalex-", 0) == 0) return false;
        return true;
    }
    TempDir dir;
    DataListener data;
    RecordingClient client;
};

TransferOptions Overwrite() {
    TransferOptions o;
    o.overwrite = true;
    return o;
}

}  // namespace

// The server stated the size when it started: fewer bytes are a cut
// transfer, whatever the final reply says.
TEST_F(ScriptedTransfer, FewerBytesThanStatedThen226FailsKeepsTheEarlierCopyAndSendsNoDele) {
    std::string after;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        ServeListing(p, data, Line("a.bin", 1000));
        Peer channel = StartRetr(p, data, "a.bin", 1000);
        channel.Send(std::string(500, 'n'));
        channel.Close();
        p.Send("226 Transfer complete.\r\n");
        after = Command(p);  // QUIT, never DELE
    });
    Connect(server.Port());
    dir.Write("a.bin", "the earlier copy");
    TransferOptions options = Overwrite();
    options.deleteSource = true;
    TransferSummary s = client.Download("a.bin", Local(), options, 0, "");
    EXPECT_EQ(s.failed, 1);
    EXPECT_TRUE(ftptest::Has(client.events, File(FtpEvent::DownloadFailed, "a.bin")));
    EXPECT_FALSE(ftptest::Has(client.events, File(FtpEvent::Deleting, "a.bin")));
    EXPECT_EQ(client.LastReply(), "226 Transfer complete.");
    client.Quit();
    server.Join();
    EXPECT_EQ(after, "QUIT");
    EXPECT_EQ(dir.Read("a.bin"), "the earlier copy");
    EXPECT_TRUE(NoPartialFiles());
    client.End();
}

// A listed size is what the listing said, not the file as the server sends
// it: a download is whole when the data ended and the server confirmed it,
// and fails only short of a size the server stated when it started, or
// without its confirmation.
TEST_F(ScriptedTransfer, TheTransfersEndNotTheListedSizeDecides) {
    struct Case {
        const char* name;
        int listed;       // the size in the LIST line
        int stated;       // the size in the 150 reply; -1 for none
        std::string sent;
        bool confirmed;   // 226 after the data; else the server closes the control connection
        bool whole;
    } cases[] = {
        {"fewer than listed, none stated", 3211, -1, std::string(3111, 'f'), true, true},
        {"fewer than listed, as many as stated", 3211, 3111, std::string(3111, 's'), true, true},
        {"more than listed", 10, -1, std::string(20, 'm'), true, true},
        {"listed as stated, fewer sent", 20, 20, std::string(10, 'c'), true, false},
        {"listed as sent, fewer than stated", 10, 20, std::string(10, 'd'), true, false},
        {"as listed, but no 226", 10, -1, std::string(10, 'n'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir local;
        DataListener channelPorts;
        ScriptServer server([&](Peer& p) {
            GreetAndLogin(p);
            ServeListing(p, channelPorts, Line("f.bin", c.listed));
            Peer channel = StartRetr(p, channelPorts, "f.bin", c.stated);
            channel.Send(c.sent);
            channel.Close();
            if (!c.confirmed) {
                p.Close();
                return;
            }
            p.Send("226 Transfer complete.\r\n");
            Command(p);  // QUIT
        });
        RecordingClient one;
        one.SetListDelay(1);
        one.SetTimeoutDelay(1);
        ASSERT_TRUE(one.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
        local.Write("f.bin", "the earlier copy");
        TransferSummary s = one.Download("f.bin", local.Path() + "/", Overwrite(), 0, "");
        EXPECT_EQ(s.transferred, c.whole ? 1 : 0);
        EXPECT_EQ(s.failed, c.whole ? 0 : 1);
        EXPECT_TRUE(local.Read("f.bin") == (c.whole ? c.sent : std::string("the earlier copy")));
        for (const auto& e : std::filesystem::directory_iterator(local.Path()))
            EXPECT_NE(e.path().filename().string().rfind(".tovalex-", 0), 0u) << e.path();
        one.Quit();
        one.End();
        server.Join();
    }
}

TEST_F(ScriptedTransfer, BytesPastTheListedSizeAreKept) {
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        ServeListing(p, data, Line("grew.log", 10));
        Peer channel = StartRetr(p, data, "grew.log");
        channel.Send("0123456789abcdefghij");
        channel.Close();
        p.Send("226 Transfer complete.\r\n");
        Command(p);
    });
    Connect(server.Port());
    TransferSummary s = client.Download("*.log", Local(), Overwrite(), 0, "");
    EXPECT_EQ(s.transferred, 1);
    EXPECT_EQ(dir.Read("grew.log"), "0123456789abcdefghij");
    EXPECT_TRUE(NoPartialFiles());
    client.Quit();
    client.End();
}

TEST_F(ScriptedTransfer, APreliminaryAndAFinalReplyInOneReadAreBothSeen) {
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        EXPECT_EQ(Command(p), "PASV");
        p.Send(data.Reply227());
        Peer listing = data.Accept();
        EXPECT_EQ(Command(p), "LIST");
        listing.Send(Line("one.txt", 3));
        listing.Close();
        p.Send("125 Data connection already open.\r\n226 Transfer complete.\r\n");
        EXPECT_EQ(Command(p), "TYPE I");
        p.Send("200 ok\r\n");
        EXPECT_EQ(Command(p), "PASV");
        p.Send(data.Reply227());
        Peer channel = data.Accept();
        EXPECT_EQ(Command(p), "RETR one.txt");
        channel.Send("abc");
        channel.Close();
        p.Send("125 Data connection already open.\r\n226 Transfer complete.\r\n");
        Command(p);
    });
    Connect(server.Port());
    client.SetListDelay(5);
    auto start = std::chrono::steady_clock::now();
    TransferSummary s = client.Download("*.txt", Local(), Overwrite(), 0, "");
    EXPECT_LT(ftptest::SecondsSince(start), 2.0);
    EXPECT_EQ(s.transferred, 1);
    EXPECT_EQ(dir.Read("one.txt"), "abc");
    client.Quit();
    client.End();
}

TEST_F(ScriptedTransfer, A226BeforeTheDataEndsWaitsForTheRest) {
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        ServeListing(p, data, Line("late.bin", 300000));
        Peer channel = StartRetr(p, data, "late.bin");
        channel.Send(std::string(100000, 'x'));
        p.Send("226 Transfer complete.\r\n");
        p.Pause(200);
        channel.Send(std::string(200000, 'y'));
        channel.Close();
        Command(p);
    });
    Connect(server.Port());
    TransferSummary s = client.Download("late.bin", Local(), Overwrite(), 0, "");
    EXPECT_EQ(s.transferred, 1);
    EXPECT_EQ(dir.Read("late.bin"), std::string(100000, 'x') + std::string(200000, 'y'));
    client.Quit();
    client.End();
}

TEST_F(ScriptedTransfer, AStallMidFileEndsAfterTheListDelayWithoutSpinning) {
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        ServeListing(p, data, Line("big.bin", 100000));
        Peer channel = StartRetr(p, data, "big.bin");
        channel.Send(std::string(1000, 's'));
        channel.ReadAll();  // silent until the client gives up
        p.ReadAll();
    });
    Connect(server.Port());
    dir.Write("big.bin", "old");
    long cpuBefore = ftptest::ProcessorMilliseconds();
    auto start = std::chrono::steady_clock::now();
    TransferSummary s = client.Download("big.bin", Local(), Overwrite(), 0, "");
    double seconds = ftptest::SecondsSince(start);
    EXPECT_EQ(s.failed, 1);
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 5.0);
    EXPECT_LT(ftptest::ProcessorMilliseconds() - cpuBefore, 150);
    EXPECT_EQ(dir.Read("big.bin"), "old");
    EXPECT_TRUE(NoPartialFiles());
    client.End();
}

TEST_F(ScriptedTransfer, RetrRefusedReportsTheFileAndTheReply) {
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        ServeListing(p, data, Line("gone.txt", 10));
        EXPECT_EQ(Command(p), "TYPE I");
        p.Send("200 ok\r\n");
        EXPECT_EQ(Command(p), "PASV");
        p.Send(data.Reply227());
        Peer channel = data.Accept();
        (void)channel;
        EXPECT_EQ(Command(p), "RETR gone.txt");
        p.Send("550 Failed to open file.\r\n");
        Command(p);
    });
    Connect(server.Port());
    client.Download("gone.txt", Local(), Overwrite(), 0, "");
    auto& e = client.events;
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[e.size() - 2], File(FtpEvent::RetrRefused, "gone.txt"));
    EXPECT_EQ(e.back(), File(FtpEvent::DownloadFailed, "gone.txt"));
    EXPECT_EQ(client.LastReply(), "550 Failed to open file.");
    EXPECT_FALSE(dir.Exists("gone.txt"));
    EXPECT_TRUE(NoPartialFiles());
    client.Quit();
    client.End();
}

TEST_F(ScriptedTransfer, EveryFileGetsThreeNumberedDataChannelTries) {
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        ServeListing(p, data, Line("footer.html", 10));
        EXPECT_EQ(Command(p), "TYPE I");
        p.Send("200 ok\r\n");
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(Command(p), "PASV");
            p.Send("425 Cannot open data connection.\r\n");
        }
        Command(p);
    });
    Connect(server.Port());
    client.Download("footer.html", Local(), Overwrite(), 0, "");
    std::vector<std::string> expected = {
        Status(FtpEvent::PreparingDownload),       Status(FtpEvent::ReadingDirectory),
        Status(FtpEvent::OpeningDataChannel, "1"), Status(FtpEvent::OpeningDataChannel, "2"),
        Status(FtpEvent::OpeningDataChannel, "3"), File(FtpEvent::DataChannelFailed, "footer.html"),
        File(FtpEvent::DownloadFailed, "footer.html")};
    EXPECT_EQ(client.events, expected);
    client.Quit();
    client.End();
}

TEST_F(ScriptedTransfer, StorAnswered452AfterTheDataFailsAndKeepsTheSource) {
    std::string received, after;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        EXPECT_EQ(Command(p), "TYPE I");
        p.Send("200 ok\r\n");
        EXPECT_EQ(Command(p), "PASV");
        p.Send(data.Reply227());
        Peer channel = data.Accept();
        EXPECT_EQ(Command(p), "STOR " + TemporaryNameFor("up.txt"));
        p.Send("150 Ok to send data.\r\n");
        received = channel.ReadAll();
        channel.Close();
        p.Send("452 Transfer aborted. No space left on device.\r\n");
        // What the cut upload left goes; nothing is renamed, nothing sent again.
        EXPECT_EQ(Command(p), "DELE " + TemporaryNameFor("up.txt"));
        p.Send("250 Delete operation successful.\r\n");
        after = Command(p);
    });
    Connect(server.Port());
    client.SetListDelay(10);  // the scripted peer reads byte by byte: slower than a second per buffer
    dir.Write("up.txt", std::string(200000, 'u'));
    TransferOptions options = Overwrite();
    options.deleteSource = true;
    TransferSummary s = client.Upload(dir.Path() + "/*.txt", "", options, 0, "");
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(client.events.back(), File(FtpEvent::UploadFailed, "up.txt"));
    EXPECT_FALSE(ftptest::Has(client.events, File(FtpEvent::Deleting, "up.txt")));
    client.Quit();
    server.Join();
    EXPECT_EQ(received.size(), 200000u);
    EXPECT_EQ(after, "QUIT");
    EXPECT_EQ(dir.Read("up.txt"), std::string(200000, 'u'));
    client.End();
}

TEST_F(ScriptedTransfer, AnUploadIsDoneOnlyWithTheServersVerdict) {
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        EXPECT_EQ(Command(p), "TYPE I");
        p.Send("200 ok\r\n");
        EXPECT_EQ(Command(p), "PASV");
        p.Send(data.Reply227());
        Peer channel = data.Accept();
        EXPECT_EQ(Command(p), "STOR " + TemporaryNameFor("done.txt"));
        p.Send("150 Ok to send data.\r\n");
        channel.ReadAll();
        channel.Close();
        p.Pause(300);  // the verdict comes a little later
        p.Send("226 Transfer complete.\r\n");
        // Only then does the file take its name.
        EXPECT_EQ(Command(p), "RNFR " + TemporaryNameFor("done.txt"));
        p.Send("350 Ready for RNTO.\r\n");
        EXPECT_EQ(Command(p), "RNTO done.txt");
        p.Send("250 Rename successful.\r\n");
        EXPECT_EQ(Command(p), "QUIT");
    });
    Connect(server.Port());
    dir.Write("done.txt", "payload");
    TransferOptions options = Overwrite();
    options.deleteSource = true;
    TransferSummary s = client.Upload(dir.Path() + "/done.txt", "", options, 0, "");
    EXPECT_EQ(s.transferred, 1);
    EXPECT_TRUE(ftptest::Has(client.events, File(FtpEvent::TransferDone, "done.txt")));
    EXPECT_FALSE(dir.Exists("done.txt"));
    client.Quit();
    client.End();
}

// A server that will not rename over a file (RNTO refused) gets that file
// a second time under its own name while the whole copy stands under the
// temporary name, which goes only then; the old file is never deleted to
// make room. The next file asks for its rename again (it may be new), and
// the refusal is said once.
TEST_F(ScriptedTransfer, ARenameRefusedOverTheFileSendsItAgainKeepingTheCopyUntilConfirmed) {
    std::string first, second, third;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        EXPECT_EQ(Command(p), "TYPE I");
        p.Send("200 ok\r\n");
        auto store = [&](const std::string& expected) {
            EXPECT_EQ(Command(p), "PASV");
            p.Send(data.Reply227());
            Peer channel = data.Accept();
            EXPECT_EQ(Command(p), expected);
            p.Send("150 Ok to send data.\r\n");
            std::string bytes = channel.ReadAll();
            channel.Close();
            p.Send("226 Transfer complete.\r\n");
            return bytes;
        };
        first = store("STOR " + TemporaryNameFor("a.txt"));
        EXPECT_EQ(Command(p), "RNFR " + TemporaryNameFor("a.txt"));
        p.Send("350 Ready for RNTO.\r\n");
        EXPECT_EQ(Command(p), "RNTO a.txt");
        p.Send("553 Rename refused by policy.\r\n");
        second = store("STOR a.txt");
        EXPECT_EQ(Command(p), "DELE " + TemporaryNameFor("a.txt"));
        p.Send("250 Deleted.\r\n");
        third = store("STOR " + TemporaryNameFor("b.txt"));
        EXPECT_EQ(Command(p), "RNFR " + TemporaryNameFor("b.txt"));
        p.Send("350 Ready for RNTO.\r\n");
        EXPECT_EQ(Command(p), "RNTO b.txt");
        p.Send("250 Renamed.\r\n");
        EXPECT_EQ(Command(p), "QUIT");
    });
    Connect(server.Port());
    dir.Write("a.txt", "first");
    dir.Write("b.txt", "second");
    TransferSummary s = client.Upload(dir.Path() + "/*.txt", "", Overwrite(), 0, "");
    EXPECT_EQ(s.transferred, 2);
    EXPECT_TRUE(s.AllDone());
    client.Quit();
    server.Join();
    EXPECT_EQ(first, "first");
    EXPECT_EQ(second, "first");
    EXPECT_EQ(third, "second");
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), Status(FtpEvent::RenameRefused, "553 Rename refused by policy.")), 1);
    client.End();
}

// The data connection of an upload is reset on the way while the control
// connection still works: what the upload left under the temporary name is
// deleted. A server that was told by the reset answers 426 at once; one
// that was not (the reset came from a box on the way) hears ABOR first.
TEST_F(ScriptedTransfer, AnUploadWhoseDataConnectionIsResetDeletesItsTemporaryFile) {
    for (bool serverKnows : {true, false}) {
        SCOPED_TRACE(serverKnows ? "the server answers 426" : "the server waits on");
        DataListener channels;
        std::vector<std::string> after;
        ScriptServer server([&](Peer& p) {
            GreetAndLogin(p);
            EXPECT_EQ(Command(p), "TYPE I");
            p.Send("200 ok\r\n");
            EXPECT_EQ(Command(p), "PASV");
            p.Send(channels.Reply227());
            Peer channel = channels.Accept();
            EXPECT_EQ(Command(p), "STOR " + TemporaryNameFor("up.txt"));
            p.Send("150 Ok to send data.\r\n");
            char first[1024];
            EXPECT_GT(recv(channel.fd(), first, sizeof first, MSG_WAITALL), 0);
            linger reset{1, 0};  // closed with a reset
            setsockopt(channel.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            channel.Close();
            if (serverKnows) p.Send("426 Failure reading network stream.\r\n");
            for (std::string c; !(c = Command(p)).empty() && c != "QUIT";) {
                after.push_back(c);
                if (c == "ABOR") {
                    p.Send("426 Transfer aborted.\r\n226 ABOR successful.\r\n");
                } else {
                    p.Send(c.rfind("DELE", 0) == 0 ? "250 Deleted.\r\n" : "550 No.\r\n");
                }
            }
        });
        RecordingClient client;
        client.SetListDelay(5);
        client.SetTimeoutDelay(1);
        ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
        dir.Write("up.txt", std::string(8 << 20, 'u'));
        TransferSummary s = client.Upload(dir.Path() + "/up.txt", "", Overwrite(), 0, "");
        EXPECT_FALSE(client.ControlFailed());
        client.Quit();
        server.Join();
        client.End();
        EXPECT_EQ(s.failed, 1);
        std::vector<std::string> expected;
        if (!serverKnows) expected.push_back("ABOR");
        expected.push_back("DELE " + TemporaryNameFor("up.txt"));
        EXPECT_EQ(after, expected);
    }
}

// A server that lets no lock folder be made: the semaphore file alone
// guards (other parties look for it), said once; nothing is removed but it.
TEST_F(ScriptedTransfer, ASemaphoreWhoseLockFolderCannotBeMadeGuardsWithTheFileAloneSaidSo) {
    std::vector<std::string> commands;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        ServeListing(p, data, "");
        EXPECT_EQ(Command(p), "MKD RUN.FLG.lock");
        p.Send("550 Permission denied.\r\n");
        ServeListing(p, data, "");  // not there: not held by anyone, the server refuses folders
        EXPECT_EQ(Command(p), "MKD RUN.FLG.lock");
        p.Send("550 Permission denied.\r\n");
        auto store = [&](const std::string& expected) {
            EXPECT_EQ(Command(p), "PASV");
            p.Send(data.Reply227());
            Peer channel = data.Accept();
            EXPECT_EQ(Command(p), expected);
            p.Send("150 Ok to send data.\r\n");
            channel.ReadAll();
            channel.Close();
            p.Send("226 Transfer complete.\r\n");
        };
        EXPECT_EQ(Command(p), "TYPE I");
        p.Send("200 ok\r\n");
        store("STOR RUN.FLG");
        store("STOR " + TemporaryNameFor("a.txt"));
        EXPECT_EQ(Command(p), "RNFR " + TemporaryNameFor("a.txt"));
        p.Send("350 Ready for RNTO.\r\n");
        EXPECT_EQ(Command(p), "RNTO a.txt");
        p.Send("250 Renamed.\r\n");
        for (std::string c; !(c = Command(p)).empty() && c != "QUIT";) {
            commands.push_back(c);
            p.Send(c.rfind("DELE", 0) == 0 ? "250 Deleted.\r\n" : "550 No.\r\n");
        }
    });
    Connect(server.Port());
    dir.Write("a.txt", "payload");
    TransferSummary s = client.Upload(dir.Path() + "/a.txt", "", Overwrite(), 0, "C:\\RUN.FLG");
    client.Quit();
    server.Join();
    client.End();
    EXPECT_EQ(s.transferred, 1);
    EXPECT_TRUE(s.AllDone());
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), Status(FtpEvent::SemaphoreUnguarded, "C:\\RUN.FLG")), 1);
    EXPECT_EQ(commands, std::vector<std::string>{"DELE RUN.FLG"});
}

// A server that keeps its files in memory and answers STOR, RNFR, RNTO and
// DELE as each case bends it. After every command it checks that the old
// file still stands under its name or the new one stands whole under some
// name, and that the old file is never deleted.
namespace {

enum class Store {
    Accept,  // 150, the data, 226
    Refuse,  // 553 at once: nothing is touched
    Cut,     // 150, the data, then 452 (a full disk): half of it stays under the name
};

struct BentServer {
    int rnfr = 350;  // the reply to RNFR
    int rnto = 250;  // the reply to RNTO
    Store temporary = Store::Accept;
    Store own = Store::Accept;
};

constexpr const char* kOld = "the old version";
constexpr const char* kNew = "the new version, longer than the old one";

// Plays the server for one session until QUIT; `files` is its folder.
void PlayBentServer(Peer& p, DataListener& data, const BentServer& bent, std::map<std::string, std::string>& files,
                    std::vector<std::string>& faults) {
    const bool oldBefore = files.count("a.txt") > 0;
    GreetAndLogin(p);
    const std::string temporary = TemporaryNameFor("a.txt");
    std::string renameFrom;
    std::optional<Peer> channel;
    auto check = [&](const std::string& command) {
        bool oldThere = files.count("a.txt") && files["a.txt"] == kOld;
        bool newWhole = false;
        for (const auto& [name, bytes] : files) newWhole = newWhole || bytes == kNew;
        if (oldBefore && !oldThere && !newWhole) faults.push_back("after " + command + " neither file stands whole");
    };
    for (int commands = 0; commands < 100; ++commands) {
        std::string command = Command(p);
        if (command.empty() || command == "QUIT") break;
        std::string verb = command.substr(0, command.find(' '));
        std::string arg = command.size() > verb.size() ? command.substr(verb.size() + 1) : "";
        if (verb == "TYPE") {
            p.Send("200 ok\r\n");
        } else if (verb == "PASV") {
            p.Send(data.Reply227());
            channel.emplace(data.Accept());
        } else if (verb == "LIST") {
            p.Send("150 Here comes the directory listing.\r\n");
            std::string lines;
            for (const auto& [name, bytes] : files) lines += Line(name, static_cast<int>(bytes.size()));
            channel->Send(lines);
            channel->Close();
            p.Send("226 Directory send OK.\r\n");
        } else if (verb == "STOR") {
            Store how = arg == temporary ? bent.temporary : bent.own;
            if (how == Store::Refuse) {
                p.Send("553 Could not create file.\r\n");
                channel->ReadAll();
                channel->Close();
            } else {
                p.Send("150 Ok to send data.\r\n");
                std::string bytes = channel->ReadAll();
                channel->Close();
                if (how == Store::Cut) {
                    files[arg] = bytes.substr(0, bytes.size() / 2);
                    p.Send("452 Transfer aborted. No space left on device.\r\n");
                } else {
                    files[arg] = bytes;
                    p.Send("226 Transfer complete.\r\n");
                }
            }
        } else if (verb == "RNFR") {
            renameFrom = arg;
            p.Send(bent.rnfr == 350 && files.count(arg) ? "350 Ready for RNTO.\r\n" : "502 RNFR not implemented.\r\n");
        } else if (verb == "RNTO") {
            if (bent.rnto == 250 && files.count(renameFrom)) {
                files[arg] = files[renameFrom];
                files.erase(renameFrom);
                p.Send("250 Rename successful.\r\n");
            } else {
                p.Send("553 Rename refused.\r\n");
            }
        } else if (verb == "DELE") {
            if (files.count(arg) && files[arg] == kOld) faults.push_back("the old file was deleted");
            p.Send(files.erase(arg) ? "250 Delete operation successful.\r\n" : "550 Delete operation failed.\r\n");
        } else {
            p.Send("502 Command not implemented.\r\n");
        }
        check(command);
    }
}

}  // namespace

TEST(BentServerUpload, NeverLeavesTheServerWithoutTheOldOrTheNewFileAndNeverCallsAFailureDone) {
    const std::string temporary = TemporaryNameFor("a.txt");
    const std::string half = std::string(kNew).substr(0, std::string(kNew).size() / 2);
    struct Case {
        const char* name;
        BentServer bent;
        bool there;  // a.txt stands on the server before
        bool overwrite;  // else the folder is listed first, and a.txt must not be there
        bool done;
        std::map<std::string, std::string> after;
    };
    const Case cases[] = {
        {"renamed", {}, true, true, true, {{"a.txt", kNew}}},
        {"RNFR 502, own name refused 553", {502, 250, Store::Accept, Store::Refuse}, true, true, false, {{"a.txt", kOld}}},
        {"RNFR 502, own name accepted", {502, 250, Store::Accept, Store::Accept}, true, true, true, {{"a.txt", kNew}}},
        {"RNFR 502, own name cut by a full disk", {502, 250, Store::Accept, Store::Cut}, true, true, false,
         {{"a.txt", half}, {temporary, kNew}}},
        {"RNFR 502, new file, own name cut", {502, 250, Store::Accept, Store::Cut}, false, false, false, {}},
        {"RNTO 553, own name refused", {350, 553, Store::Accept, Store::Refuse}, true, true, false, {{"a.txt", kOld}}},
        {"RNTO 553, own name accepted", {350, 553, Store::Accept, Store::Accept}, true, true, true, {{"a.txt", kNew}}},
        {"temporary name cut", {350, 250, Store::Cut, Store::Accept}, true, true, false, {{"a.txt", kOld}}},
        {"temporary name refused, file there", {350, 250, Store::Refuse, Store::Cut}, true, true, false, {{"a.txt", kOld}}},
        {"temporary name refused, no file there", {350, 250, Store::Refuse, Store::Accept}, false, true, true,
         {{"a.txt", kNew}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DataListener data;
        dir.Write("a.txt", kNew);
        std::map<std::string, std::string> files;
        if (c.there) files["a.txt"] = kOld;
        std::vector<std::string> faults;
        ScriptServer server([&](Peer& p) { PlayBentServer(p, data, c.bent, files, faults); });
        RecordingClient client;
        client.SetListDelay(2);
        client.SetTimeoutDelay(2);
        ASSERT_TRUE(client.Login("127.0.0.1", "u", "p", static_cast<uint16_t>(server.Port()), 1, 1));
        TransferSummary s = client.Upload(dir.Path() + "/a.txt", "", c.overwrite ? Overwrite() : TransferOptions{}, 0, "");
        client.Quit();
        server.Join();
        client.End();
        EXPECT_EQ(s.transferred, c.done ? 1 : 0);
        EXPECT_EQ(s.failed, c.done ? 0 : 1);
        EXPECT_EQ(ftptest::Has(client.events, File(FtpEvent::TransferDone, "a.txt")), c.done);
        EXPECT_EQ(ftptest::Has(client.events, File(FtpEvent::UploadFailed, "a.txt")), !c.done);
        EXPECT_EQ(faults, std::vector<std::string>{});
        EXPECT_EQ(files, c.after);
    }
}

// A listing and a file come through the same receiving loop: each way the
// server can hand over the data and its final reply is played once as a
// listing (LIST) and once as a file (RETR), with the same bytes, so that
// the two can never drift apart. Each piece goes out in its own packet.
namespace {

enum class Channel {
    Control,  // bytes on the control connection
    Data,     // bytes on the data connection
    EndData,  // the server closes the data connection
};

struct Piece {
    Channel channel;
    std::string bytes;
};

struct Delivery {
    const char* name;
    std::vector<Piece> pieces;  // what follows the client's LIST or RETR
    bool whole;                 // the listing is complete, the file is stored
    const char* lastReply;      // the reply the client ends with
    bool sessionGoesOn;         // false: no verdict came, so the control connection is given up
};

void PrintTo(const Delivery& delivery, std::ostream* out) { *out << delivery.name; }

// The delivered bytes: two listing lines, cut inside the first one.
const std::string kPayload = Line("one.txt", 3) + Line("two.txt", 5);
const std::string kFirst = kPayload.substr(0, 30);
const std::string kRest = kPayload.substr(30);

const Delivery kDeliveries[] = {
    {"FinalReplySplitAfterTheData",
     {{Channel::Control, "150 Here it comes.\r\n"},
      {Channel::Data, kFirst},
      {Channel::Data, kRest},
      {Channel::EndData, ""},
      {Channel::Control, "22"},
      {Channel::Control, "6 Transfer"},
      {Channel::Control, " complete.\r\n"}},
     true,
     "226 Transfer complete.",
     true},
    {"MultiLineFinalReplyInPiecesBeforeTheDataEnds",
     {{Channel::Control, "150 Here it comes.\r\n"},
      {Channel::Data, kFirst},
      {Channel::Control, "226-Transfer complete;\r\n226"},
      {Channel::Control, " the rest is on its way.\r\n"},
      {Channel::Data, kRest},
      {Channel::EndData, ""}},
     true,
     "226 the rest is on its way.",
     true},
    {"PreliminaryReplyAndTheStartOfTheFinalOneInOnePacket",
     {{Channel::Control, "150 Here it comes.\r\n2"},
      {Channel::Data, kPayload},
      {Channel::EndData, ""},
      {Channel::Control, "26 Transfer complete.\r\n"}},
     true,
     "226 Transfer complete.",
     true},
    {"ErrorReplySplitMidData",
     {{Channel::Control, "150 Here it comes.\r\n"},
      {Channel::Data, kFirst},
      {Channel::Control, "42"},
      {Channel::Control, "6 Connection closed; transfer aborted.\r\n"}},
     false,
     "426 Connection closed; transfer aborted.",
     true},
    // A reply never finished is no verdict: the data's end alone is not enough.
    {"FinalReplyNeverFinished",
     {{Channel::Control, "150 Here it comes.\r\n"},
      {Channel::Data, kPayload},
      {Channel::EndData, ""},
      {Channel::Control, "22"}},
     false,
     "150 Here it comes.",
     false},
};

enum class Receiving {
    Listing,   // ListDirectory
    Download,  // Download of the one file
};

void PrintTo(Receiving receiving, std::ostream* out) { *out << (receiving == Receiving::Listing ? "Listing" : "Download"); }

class DeliveryThroughOneLoop : public ScriptedTransfer,
                               public ::testing::WithParamInterface<std::tuple<Delivery, Receiving>> {
protected:
    // Plays the delivery after the command that asks for it.
    static void Play(Peer& control, Peer& channel, const Delivery& delivery) {
        for (const Piece& piece : delivery.pieces) {
            if (piece.channel == Channel::Control) control.Send(piece.bytes);
            if (piece.channel == Channel::Data) channel.Send(piece.bytes);
            if (piece.channel == Channel::EndData) channel.Close();
            control.Pause(100);  // each piece in a read of its own
        }
        // Until the client gives up a channel the server left open.
        if (!delivery.whole && channel.fd() >= 0) channel.ReadAll();
    }
};

}  // namespace

TEST_P(DeliveryThroughOneLoop, IsWholeOnlyWithTheDataEndAndAFinalReply) {
    const Delivery& delivery = std::get<0>(GetParam());
    const bool listing = std::get<1>(GetParam()) == Receiving::Listing;
    std::string after;
    ScriptServer server([&](Peer& p) {
        GreetAndLogin(p);
        if (listing) {
            EXPECT_EQ(Command(p), "PASV");
            p.Send(data.Reply227());
            Peer channel = data.Accept();
            EXPECT_EQ(Command(p), "LIST");
            Play(p, channel, delivery);
        } else {
            ServeListing(p, data, Line("list.bin", static_cast<int>(kPayload.size())));
            EXPECT_EQ(Command(p), "TYPE I");
            p.Send("200 Switching to Binary mode.\r\n");
            EXPECT_EQ(Command(p), "PASV");
            p.Send(data.Reply227());
            Peer channel = data.Accept();
            EXPECT_EQ(Command(p), "RETR list.bin");
            Play(p, channel, delivery);
        }
        after = Command(p);
    });
    Connect(server.Port());
    if (listing) {
        RemoteListing found;
        EXPECT_EQ(client.ListDirectory(found), delivery.whole ? ListingOutcome::Complete : ListingOutcome::Broken);
        if (delivery.whole) {
            EXPECT_EQ(found.entries, (std::vector<ListingEntry>{{"one.txt", 3, false, false, {}}, {"two.txt", 5, false, false, {}}}));
        }
    } else {
        dir.Write("list.bin", "the earlier copy");
        TransferSummary s = client.Download("list.bin", Local(), Overwrite(), 0, "");
        EXPECT_EQ(s.transferred, delivery.whole ? 1 : 0);
        EXPECT_EQ(s.failed, delivery.whole ? 0 : 1);
        EXPECT_EQ(dir.Read("list.bin"), delivery.whole ? kPayload : "the earlier copy");
        EXPECT_TRUE(NoPartialFiles());
    }
    EXPECT_EQ(client.LastReply(), delivery.lastReply);
    EXPECT_EQ(client.ControlFailed(), !delivery.sessionGoesOn);
    client.Quit();
    client.End();
    server.Join();
    EXPECT_EQ(after, delivery.sessionGoesOn ? "QUIT" : "");
}

INSTANTIATE_TEST_SUITE_P(
    ListingAndDownload, DeliveryThroughOneLoop,
    ::testing::Combine(::testing::ValuesIn(kDeliveries), ::testing::Values(Receiving::Listing, Receiving::Download)),
    [](const ::testing::TestParamInfo<DeliveryThroughOneLoop::ParamType>& info) {
        return std::string(std::get<0>(info.param).name) + "_" + ::testing::PrintToString(std::get<1>(info.param));
    });
