/*
 * Checks a loaded job file against the machine it will run on and collects warnings and faults,
 * each tied to a line. CheckSurroundings hands each section, in file order, to one Checker: [HTTP]
 * and [FTP] sections to their own checks, any other to Main, with the last [MAIN] named so that
 * earlier ones are only reported as replaced. The Checker never looks at the file system itself:
 * whether a URL parses, whether a path can be written, whether a folder exists, and the job file's
 * mode and name all come from JobSurroundings. Problems pile up in the Checker, and Take sorts
 * them by line, keeping the order of those on the same line.
 */
#include "job/JobCheck.h"

#include <algorithm>
#include <optional>

#include "common/Strings.h"
#include "job/TransferLine.h"
#include "job/UrlMistake.h"

namespace tx {
namespace {

// Only the first line of a key counts here, however many the section holds; nullptr when the key
// is absent. The pointer points into section, so it is good only as long as section is.
const IniEntry* FirstEntry(const JobFileSection& section, std::string_view key) {
    for (const IniEntry& entry : section.body.entries)
        if (entry.key == key) return &entry;
    return nullptr;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Four octal digits, bits 9 to 11 down to 0 to 2; mode 0644 (420) gives 0, 6, 4, 4, that is
// "0644". Bits above 11 are not shown.
std::string Octal(uint32_t mode) {
    std::string digits;
    for (int shift = 9; shift >= 0; shift -= 3) digits += static_cast<char>('0' + ((mode >> shift) & 7));
    return digits;
}

// The folder part of a path written with "/": up to its last "/" ("" for none).
std::string FolderOf(std::string_view path, char separator) {
    size_t last = path.rfind(separator);
    // The separator stays on the folder: "in/a.txt" with '/' gives "in/".
    return last == std::string_view::npos ? std::string() : std::string(path.substr(0, last + 1));
}

std::string WithSeparator(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

// A local folder as a shell command names it: "/" separators, no drive, no
// final separator ("\srv\in\" is /srv/in); quoted when it holds other
// characters; "" for the current folder.
std::string ShellFolder(std::string_view folder) {
    // Backslashes become slashes first, so "C:\srv\in\" is "C:/srv/in/" before the drive check.
    std::string path = WithSeparator(std::string(folder), '\\', '/');
    // A letter and ":" are taken as a drive and dropped: "C:/srv/in/" leaves "/srv/in/", and the
    // loop below trims it to "/srv/in". A lone "/" stays.
    const bool drive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (drive) path.erase(0, 2);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // One character outside the plain set quotes the whole path in single quotes. A path that
    // itself holds "'" cannot be quoted that way and gives "", which keeps the mkdir hint out of
    // the warning.
    for (char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '.' || c == '_' || c == '-';
        if (plain) continue;
        if (path.find('\'') != std::string::npos) return {};
        return "'" + path + "'";
    }
    return path;
}

// Holds the surroundings by reference, so it must not outlive them. Take moves the problems out,
// so it is called once, after all sections.
class Checker {
public:
    Checker(const JobSurroundings& around) : around_(around) {}

    void Http(const JobFileSection& s) {
        const IniEntry* url = FirstEntry(s, "URL");
        // An empty URL counts as missing. Without the key, the section's header line carries the
        // warning.
        if (!url || url->wholeValue.empty()) {
            Warn(url ? url->line : s.header.line, "[HTTP] URL", "no URL: the assignment fetches nothing");
        } else if (std::string mistake = HttpUrlMistake(url->wholeValue); !mistake.empty()) {
            // Read as a host named "htp" or "http", or not at all: it fails every night.
            Fault(url->line, "[HTTP] URL", mistake);
        } else if (!around_.httpUrlParses(url->wholeValue)) {
            // The value is passed through UrlShown and cut to 80 characters before it is quoted in
            // the message.
            Fault(url->line, "[HTTP] URL",
                  Quoted(CutTo(UrlShown(url->wholeValue), 80)) +
                      " is not a URL the robot can fetch: http://HOST[:PORT]/PATH is expected (a port of 1 to 65535, "
                      "no user name, no blank in the host)");
        }
        // A missing or empty LOCATION is only a warning. A given one goes to writeProblem as a
        // folder (true).
        const IniEntry* location = FirstEntry(s, "LOCATION");
        if (!location || location->wholeValue.empty())
            Warn(location ? location->line : s.header.line, "[HTTP] LOCATION",
                 "no LOCATION: the files land in the folder the robot is started in");
        else
            Writable(*location, "[HTTP] LOCATION", location->wholeValue, true);
        // Only the first EXCLUDE line is looked at, through its cut value. An empty pattern shows
        // as ";" at either end or ";;" inside.
        const IniEntry* exclude = FirstEntry(s, "EXCLUDE");
        if (exclude && !exclude->value.empty() &&
            (exclude->value.front() == ';' || exclude->value.back() == ';' || Contains(exclude->value, ";;")))
            Warn(exclude->line, "[HTTP] EXCLUDE", "an empty pattern (\";\" at an end, or \";;\"): it is ignored");
    }

    void Ftp(const JobFileSection& s) {
        const IniEntry* url = FirstEntry(s, "URL");
        if (!url || url->wholeValue.empty())
            Warn(url ? url->line : s.header.line, "[FTP] URL", "no URL: the assignment has no server to log in to");
        else if (std::string mistake = FtpHostMistake(url->wholeValue); !mistake.empty())
            Fault(url->line, "[FTP] URL", mistake);  // no server has such a name
        const IniEntry* password = FirstEntry(s, "PASSWORD");
        // 044 are the group-read and other-read bits. passwordTold_ lets the warning come once per
        // check, at the first [FTP] with a non-empty password, however many sections hold one.
        if (password && !password->value.empty() && (around_.jobFileMode & 044) != 0 && !passwordTold_) {
            passwordTold_ = true;
            Warn(password->line, "[FTP] PASSWORD",
                 "other users may read this job file and its password (mode " + Octal(around_.jobFileMode) +
                     "): chmod 600 " + around_.jobFileName);
        }
        // Each TRANSFER line is parsed with the size limit the line before it left, so a limit
        // carries on to the lines below it. The first line that does not parse ends the list, and
        // the lines after it are not checked.
        int64_t maxSizeKb = 0;
        for (const IniEntry& entry : s.body.entries) {
            if (entry.key != "TRANSFER") continue;
            std::optional<TransferLine> line = ParseTransferLine(CutTo(entry.value, kShortMax), maxSizeKb);
            if (!line) break;  // the list ends here
            maxSizeKb = line->maxSizeKb;
            Transfer(entry, *line);
        }
    }

    void Main(const JobFileSection& s, const JobFileSection* replacedBy) {
        // replacedBy is the last [MAIN] when s is an earlier one. Such a section gets only the
        // replaced warning, and none of its keys are checked.
        if (replacedBy) {
            Warn(s.header.line, "[MAIN]",
                 "replaced as a whole by the [MAIN] of line " + IntToText(replacedBy->header.line));
            return;
        }
        // Log files are checked as files (false), through the cut value, not the whole one.
        for (std::string_view key : {"LOG", "DEBUG_LOG", "REPORT"}) {
            const IniEntry* log = FirstEntry(s, key);
            if (log && !log->value.empty()) Writable(*log, "[MAIN] " + std::string(key), log->value, false);
        }
        const IniEntry* proxy = FirstEntry(s, "PROXY");
        if (proxy && !proxy->value.empty()) {
            // The port is taken after the last ":", so the host part may itself hold colons. A
            // colon at 0 leaves no host.
            size_t colon = proxy->value.rfind(':');
            int32_t port = 0;
            // The find_first_not_of test lets nothing but digits follow the colon, whatever
            // ParseInt accepts. "proxy:3128" passes; ":3128" fails on the colon, and "proxy:"
            // fails on the port.
            if (colon == std::string::npos || colon == 0 || !ParseInt(proxy->value.substr(colon + 1), port) ||
                port < 1 || port > 65535 || proxy->value.find_first_not_of("0123456789", colon + 1) != std::string::npos)
                Fault(proxy->line, "[MAIN] PROXY",
                      Quoted(proxy->value) +
                          ": host:port with a port of 1 to 65535 is expected (proxy.example.com:3128)");
        }
    }

    // The stable sort keeps problems of one line in the order they were found.
    std::vector<JobFileProblem> Take() {
        std::stable_sort(problems_.begin(), problems_.end(),
                         [](const JobFileProblem& a, const JobFileProblem& b) { return a.line < b.line; });
        return std::move(problems_);
    }

private:
    // The last field tells a fault (true) from a warning (false).
    void Warn(uint32_t line, std::string where, std::string text) {
        problems_.push_back(JobFileProblem{line, std::move(where), std::move(text), false});
    }
    void Fault(uint32_t line, std::string where, std::string text) {
        problems_.push_back(JobFileProblem{line, std::move(where), std::move(text), true});
    }

    // writeProblem gives "" when path can be written, else the reason. folder tells it whether
    // path names a folder or a file.
    void Writable(const IniEntry& entry, std::string where, const std::string& path, bool folder) {
        std::string problem = around_.writeProblem(path, folder);
        if (!problem.empty()) Warn(entry.line, std::move(where), Quoted(path) + " cannot be written: " + problem);
    }

    // The empty-pattern warning comes at most once per line. A line that already carries faults
    // gets no folder or direction checks.
    void Transfer(const IniEntry& entry, const TransferLine& line) {
        const std::string where = "[FTP] TRANSFER";
        for (const std::string& pattern : line.excludes) {
            if (!pattern.empty()) continue;
            Warn(entry.line, where,
                 "EXCLUDE= holds an empty pattern (\";\" at an end, or \";;\"): it is ignored");
            break;
        }
        if (!line.faults.empty()) return;
        DownloadFolder(entry, line);
        if (!line.ambiguous) return;
        if (line.direction == TransferDirection::Upload) {
            // With TREE the source is the folder itself.
            std::string folder = line.flags.tree ? line.source : FolderOf(line.source, '/');
            // The suggested download keeps the source and turns the destination's "/" into "\".
            // For example, "data/a.txt,/pub/" suggests "data/a.txt,\pub\".
            std::string download = line.source + "," + WithSeparator(line.destination, '/', '\\');
            // When the local folder is missing, the upload reading cannot work, so it is a fault.
            // An existing folder leaves only a warning that the line may mean the other direction.
            if (!around_.folderExists(folder)) {
                Fault(entry.line, where,
                      "reads as an upload (the destination holds \"/\"), but the local folder " + Quoted(folder) +
                          " does not exist; a local folder is written with \"\\\": for a download, " + download);
            } else {
                Warn(entry.line, where,
                     "reads as an upload of the local " + Quoted(line.source) +
                         " (the destination holds \"/\"); a download is written with \"\\\" on the local side: " +
                         download);
            }
        } else if (line.direction == TransferDirection::Download) {
            Warn(entry.line, where,
                 "reads as a download of the server's " + Quoted(line.source) +
                     " (the destination holds \"\\\"); an upload is written with \"/\" on the server's side: " +
                     line.source + "," + WithSeparator(line.destination, '\\', '/'));
        }
    }

    // The local folder a download (or the download half of a SYNCH) writes
    // into. The robot makes the subfolders of a tree, never this folder
    // itself: while it is missing every file the line downloads fails. A
    // warning, not a fault: it may be there by the time the line runs (a
    // mount, a line or assignment before it that makes it), and a missing
    // folder keeps only this line from working, not the job.
    void DownloadFolder(const IniEntry& entry, const TransferLine& line) {
        std::string folder;
        if (line.direction == TransferDirection::Download) {
            // A download's destination is the local folder as written.
            folder = line.destination;
        } else if (line.direction == TransferDirection::Synchronise) {
            // The local side is a folder when it ends with "\" or is one.
            if (!line.source.empty() && line.source.back() != '\\' && around_.folderExists(line.source)) return;
            // Otherwise the source names a file or a folder written with "\": "c:\in\a.txt" gives
            // "c:\in\", and "c:\in\" stays as it is.
            folder = line.source.back() == '\\' ? line.source : FolderOf(line.source, '\\');
        } else {
            return;
        }
        const std::string where = "[FTP] TRANSFER";
        // An existing folder is then checked for writing. A missing one is warned about, with a
        // mkdir hint when ShellFolder gives a path.
        if (around_.folderExists(folder)) {
            Writable(entry, where, folder, true);
            return;
        }
        // make is "" for the current folder or for a path holding "'"; the hint is then left out.
        std::string make = ShellFolder(folder);
        Warn(entry.line, where,
             "the local folder " + Quoted(folder) +
                 " does not exist, and a download does not make it: every file of this line fails until it is "
                 "made" + (make.empty() ? std::string() : " (mkdir -p " + make + ")"));
    }

    const JobSurroundings& around_;
    bool passwordTold_ = false;
    std::vector<JobFileProblem> problems_;
};

}  // namespace

std::vector<JobFileProblem> CheckSurroundings(const JobFileResult& loaded, const JobSurroundings& around) {
    Checker checker(around);
    // There are two passes: the first finds the last [MAIN], and the second checks every section
    // in file order against it.
    const JobFileSection* lastMain = nullptr;
    for (const JobFileSection& s : loaded.sections)
        if (s.header.name == "MAIN") lastMain = &s;
    // Any section that is neither HTTP nor FTP goes to Main. Each earlier [MAIN] gets the last one
    // as replacedBy; the last gets nullptr.
    for (const JobFileSection& s : loaded.sections) {
        if (s.header.name == "HTTP")
            checker.Http(s);
        else if (s.header.name == "FTP")
            checker.Ftp(s);
        else
            checker.Main(s, &s == lastMain ? nullptr : lastMain);
    }
    return checker.Take();
}

}  // namespace tx
