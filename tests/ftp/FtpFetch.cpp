// A tiny driver of the robot's FTP code for the benchmark (scripts/bench-ftp.sh):
//     ftp_fetch HOST PORT USER PASSWORD REMOTE_PATTERN LOCAL_DIR
// logs in, downloads the matching files (OVERWRITE) and quits. Exit code 0
// when at least one file was transferred and none failed. Not a test.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ftp/FtpClient.h"

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: ftp_fetch HOST PORT USER PASSWORD REMOTE_PATTERN LOCAL_DIR\n");
        return 2;
    }
    tx::TcpStartup();
    tx::SilentFtpObserver quiet;
    tx::FtpClient client(quiet);
    if (!client.Login(argv[1], argv[3], argv[4], static_cast<uint16_t>(std::atoi(argv[2])), 1, 1)) {
        std::fprintf(stderr, "ftp_fetch: login failed: %s\n", client.LastReply().c_str());
        client.End();
        return 1;
    }
    tx::TransferOptions options;
    options.overwrite = true;
    std::string local = argv[6];
    if (local.empty() || local.back() != '/') local += '/';
    tx::TransferSummary s = client.Download(argv[5], local, options, 0, "");
    client.Quit();
    client.End();
    std::printf("ftp_fetch: %d transferred, %d failed, %d skipped\n", s.transferred, s.failed, s.skipped);
    return s.transferred > 0 && s.failed == 0 ? 0 : 1;
}
