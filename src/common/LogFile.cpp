#include "common/LogFile.h"

#include "common/DosTime.h"
#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "common/VisibleText.h"

namespace tx {

std::string LogTimestamp() {
    uint32_t now = NowPacked();
    return FormatPackedDate(now, "%dd%-%mm%-%yy%") + " " + FormatPackedTime(now, "%hh%:%mm%:%ss%");
}

bool LogFile::Append(std::string_view lines) {
    if (!file_.IsOpen()) {
        openError_ = AppendTextCreating(file_, name_);
        if (openError_.Failed()) return false;
    }
    if (file_.Write(lines) && file_.Flush()) return true;
    // Opened, but not written (a full disk): that is why the opening failed.
    openError_ = file_.WriteError();
    // What stayed in the buffer must not come out with the next line.
    (void)file_.Close();
    return false;
}

bool LogFile::Open(std::string_view fileName, std::string_view header) {
    Done();
    name_ = CutTo(fileName);
    std::string stamp = LogTimestamp();
    Active = Append("\n" + stamp + "  " + std::string(header) + "\n" + stamp + "  " + Replicate('-', 60) + "\n");
    return Active;
}

void LogFile::WriteLine(std::string_view text) {
    if (!Active) return;
    // A server's or a job file's control bytes never reach the file as
    // they are (no forged line, no escape sequence), and a long line keeps
    // its start and its end, where a message's reason stands.
    (void)Append(LogTimestamp() + "  " + CutMiddle(VisibleText(text)) + "\n");
}

void LogFile::Done() {
    Active = false;
    (void)file_.Close();
}

}  // namespace tx
