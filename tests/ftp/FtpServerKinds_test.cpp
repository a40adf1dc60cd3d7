// The client against the servers people run today, on loopback: pyftpdlib
// answering as MLSD-only, IIS-style (DOS listings, 550 for an empty folder)
// and other servers do, vsftpd demanding TLS, and vsftpd on [::1].
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "FtpTestKit.h"
#include "ftp/FtpClient.h"
#include "net/TlsContext.h"
#include "support/Pyftpd.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/Text.h"
#include "support/Vsftpd.h"

using namespace tx;
using ftptest::File;
using ftptest::Has;
using ftptest::RecordingClient;
using ftptest::Status;
using txtest::PyftpdKind;
using txtest::TempDir;
namespace fs = std::filesystem;

namespace {

TransferOptions Options(bool overwrite, bool ifModified = false, bool tree = false) {
    TransferOptions o;
    o.overwrite = overwrite;
    o.ifModified = ifModified;
    o.tree = tree;
    return o;
}

std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(e.path(), root).string();
        out[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : txtest::ReadFile(e.path().string());
    }
    return out;
}

void SetTime(const std::string& path, std::chrono::seconds ago) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - ago);
}

// pyftpdlib of one kind, logged in.
class ServerKind : public ::testing::Test {
protected:
    void Start(PyftpdKind kind) {
        if (!txtest::PyftpdlibAvailable()) GTEST_SKIP() << "python3-pyftpdlib is not installed";
        server = std::make_unique<txtest::Pyftpd>(kind);
        ASSERT_TRUE(server->Running()) << server->Log();
        client.SetListDelay(10);
        client.SetTimeoutDelay(5);
        client.SetReplyTimeout(20);
        ASSERT_TRUE(client.Login("127.0.0.1", txtest::Pyftpd::kUser, txtest::Pyftpd::kPassword,
                                 static_cast<uint16_t>(server->Port()), 1, 1));
        client.events.clear();
        fs::create_directories(In());
    }
    void TearDown() override {
        client.Quit();
        client.End();
        if (HasFailure()) std::printf("%s", local.Read("debug.log").c_str());
    }
    std::string Remote(const std::string& rel) const { return server->Root() + "/" + rel; }
    void PutRemote(const std::string& rel, const std::string& content) {
        fs::create_directories(fs::path(Remote(rel)).parent_path());
        txtest::WriteFile(Remote(rel), content);
    }
    std::string In() const { return local.Path() + "/in/"; }
    std::string Debug() const { return local.Read("debug.log"); }

    std::unique_ptr<txtest::Pyftpd> server;
    TempDir local;
    RecordingClient client{local.Path() + "/debug.log"};
};

}  // namespace

// A server that offers MLST is listed with MLSD: an upload without
// OVERWRITE sees the file that is there although LIST is refused, and the
// exact times decide IFMOD with the sizes.
TEST_F(ServerKind, MlsdOnlyServerIsListedWithMlsdAndItsTimesDecideIfmod) {
    Start(PyftpdKind::MlsdOnly);
    PutRemote("a.txt", "remote");
    local.Write("in/a.txt", "local!");
    TransferSummary up = client.Upload(In() + "a.txt", "/", Options(false), 0, "");
    EXPECT_EQ(up.skipped, 1);
    EXPECT_TRUE(Has(client.events, File(FtpEvent::NotOverwriting, "a.txt")));
    EXPECT_EQ(txtest::ReadFile(Remote("a.txt")), "remote");
    EXPECT_NE(Debug().find("S MLSD"), std::string::npos);
    EXPECT_EQ(Debug().find("S LIST"), std::string::npos);

    // The same size, the local copy newer than the server's: unchanged.
    SetTime(Remote("a.txt"), std::chrono::hours(2));
    SetTime(In() + "a.txt", std::chrono::hours(1));
    client.events.clear();
    TransferSummary down = client.Download("a.txt", In(), Options(true, true), 0, "");
    EXPECT_EQ(down.skipped, 1);
    EXPECT_TRUE(Has(client.events, File(FtpEvent::Unmodified, "a.txt")));
    EXPECT_EQ(local.Read("in/a.txt"), "local!");
    // The same size, but changed on the server since: it comes down.
    SetTime(Remote("a.txt"), std::chrono::minutes(1));
    down = client.Download("a.txt", In(), Options(true, true), 0, "");
    EXPECT_EQ(down.transferred, 1);
    EXPECT_EQ(local.Read("in/a.txt"), "remote");
    // And the other way: a local file changed since the server's copy goes up.
    local.Write("in/a.txt", "LOCAL!");
    SetTime(Remote("a.txt"), std::chrono::hours(3));
    EXPECT_EQ(client.Upload(In() + "a.txt", "/", Options(true, true), 0, "").transferred, 1);
    EXPECT_EQ(txtest::ReadFile(Remote("a.txt")), "LOCAL!");
    client.events.clear();
    EXPECT_EQ(client.Upload(In() + "a.txt", "/", Options(true, true), 0, "").skipped, 1);
    EXPECT_TRUE(Has(client.events, File(FtpEvent::Unmodified, "a.txt")));
}

