#include "common/LogFile.h"

#include "common/DosTime.h"
#include "common/FileHelpers.h"
#include "common/Strings.h"

namespace tx {

std::string LogTimestamp() {
    uint32_t now = NowPacked();
    return FormatPackedDate(now, "%dd%-%mm%-%yy%") + " " + FormatPackedTime(now, "%hh%:%mm%:%ss%");
}

bool LogFile::Append(std::string_view lines) {
    File f;
    if (AppendTextCreating(f, name_) != 0) return false;
    bool ok = f.Write(lines);
    return f.Close() == 0 && ok;
}

bool LogFile::Open(std::string_view fileName, std::string_view header) {
    name_ = CutTo(fileName);
    std::string stamp = LogTimestamp();
    Active = Append("\n" + stamp + "  " + std::string(header) + "\n" + stamp + "  " + Replicate('-', 60) + "\n");
    return Active;
}

void LogFile::WriteLine(std::string_view text) {
    if (!Active) return;
    (void)Append(LogTimestamp() + "  " + CutTo(text) + "\n");
}

}  // namespace tx
