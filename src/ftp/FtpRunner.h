#pragma once
// The FTP assignment runner.
#include "job/JobFile.h"
#include "report/Reporter.h"

namespace tx {

// Carries out one [FTP] assignment. This build has no FTP client yet: the
// assignment is reported as skipped in the window and the job log.
void RunFtpAssignment(const FtpAssignment& assignment, const JobSettings& settings, Reporter& reporter);

}  // namespace tx