// DOS listings (IIS) are read beside the Unix ones: downloads by pattern and
// trees, uploads that must not replace, semaphores.
TEST_F(ServerKind, DosListingsAreReadForDownloadsUploadsAndSemaphores) {
    Start(PyftpdKind::Dos);
    PutRemote("pub/report 2 final.txt", "report");
    PutRemote("pub/old.zip", "zip");
    PutRemote("pub/docs/deep/file.txt", "deep");
    TransferSummary down = client.Download("/pub/*", In(), Options(true, false, true), 0, "");
    EXPECT_TRUE(down.AllDone());
    EXPECT_EQ(down.transferred, 3);
    EXPECT_EQ(Tree(In()), Tree(Remote("pub")));

    local.Write("out/report 2 final.txt", "a different report");
    TransferSummary up = client.Upload(local.Path() + "/out/*.txt", "/pub/", Options(false), 0, "");
    EXPECT_EQ(up.skipped, 1);
    EXPECT_EQ(txtest::ReadFile(Remote("pub/report 2 final.txt")), "report");

    PutRemote("pub/RUN.FLG", "");
    client.events.clear();
    up = client.Upload(local.Path() + "/out/*.txt", "/pub/", Options(true), 0, "C:\\LOCK\\RUN.FLG");
    EXPECT_TRUE(Has(client.events, Status(FtpEvent::SemaphoreExists, "C:\\LOCK\\RUN.FLG")));
    EXPECT_EQ(txtest::ReadFile(Remote("pub/report 2 final.txt")), "report");
}

// "550 No files found" for an empty folder is an empty listing: a tree with
// an empty folder comes down whole, without a failure.
TEST_F(ServerKind, AnEmptyFolderAnswered550IsAnEmptyListing) {
    Start(PyftpdKind::DosEmpty550);
    PutRemote("site/index.html", "index");
    fs::create_directories(Remote("site/empty"));
    TransferSummary down = client.Download("/site/*", In(), Options(true, false, true), 0, "");
    EXPECT_TRUE(down.AllDone()) << down.problems;
    EXPECT_EQ(down.transferred, 1);
    EXPECT_TRUE(fs::is_directory(In() + "empty"));
    EXPECT_FALSE(Has(client.events, Status(FtpEvent::ListingFailed)));
    // An empty folder of its own has nothing to transfer, and that is no failure.
    client.events.clear();
    down = client.Download("/site/empty/*", In(), Options(true), 0, "");
    EXPECT_TRUE(down.AllDone());
    EXPECT_TRUE(Has(client.events, Status(FtpEvent::NothingToTransfer)));
}

// A listing in a form the robot cannot read: a download that finds nothing
// in it fails (not "nothing to transfer"), and an upload that must not
// replace a file sends nothing.
TEST_F(ServerKind, AListingThatCannotBeReadIsNeverTakenForAnEmptyFolder) {
    Start(PyftpdKind::Unreadable);
    PutRemote("a.txt", "remote");
    PutRemote("b.txt", "remote b");
    TransferSummary down = client.Download("*.txt", In(), Options(true), 0, "");
    EXPECT_FALSE(down.AllDone());
    EXPECT_GT(down.problems, 0);
    EXPECT_TRUE(Has(client.events, Status(FtpEvent::ListingUnread, "2")));
    EXPECT_FALSE(Has(client.events, Status(FtpEvent::NothingToTransfer)));

    local.Write("in/a.txt", "local");
    for (TransferOptions options : {Options(false), Options(true, true)}) {
        client.events.clear();
        TransferSummary up = client.Upload(In() + "a.txt", "/", options, 0, "");
        EXPECT_EQ(up.failed, 1);
        EXPECT_TRUE(Has(client.events, File(FtpEvent::UploadFailed, "a.txt")));
        EXPECT_EQ(txtest::ReadFile(Remote("a.txt")), "remote");
    }
    // OVERWRITE needs no listing.
    EXPECT_EQ(client.Upload(In() + "a.txt", "/", Options(true), 0, "").transferred, 1);
    EXPECT_EQ(txtest::ReadFile(Remote("a.txt")), "local");
}

