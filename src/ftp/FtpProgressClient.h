#pragma once
// The FTP client the runner creates: turns every event of the session and
// the transfers into window and job-log lines (in the words the job logs
// have always used), adds the server's reply and the plain reason
// to the log after failures, counts confirmed transfers in the reporter's
// FTP statistics (the bytes that actually moved), counts failures in the
// reporter (CountsAsFailure), and drives the progress bar and the
// "Received" label. Texts that could hold the login's password (names,
// paths, the host, server replies) show "****" in its place.
#include "ftp/FtpClient.h"
#include "report/Reporter.h"

namespace tx {

// Events after which something the job asked for did not happen: a file not
// transferred whole, a directory not entered or read (its files are not
// transferred), a semaphore that could not be made, a source that DELETE
// could not remove, a control connection lost. Each is counted once in the
// reporter, so the job ends with exit status 1. A failed login is counted
// by the runner, once for all its tries.
bool CountsAsFailure(FtpEvent event);
// Files passed over on purpose (unchanged, empty, not to be overwritten,
// excluded, too large): each is counted in the reporter's skipped files.
bool CountsAsSkip(FtpEvent event);

class FtpProgressClient : public FtpClient {
public:
    // debugLog: the TCP/IP debug log's file name; empty for none.
    explicit FtpProgressClient(Reporter& reporter, std::string_view debugLog = {})
        : FtpClient(debugLog), reporter_(reporter) {}

protected:
    void OnStatus(FtpEvent event, std::string_view text) override;
    void OnFileEvent(FtpEvent event, const FtpEntry& entry) override;
    void OnProgress(double percent) override;  // -1: the transfer has ended
    void OnReceived(int64_t bytes) override;   // -1: the transfer has ended

private:
    void ServerReported(std::string_view reply);
    // Shows and logs the line of a failure (CountsAsFailure) and counts it.
    void ShowAndLogFailure(const std::string& line);

    Reporter& reporter_;
    double lastPercent_ = 0;
    int64_t lastReceived_ = 0;
};

}  // namespace tx
