#pragma once
// The FTP assignment runner: carries out one [FTP] section of the job file.
//
// It logs in (RETRY tries, RETRY_DELAY seconds apart), notes the server's
// directory right after login (the home directory), then works through the
// TRANSFER lines in order until the first empty one: each line starts from
// the home directory and uploads, downloads or synchronises (job/TransferLine.h,
// SynchroniseStep.h). MAXSIZE= holds from its line on, EXCLUDE= patterns
// are added to the assignment's list for this and every later line; SEM=
// holds for its line only. A line it cannot read a direction from is logged
// ("Unable to figure out what to do! Please check your setup!") and passed
// over. At the end it sends QUIT.
//
// A login that fails touches no TRANSFER line and sends no QUIT. Failures
// never stop the runner; each is reported by the client's events and
// counted in the reporter (so the job ends with exit status 1): a failed
// login, a line without a direction, what the transfers return as not done
// (files not transferred whole, folders not entered or read, listings not
// understood, semaphores not made), and a lost control connection.
//
// With FTPS=YES the session is secured with explicit TLS (certificates
// checked as for https); `tls` is the run's TLS settings, or none (the
// runner then makes its own for the assignment).
//
// The password never appears in what the runner writes: texts quoted from a
// TRANSFER line show "****" in its place.
#include "job/JobFile.h"
#include "net/TlsContext.h"
#include "report/Reporter.h"

namespace tx {

void RunFtpAssignment(const FtpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                      const TlsContext* tls = nullptr);

}  // namespace tx