// A folder that cannot be listed at all: nothing is replaced blind, and a
// semaphore that cannot be seen ends the line.
TEST_F(ServerKind, AFolderThatCannotBeListedIsNotWrittenBlind) {
    Start(PyftpdKind::NoListing);
    PutRemote("a.txt", "remote");
    local.Write("in/a.txt", "local");
    local.Write("in/new.txt", "new");
    TransferSummary up = client.Upload(In() + "*.txt", "/", Options(false), 0, "");
    EXPECT_EQ(up.failed, 2);
    EXPECT_EQ(txtest::ReadFile(Remote("a.txt")), "remote");
    EXPECT_FALSE(fs::exists(Remote("new.txt")));

    client.events.clear();
    up = client.Upload(In() + "*.txt", "/", Options(true), 0, "C:\\RUN.FLG");
    EXPECT_EQ(up.problems, 1);
    EXPECT_EQ(up.transferred, 0);
    EXPECT_TRUE(Has(client.events, Status(FtpEvent::SemaphoreFailed, "C:\\RUN.FLG")));
    EXPECT_FALSE(fs::exists(Remote("RUN.FLG")));
    EXPECT_EQ(txtest::ReadFile(Remote("a.txt")), "remote");
}

// A server that does not rename: the files go up under their own names,
// said once, and nothing is left under a temporary name.
TEST_F(ServerKind, WithoutRenamesFilesGoUpDirectlySaidOnce) {
    Start(PyftpdKind::NoRename);
    local.Write("in/a.txt", "a");
    local.Write("in/b.txt", "b");
    TransferSummary up = client.Upload(In() + "*.txt", "/", Options(true), 0, "");
    EXPECT_TRUE(up.AllDone());
    EXPECT_EQ(up.transferred, 2);
    size_t said = 0;
    for (const std::string& e : client.events)
        if (e.rfind(Status(FtpEvent::RenameRefused), 0) == 0) ++said;
    EXPECT_EQ(said, 1u);
    EXPECT_EQ(Tree(server->Root()), (std::map<std::string, std::string>{{"a.txt", "a"}, {"b.txt", "b"}}));
}

// ------------------------------------------------------- vsftpd: TLS, IPv6

namespace {

std::string VsftpdSkipReason() {
    if (txtest::VsftpdBinary().empty()) return "vsftpd is not installed (scripts/install-deps.sh)";
    if (geteuid() != 0) return "vsftpd's test login needs root";
    return "";
}

}  // namespace

// vsftpd that demands TLS for logins and data: with TLS required the whole
// session is secured (the data channels resume the control connection's
// session, as vsftpd demands); without, the login is refused and the
// reply says why; an authority the robot does not trust is refused.
TEST(SecureFtp, VsftpdDemandingTlsForLoginsAndData) {
    std::string reason = VsftpdSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    txtest::TestCertificates certificates;
    ASSERT_TRUE(certificates.Ready()) << certificates.Log();
    using Cert = txtest::TestCertificates::Server;
    txtest::Vsftpd server({false, certificates.CertificateFile(Cert::Localhost), certificates.KeyFile(Cert::Localhost)});
    ASSERT_TRUE(server.Running()) << server.Log();
    txtest::WriteFile(server.Root() + "/secret.txt", std::string(300000, 's'));
    TempDir local;
    fs::create_directories(local.Path() + "/in");
    uint16_t port = static_cast<uint16_t>(server.Port());

    {
        txtest::TrustedCaScope trust(certificates.CaFile(), certificates.EmptyFolder());
        TlsContext tls;
        RecordingClient client(local.Path() + "/debug.log");
        client.SetListDelay(10);
        client.SetReplyTimeout(20);
        client.RequireTls(tls);
        ASSERT_TRUE(client.Login("127.0.0.1", txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword, port, 1, 1))
            << local.Read("debug.log") << server.Log();
        TransferSummary down = client.Download("secret.txt", local.Path() + "/in/", Options(true), 0, "");
        EXPECT_EQ(down.transferred, 1);
        EXPECT_TRUE(local.Read("in/secret.txt") == std::string(300000, 's'));
        local.Write("out/up.txt", std::string(100000, 'u'));
        TransferSummary up = client.Upload(local.Path() + "/out/*.txt", "/", Options(false), 0, "");
        EXPECT_EQ(up.transferred, 1);
        EXPECT_TRUE(txtest::ReadFile(server.Root() + "/up.txt") == std::string(100000, 'u'));
        client.Quit();
        client.End();
        std::string debug = local.Read("debug.log");
        EXPECT_NE(debug.find("S AUTH TLS"), std::string::npos);
        EXPECT_NE(debug.find("S PROT P"), std::string::npos);
        EXPECT_NE(debug.find(", resumed"), std::string::npos) << debug;
        EXPECT_EQ(debug.find(txtest::Vsftpd::kPassword), std::string::npos);
        if (::testing::Test::HasFailure()) std::printf("%s\n%s", debug.c_str(), server.Log().c_str());
    }
    {
        // Without TLS: the server's reason comes with the refusal.
        RecordingClient plain;
        EXPECT_FALSE(plain.Login("127.0.0.1", txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword, port, 1, 1));
        EXPECT_TRUE(Has(plain.events, Status(FtpEvent::NotLoggedIn)));
        bool demanded = false;
        for (const std::string& reply : plain.statusReplies) demanded = demanded || reply.rfind("530 ", 0) == 0;
        EXPECT_TRUE(demanded);
        EXPECT_NE(plain.LastReply().find("encryption"), std::string::npos) << plain.LastReply();
        plain.End();
    }
    {
        // An authority that issued nothing of the server's: no login, no password sent.
        txtest::TrustedCaScope trust(certificates.OtherCaFile(), certificates.EmptyFolder());
        TlsContext tls;
        RecordingClient client(local.Path() + "/refused.log");
        client.RequireTls(tls);
        EXPECT_FALSE(client.Login("127.0.0.1", txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword, port, 1, 1));
        bool refused = false;
        for (const std::string& e : client.events)
            refused = refused || e.rfind(Status(FtpEvent::SecureFailed, "Certificate of 127.0.0.1 not accepted"), 0) == 0;
        EXPECT_TRUE(refused);
        EXPECT_EQ(local.Read("refused.log").find("S USER"), std::string::npos);
        client.End();
    }
}

