/*
 * Turns FTP session and transfer events into window and job-log lines through the Reporter, adding
 * the server's masked reply or the plain reason to the log after a failure. OnStatus and
 * OnFileEvent map each event to its fixed wording. Failures go through ShowAndLogFailure, so the
 * window also keeps them as failure lines, and skipped files are counted before any line is
 * written. ServerReported is the one path for server text: it masks the password and, once per
 * reporter and only in an unsecured session, adds a hint when DemandsEncryption recognises a
 * demand for TLS. OnProgress and OnReceived each keep the last value shown and hide the other's
 * widget when they take over.
 */
#include "ftp/FtpProgressReporter.h"

#include <cmath>
#include <initializer_list>

#include "common/Strings.h"
#include "ftp/FtpClient.h"
#include "ftp/SecretMask.h"

namespace tx {

// Checks the three-digit code first, then searches the rest in upper case: "534 Policy requires
// SSL." passes the code test, contains SSL and is not a 550, so it gives true.
bool DemandsEncryption(std::string_view reply) {
    // A reply without a full code cannot match any of the codes below.
    if (reply.size() < 3) return false;
    std::string_view code = reply.substr(0, 3);
    // 550 is any refusal ("550 ssl.txt: No such file"): only one that says
    // TLS is required counts ("550 SSL/TLS required on the control channel").
    bool refusal = code == "550";
    // Only these codes can be demands; any other, such as 226, gives false before the text is
    // searched.
    if (code != "530" && code != "534" && code != "522" && code != "421" && !refusal) return false;
    // The code is left out of the search, and upper-casing lets "tls" or "Tls" match the
    // upper-case words.
    std::string upper = UpperCase(reply.substr(3));
    auto says = [&upper](std::initializer_list<std::string_view> words) {
        for (std::string_view word : words)
            if (upper.find(word) != std::string::npos) return true;
        return false;
    };
    if (!says({"ENCRYPT", "TLS", "SSL", "SECURE"})) return false;
    // For 530, 534, 522 and 421 a word about encryption is enough; a 550 must also say REQUIRE or
    // MUST, so "550 ssl.txt: No such file" finds SSL but gives false.
    return !refusal || says({"REQUIRE", "MUST"});
}

FtpProgressReporter::FtpProgressReporter(Reporter& reporter, std::string_view host, std::string_view password,
                                         bool secured)
    : reporter_(reporter), host_(host), password_(password), secured_(secured) {}

// ServerReported passes every server reply through this before it is logged.
std::string FtpProgressReporter::Masked(std::string_view text) const { return MaskSecret(text, password_); }

void FtpProgressReporter::ServerReported(std::string_view reply) {
    // An empty reply writes nothing, so callers can pass lastReply whether or not the server
    // answered.
    if (reply.empty()) return;
    reporter_.LogLine("Server reported: " + Masked(reply));
    // hintGiven_ limits the hint to one per reporter; a secured session needs no hint, since its
    // demand is already met.
    if (!secured_ && !hintGiven_ && DemandsEncryption(reply)) {
        hintGiven_ = true;
        reporter_.LogLine("The server asks for an encrypted connection: set FTPS=YES in this [FTP] section");
    }
}

// The server's reply wins; text is written only when no reply came.
void FtpProgressReporter::Reason(std::string_view text, std::string_view lastReply) {
    if (!lastReply.empty()) {
        ServerReported(lastReply);
    } else if (!text.empty()) {
        std::string line(text);
        // An ASCII lower-case first letter is capitalised so the line reads as a sentence: "timed
        // out" becomes "Timed out".
        if (line[0] >= 'a' && line[0] <= 'z') line[0] = static_cast<char>(line[0] - 'a' + 'A');
        reporter_.LogLine(line);
    }
}

// OnFileEvent counts these five events as skips before writing their lines.
bool CountsAsSkip(FtpEvent event) {
    switch (event) {
        case FtpEvent::Unmodified:
        case FtpEvent::ZeroBytes:
        case FtpEvent::NotOverwriting:
        case FtpEvent::Excluded:
        case FtpEvent::TooLarge: return true;
        default: return false;
    }
}

// Both calls get the same line; the second also records it as a failure line, with the file it
// concerns, or empty for failures of the session.
void FtpProgressReporter::ShowAndLogFailure(const std::string& line, std::string_view target) {
    reporter_.ShowAndLog(line);
    reporter_.ShowFailureLine(line, target);
}

// text carries the event's detail (a try number, a name, a count or the connection's error) and
// lastReply the server's last reply, which may be empty; for RenameRefused and
// TemporaryNameRefused the refusal comes in text instead.
void FtpProgressReporter::OnStatus(FtpEvent event, std::string_view text, std::string_view lastReply) {
    // The robot's own words, names and paths: written as they are.
    const std::string n(text);
    const std::string& host = host_;
    switch (event) {
        case FtpEvent::Connecting:
            // n is the try number: "" or "1" gives the plain line, "3" gives "Establishing
            // connection (try 3)".
            reporter_.ShowAndLog(n.empty() || n == "1" ? "Establishing connection" : "Establishing connection (try " + n + ")");
            break;
        case FtpEvent::Connected:
            reporter_.ShowLine("Connection established");
            // Only the log names the host; the window line stays short.
            reporter_.LogLine("Connection established with " + host);
            break;
        case FtpEvent::ConnectFailed:
            reporter_.ShowLine("Unable to establish connection");
            reporter_.LogLine("Unable to establish connection with " + host);
            // The connection's own error is logged beside the host, before any reply the server
            // sent.
            if (!n.empty()) reporter_.LogLine("No connection to " + host + ": " + n);
            ServerReported(lastReply);
            break;
        case FtpEvent::NothingToTransfer:
            reporter_.ShowLine("Unable to find file");
            reporter_.LogLine("Unable to find file(s) to transfer");
            break;
        case FtpEvent::ReadingDirectory: reporter_.ShowLine("Retrieving file information"); break;
        case FtpEvent::UserRejected:
            reporter_.ShowAndLog("User name incorrect");
            // The server's refusal of USER is logged, or the connection's own cause when no reply
            // came.
            Reason(n, lastReply);
            break;
        case FtpEvent::PasswordRejected:
            reporter_.ShowAndLog("Password error");
            Reason(n, lastReply);
            break;
        case FtpEvent::ChangeDirFailed:
            // A directory not entered is a failure, because its files are not transferred.
            ShowAndLogFailure("Unable to change working directory");
            Reason(n, lastReply);
            break;
        case FtpEvent::SendingUser: reporter_.ShowLine("Sending user name"); break;
        case FtpEvent::SendingPassword: reporter_.ShowLine("Sending password"); break;
        case FtpEvent::LoggedIn: reporter_.ShowLine("Login successful"); break;
        case FtpEvent::PreparingDownload: reporter_.ShowLine("Preparing to download"); break;
        case FtpEvent::LoginFailed: reporter_.ShowLine("Login unsuccessful"); break;
        case FtpEvent::PreparingUpload: reporter_.ShowLine("Preparing to upload"); break;
        // The runner counts this failure when End reports the lost connection.
        case FtpEvent::ConnectionLost: ShowAndLogFailure("Connection interrupted"); break;
        case FtpEvent::OpeningDataChannel:
            // The try number goes only to the window; the log line is the same on every try.
            reporter_.ShowLine(n.empty() || n == "1" ? "Establishing data channel" : "Establishing data channel (try " + n + ")");
            reporter_.LogLine("Establishing data channel");
            break;
        case FtpEvent::DataChannelOpen: reporter_.ShowAndLog("Data channel open"); break;
        case FtpEvent::NotLoggedIn:
            reporter_.ShowAndLog("Not logged in");
            Reason(n, lastReply);
            break;
        // An existing semaphore is shown and logged but is not made a failure line.
        case FtpEvent::SemaphoreExists: reporter_.ShowAndLog("Semaphore: " + n + " already exists, aborting..."); break;
        // Events added for the safety of the users' files.
        case FtpEvent::SemaphoreFailed:
            ShowAndLogFailure("Semaphore: " + n + " cannot be created, aborting...");
            ServerReported(lastReply);
            break;
        case FtpEvent::TreeTooDeep:
            // n is the directory left out.
            ShowAndLogFailure("Directory tree deeper than " + IntToText(kMaxTreeDepth) + " levels, not entering " + n);
            break;
        case FtpEvent::ListingFailed:
            ShowAndLogFailure("Unable to read remote directory");
            Reason(n, lastReply);
            break;
        case FtpEvent::SecureFailed:
            reporter_.ShowLine("Unable to establish a secure connection");
            reporter_.LogLine("Unable to establish a secure connection with " + host + ": " + n);
            // The refusal of AUTH, PBSZ or PROT, not the 234 of a handshake that failed.
            if (lastReply.size() >= 3 && lastReply[0] >= '4') ServerReported(lastReply);
            break;
        case FtpEvent::ListingUnread:
            ShowAndLogFailure("Unable to read the remote directory: " + n + " lines in a form this robot does not know");
            break;
        case FtpEvent::RenameRefused:
            reporter_.ShowAndLog("Unable to rename an upload on the server: sending it again under its own name, "
                                 "the complete copy kept until that is confirmed");
            ServerReported(text);  // the refusal of RNFR or RNTO
            break;
        case FtpEvent::TemporaryNameRefused:
            reporter_.ShowAndLog("Unable to upload under a temporary name: uploading under the final names, "
                                 "and no file on the server is replaced");
            ServerReported(text);  // the refusal of the temporary name
            break;
        case FtpEvent::SemaphoreUnguarded:
            reporter_.ShowAndLog("Semaphore: " + n + " cannot be guarded by a lock folder on this server; "
                                 "two runs started together may both go on");
            ServerReported(lastReply);  // the refusal of MKD
            break;
        case FtpEvent::LinkNotFollowed: reporter_.ShowAndLog("Not following the symbolic link " + n); break;
        default: break;  // LocalFileFailed: the failure event that follows reports the file
    }
}

// Skips are counted first. The cases that set text share the ShowAndLog at the end; the cases that
// return write their own lines.
void FtpProgressReporter::OnFileEvent(FtpEvent event, const FtpEntry& entry) {
    if (CountsAsSkip(event)) reporter_.CountSkipped();
    const std::string& name = entry.name;
    std::string text;
    switch (event) {
        // Uses the listed size, and the line keeps its trailing blank.
        case FtpEvent::Downloading: text = "Downloading " + name + " " + IntToText(entry.size) + " bytes "; break;
        case FtpEvent::Uploading: text = "Uploading " + name + " " + IntToText(entry.size) + " bytes "; break;
        case FtpEvent::DataChannelFailed:
            reporter_.ShowAndLog("Unable to establish data channel");
            // The data channel's refusal comes in the entry, not in a lastReply.
            ServerReported(entry.serverReply);
            return;
        case FtpEvent::Unmodified: text = "Skipping unmodified file " + name; break;
        case FtpEvent::Deleting: text = "Deleting file " + name; break;
        case FtpEvent::TransferDone: {
            int64_t s = entry.seconds;
            // Seconds become minutes and seconds: 125 gives "Transfer time 02:05".
            text = "Transfer time " + TwoDigits(static_cast<uint32_t>(s / 60)) + ":" + TwoDigits(static_cast<uint32_t>(s % 60));
            reporter_.ShowLine(text);
            // The bytes that actually moved, which may be more than listed.
            if (entry.download)
                reporter_.FtpStats().AddDownload(entry.bytesMoved, entry.seconds);
            else
                reporter_.FtpStats().AddUpload(entry.bytesMoved, entry.seconds);
            reporter_.LogLine(text);
            return;
        }
        case FtpEvent::ZeroBytes: text = "Skipping zero byte file " + name; break;
        case FtpEvent::DownloadFailed:
        case FtpEvent::UploadFailed:
            // The file name is passed as the target so the failure line names the file in the
            // run's report.
            ShowAndLogFailure(std::string(event == FtpEvent::DownloadFailed ? "Download" : "Upload") + " failed, " + name +
                                 " not transferred", name);
            ServerReported(entry.serverReply);
            // Any detail the entry carries is logged after the server's reply.
            if (!entry.detail.empty()) reporter_.LogLine(entry.detail);
            return;
        case FtpEvent::NotOverwriting: text = "Not overwriting file " + name; break;
        case FtpEvent::Excluded: text = "Excluded file " + name; break;
        // The size follows a semicolon with no blank: "Skipping large file a.zip;5000".
        case FtpEvent::TooLarge: text = "Skipping large file " + name + ";" + IntToText(entry.size); break;
        // A local delete has no server reply to log.
        case FtpEvent::LocalDeleteFailed: ShowAndLogFailure("Unable to delete file " + name, name); return;
        case FtpEvent::RemoteDeleteFailed:
            ShowAndLogFailure("Unable to delete file " + name, name);
            ServerReported(entry.serverReply);
            return;
        default: return;  // RetrRefused, StorRefused: the failure event that follows reports the file
    }
    // Reached only by the cases that set text and break.
    reporter_.ShowAndLog(text);
}

// -1 hides the bar. A positive percent that differs from the last one shows the bar and hides the
// Received label, so only one of them is visible. 0 or a repeated value changes nothing and leaves
// lastPercent_ as it was.
void FtpProgressReporter::OnProgress(double percent) {
    if (percent == -1) {
        reporter_.HideProgressBar();
    } else if (percent > 0 && percent != lastPercent_) {
        reporter_.HideReceivedLabel();
        reporter_.ShowProgressBar();
        // Values above 100 are capped, then rounded: 99.6 shows as 100, 42.4 as 42.
        reporter_.SetProgressPosition(static_cast<int>(std::nearbyint(percent > 100 ? 100 : percent)));
    } else {
        return;
    }
    // -1 is stored too, so the next transfer's first percent differs from it and is drawn.
    lastPercent_ = percent;
}

// Works like OnProgress, with a byte count: the bar is hidden so the label stands alone.
void FtpProgressReporter::OnReceived(int64_t bytes) {
    if (bytes == -1) {
        reporter_.HideReceivedLabel();
    } else if (bytes > 0 && bytes != lastReceived_) {
        reporter_.HideProgressBar();
        reporter_.ShowReceivedLabel();
        // A count of 4096 shows "Received 4096 bytes".
        reporter_.SetReceivedText("Received " + IntToText(bytes) + " bytes");
    } else {
        return;
    }
    // As in OnProgress, -1 is stored, so a new transfer's first count is drawn even if it equals
    // the old one.
    lastReceived_ = bytes;
}

}  // namespace tx
