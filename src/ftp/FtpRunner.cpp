#include "ftp/FtpRunner.h"

#include <optional>
#include <string>
#include <utility>

#include "ftp/FtpClient.h"
#include "ftp/FtpObserver.h"
#include "ftp/FtpProgressReporter.h"
#include "ftp/SecretMask.h"
#include "ftp/SynchroniseStep.h"
#include "job/TransferLine.h"
#include "platform/FileSystem.h"

namespace tx {

namespace {

// The local side of a SYNCH line is a directory when it is written with a
// final separator, or names a directory that exists.
bool LocalIsDirectory(const std::string& path) {
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return true;
    uint16_t attr = 0;
    return platform::GetAttributes(path, attr).Ok() && (attr & platform::faDirectory) != 0;
}

// The TRANSFER lines of one logged-in assignment.
class AssignmentRun {
public:
    // home: the server's directory right after login ("" when PWD failed:
    // nothing is sent to return there).
    AssignmentRun(FtpClient& client, Reporter& reporter, std::string home)
        : client_(client), reporter_(reporter), home_(std::move(home)) {}

    // Every line after the first starts from the home directory.
    void ReturnHome() { (void)client_.ChangeDir(home_); }

    void Line(const TransferLine& line) {
        const std::string& source = line.source;
        switch (line.direction) {
            case TransferDirection::Upload:
                reporter_.SetStatusLine("Attempting to upload " + source, 2);
                Count(client_.Upload(line.source, line.destination, line.flags, line.maxSizeKb, line.semaphore));
                break;
            case TransferDirection::Download:
                reporter_.SetStatusLine("Attempting to download " + source, 2);
                Count(client_.Download(line.source, line.destination, line.flags, line.maxSizeKb, line.semaphore));
                break;
            case TransferDirection::Synchronise: Synchronise(line); break;
            case TransferDirection::Unknown:
                reporter_.LogLine("Unable to figure out what to do! Please check your setup!");
                reporter_.CountFailure("Unable to figure out what to do! Please check your setup!");
                break;
        }
    }

private:
    void Synchronise(const TransferLine& line) {
        bool localIsDirectory = LocalIsDirectory(line.source);
        bool remoteIsDirectory = !line.destination.empty() && line.destination.back() == '/';
        if (!remoteIsDirectory) {
            remoteIsDirectory = (client_.RemoteType(line.destination) & kDirectories) != 0;
            // RemoteType leaves the server in the destination's parent: a
            // relative path of the transfers is taken from home, as on every line.
            ReturnHome();
        }
        reporter_.SetStatusLine(
            "Attempting to synchronize " + line.source + " with " + line.destination, 2);
        TransferOptions options = line.flags;
        options.ifModified = true;
        options.overwrite = true;
        bool first = true;
        for (const SynchroniseStep& step :
             PlanSynchronise(line.source, line.destination, localIsDirectory, remoteIsDirectory, line.flags.tree)) {
            if (!first) ReturnHome();
            first = false;
            options.tree = step.tree;
            if (step.upload)
                Count(client_.Upload(step.from, step.to, options, line.maxSizeKb, line.semaphore));
            else
                Count(client_.Download(step.from, step.to, options, line.maxSizeKb, line.semaphore));
        }
    }

    // What a transfer did not do makes the job fail: every file that did
    // not move, every folder, listing or semaphore that failed.
    void Count(const TransferSummary& summary) {
        reporter_.CountFailures(static_cast<uint32_t>(summary.failed + summary.problems));
    }

    FtpClient& client_;
    Reporter& reporter_;
    const std::string home_;
};

// Passes every event on and keeps why the last login try failed, in the
// server's words where it gave any, for the failure line of a refused login.
class LoginWatch final : public FtpObserver {
public:
    explicit LoginWatch(FtpObserver& next) : next_(next) {}

    void OnStatus(FtpEvent event, std::string_view text, std::string_view lastReply) override {
        switch (event) {
            case FtpEvent::Connecting: reason_.clear(); break;
            case FtpEvent::ConnectFailed:
                reason_ = !lastReply.empty() ? std::string(lastReply)
                          : !text.empty()    ? "no connection (" + std::string(text) + ")"
                                             : "no greeting from the server";
                break;
            case FtpEvent::SecureFailed:
                reason_ = text;
                if (lastReply.size() >= 3 && lastReply[0] >= '4') reason_ += " (" + std::string(lastReply) + ")";
                break;
            case FtpEvent::UserRejected:
            case FtpEvent::PasswordRejected:
            case FtpEvent::NotLoggedIn: reason_ = lastReply; break;
            case FtpEvent::LoginFailed:
                if (reason_.empty()) reason_ = lastReply;
                break;
            default: break;
        }
        next_.OnStatus(event, text, lastReply);
    }
    void OnFileEvent(FtpEvent event, const FtpEntry& entry) override { next_.OnFileEvent(event, entry); }
    void OnProgress(double percent) override { next_.OnProgress(percent); }
    void OnReceived(int64_t bytes) override { next_.OnReceived(bytes); }

    // Empty when the server said nothing and no connection problem was told.
    const std::string& Reason() const { return reason_; }

private:
    FtpObserver& next_;
    std::string reason_;
};

}  // namespace

void RunFtpAssignment(const FtpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                      const TlsContext* tls) {
    reporter.SetStatusLine("Processing task " + assignment.Name, 1);
    reporter.SetStatusLine("", 2);
    reporter.SetStatusLine("", 3);

    FtpProgressReporter lines(reporter, assignment.Url, assignment.Password, assignment.Ftps);
    LoginWatch login(lines);
    FtpClient client(login, settings.DebugLog);
    client.SetListDelay(assignment.ListDelay);        // 0: 300 seconds
    client.SetTimeoutDelay(assignment.TimeoutDelay);  // 0: 5 seconds
    // The trust store is read at the first secured connection, as for https.
    std::optional<TlsContext> ownTls;
    if (assignment.Ftps) {
        if (tls == nullptr) tls = &ownTls.emplace(TrustStoreLoading::AtFirstConnection);
        client.RequireTls(*tls);
    }
    if (!client.Login(assignment.Url, assignment.User, assignment.Password, assignment.Port, assignment.Retry,
                      assignment.RetryDelay)) {
        // The failure line carries the server's reason: a scheduler that keeps
        // standard error alone learns why, not only that, the login failed.
        std::string line = "Login unsuccessful with " + assignment.Url;
        if (!login.Reason().empty()) line += ": " + login.Reason();
        reporter.CountFailure(MaskSecret(line, assignment.Password), assignment.Url);
        client.End();
        return;
    }

    AssignmentRun run(client, reporter, client.CurrentDir());
    int64_t maxSizeKb = 0;
    for (std::size_t i = 0; i < assignment.Transfer.size(); ++i) {
        std::optional<TransferLine> line = ParseTransferLine(assignment.Transfer[i], maxSizeKb);
        if (!line) break;  // an empty line ends the list
        if (i > 0) run.ReturnHome();
        maxSizeKb = line->maxSizeKb;
        for (const std::string& pattern : line->excludes) (void)client.Excludes.Add(pattern);  // past 100: ignored
        run.Line(*line);
    }
    client.Quit();
    if (client.End()) reporter.CountFailures(1);  // the control connection was lost ("Connection interrupted")
}

}  // namespace tx
