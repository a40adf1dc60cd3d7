#include "ftp/FtpRunner.h"

namespace tx {

void RunFtpAssignment(const FtpAssignment& assignment, const JobSettings&, Reporter& reporter) {
    reporter.ShowAndLog("FTP is not available in this version: task " + assignment.Name + " skipped");
}

}  // namespace tx
