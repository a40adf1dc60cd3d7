#pragma once
// The FTP client the runner creates: turns every event of the session and
// the transfers into window and job-log lines, adds the server's reply and the plain reason
// to the log after failures, counts confirmed transfers in the reporter's
// FTP statistics (the bytes that actually moved), and drives the progress
// bar and the "Received" label.
#include "ftp/FtpClient.h"
#include "report/Reporter.h"

namespace tx {

class FtpProgressClient : public FtpClient {
public:
    explicit FtpProgressClient(Reporter& reporter) : reporter_(reporter) {}
    void Init(std::string_view debugLog);

protected:
    void OnStatus(FtpEvent event, std::string_view text) override;
    void OnFileEvent(FtpEvent event, const FtpEntry& entry) override;
    void OnProgress(double percent) override;  // -1: the transfer has ended
    void OnReceived(int64_t bytes) override;   // -1: the transfer has ended

private:
    void ServerReported(std::string_view reply);

    Reporter& reporter_;
    double lastPercent_ = 0;
    int64_t lastReceived_ = 0;
};

}  // namespace tx