// vsftpd on [::1]: the address as it stands and in brackets, listings and
// files both ways over EPSV.
TEST(Ipv6Ftp, VsftpdOnTheIpv6Loopback) {
    std::string reason = VsftpdSkipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    txtest::Vsftpd server({true, "", ""});
    ASSERT_TRUE(server.Running()) << server.Log();
    txtest::WriteFile(server.Root() + "/pub/a.txt", "over ipv6");
    TempDir local;
    fs::create_directories(local.Path() + "/in");
    for (const char* host : {"::1", "[::1]"}) {
        RecordingClient client(local.Path() + "/debug.log");
        ASSERT_TRUE(client.Login(host, txtest::Vsftpd::kUser, txtest::Vsftpd::kPassword,
                                 static_cast<uint16_t>(server.Port()), 1, 1))
            << host << "\n" << local.Read("debug.log");
        EXPECT_EQ(client.Download("/pub/a.txt", local.Path() + "/in/", Options(true), 0, "").transferred, 1) << host;
        EXPECT_EQ(local.Read("in/a.txt"), "over ipv6");
        local.Write("out/b.txt", host);
        EXPECT_EQ(client.Upload(local.Path() + "/out/b.txt", "/pub/", Options(true), 0, "").transferred, 1) << host;
        EXPECT_EQ(txtest::ReadFile(server.Root() + "/pub/b.txt"), host);
        EXPECT_EQ(client.DataMode(), DataChannelMode::ExtendedPassive);
        client.Quit();
        client.End();
    }
    std::string debug = local.Read("debug.log");
    EXPECT_NE(debug.find("C ip ::1, sdescr="), std::string::npos) << debug;
    EXPECT_NE(debug.find("S EPSV"), std::string::npos);
    EXPECT_EQ(debug.find("S PASV"), std::string::npos);
}

// Downloads write through the one file sink below the line's local folder:
// a link in that folder that leads elsewhere is never written through (the
// file fails, and says so), and a temporary file an earlier run left there
// is cleared.
TEST_F(ServerKind, ADownloadWritesOnlyBelowItsFolder) {
    Start(PyftpdKind::Standard);
    PutRemote("pub/top.txt", "top");
    PutRemote("pub/sub/inner.txt", "inner");
    TempDir elsewhere;
    fs::create_directory_symlink(elsewhere.Path(), In() + "sub");
    local.Write("in/.tovalex-0d1e2f.part", "left by a killed run");
    TransferSummary down = client.Download("/pub/*", In(), Options(true, false, true), 0, "");
    EXPECT_EQ(down.transferred, 1);
    EXPECT_EQ(down.failed, 1);
    EXPECT_TRUE(Has(client.events, File(FtpEvent::DownloadFailed, "inner.txt")));
    EXPECT_EQ(local.Read("in/top.txt"), "top");
    EXPECT_FALSE(fs::exists(elsewhere.Path() + "/inner.txt"));
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
    EXPECT_FALSE(local.Exists("in/.tovalex-0d1e2f.part"));
}
