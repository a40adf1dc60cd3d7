#pragma once
// The observer the FTP runner gives its client: turns every event of the
// session and the transfers into window and job-log lines (in the words the
// job logs have always used), adds the server's reply and the plain reason
// to the log after failures, counts confirmed transfers in the reporter's
// FTP statistics (the bytes that actually moved), and drives the progress
// bar and the "Received" label. What the server said shows "****" where the
// login's password stands in it as a whole word (SecretMask.h); names,
// paths and the host are written as they are.
//
// It decides no outcome: which events make the job fail is the runner's
// to count, from what the transfers return. The lines of failures are also
// the window's failure lines (the runner counts them), and files passed
// over on purpose are counted as skipped.
#include <string>
#include <string_view>

#include "ftp/FtpObserver.h"
#include "report/Reporter.h"

namespace tx {

// True when a refusal says that the server wants an encrypted session
// ("530 Non-anonymous sessions must use encryption.", "534 ...", "522 Data
// connections must be encrypted.", "550 SSL/TLS required on the control
// channel").
bool DemandsEncryption(std::string_view reply);

// Files passed over on purpose (unchanged, empty, not to be overwritten,
// excluded, too large): each is counted in the reporter's skipped files.
bool CountsAsSkip(FtpEvent event);

class FtpProgressReporter final : public FtpObserver {
public:
    // host: the server as the job names it, for the connection lines;
    // password: masked in the server's replies; secured: the session
    // requires TLS (a demand for encryption then needs no hint).
    FtpProgressReporter(Reporter& reporter, std::string_view host, std::string_view password, bool secured = false);

    void OnStatus(FtpEvent event, std::string_view text, std::string_view lastReply) override;
    void OnFileEvent(FtpEvent event, const FtpEntry& entry) override;
    void OnProgress(double percent) override;  // -1: the transfer has ended
    void OnReceived(int64_t bytes) override;   // -1: the transfer has ended

private:
    // Why a step failed: the server's reply to it (ServerReported), or,
    // when none came, the connection's own failure (text) as a line.
    void Reason(std::string_view text, std::string_view lastReply);
    std::string Masked(std::string_view text) const;
    // "Server reported: REPLY" in the log (nothing for an empty reply), and
    // once per assignment, when the server asks for encryption the session
    // does not use, how to turn it on.
    void ServerReported(std::string_view reply);
    // Shows and logs the line of a failure, and gives it to the window as a
    // failure line; the runner counts the failure itself.
    void ShowAndLogFailure(const std::string& line, std::string_view target = {});  // target: the file, for the run's report

    Reporter& reporter_;
    std::string host_;
    std::string password_;
    bool secured_ = false;
    bool hintGiven_ = false;
    double lastPercent_ = 0;
    int64_t lastReceived_ = 0;
};

}  // namespace tx
