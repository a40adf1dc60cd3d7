#include "ftp/FtpRunner.h"

#include "report/Reporter.h"

namespace tx {

void RunFtpAssignment(FtpAssignment& assignment) {
    std::string text = "FTP is not available in this version: task " + assignment.Name + " skipped";
    ShowLine(text);
    LogLine(text);
}

}  // namespace tx
