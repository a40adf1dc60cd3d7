/*
 * Reports an FTP assignment as skipped by name, both on screen and in the log.
 */
#include "ftp/FtpAssign.h"

#include "app/MessageOutput.h"

namespace tx {

void RunFtpAssignment(TFtpAssignment& assignment) {
    std::string text = "FTP is not available in this version: task " + assignment.Name + " skipped";
    ShowLine(text);
    LogLine(text);
}

}  // namespace tx
