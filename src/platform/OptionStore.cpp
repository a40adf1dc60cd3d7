/*
 * Reads and writes boolean options in a text store of "[key]" headers and "name=value" lines. Each
 * call loads the whole file into lines and finds the header and the value line below it; a write
 * saves all lines through a temporary file renamed over the store. Names match without regard to
 * ASCII case, ignoring surrounding spaces, tabs and carriage returns. A missing store reads as an
 * empty one.
 */
#include "platform/OptionStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Process.h"

namespace platform {
namespace {

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

std::string TrimSpaces(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// 0: read (lines filled); 2: no store yet; -1: unreadable.
int LoadLines(const std::string& store, std::vector<std::string>& lines) {
    int fd = open(store.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing store (2) is told apart from an unreadable one; OpenKey takes it as empty.
    if (fd < 0) return errno == ENOENT ? 2 : -1;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    if (n < 0) return -1;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // A last line without a newline is kept, and a trailing newline adds no empty line:
        // "a\n\nb\n" gives "a", "", "b".
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return 0;
}

bool MakeParents(const std::string& path) {
    // Starting at 1 skips an absolute path's leading '/'. "/h/u/x/registry" makes "/h", "/h/u" and
    // "/h/u/x", never the file's own name.
    for (size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1)) {
        std::string dir = path.substr(0, p);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Writes a temporary file beside the store, flushes it and renames it over.
bool SaveLines(const std::string& store, const std::vector<std::string>& lines) {
    if (!MakeParents(store)) return false;
    // The process id keeps the temporary files of two processes that save at once apart.
    std::string tmp = store + ".tmp" + std::to_string(getpid());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // fsync and close run even after a failed write, because ok is tested after each call. The
    // bytes reach the disk before the rename, and on failure the store is left as it was.
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), store.c_str()) == 0) return true;
    unlink(tmp.c_str());
    return false;
}

bool IsSection(const std::string& line, std::string* name) {
    std::string t = TrimSpaces(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    // "[ General ]" gives "general".
    if (name) *name = Lower(TrimSpaces(t.substr(1, t.size() - 2)));
    return true;
}

// Index of the key's section header, or -1.
int FindKey(const std::vector<std::string>& lines, std::string_view key) {
    std::string want = Lower(key), name;
    for (size_t i = 0; i < lines.size(); ++i)
        if (IsSection(lines[i], &name) && name == want) return static_cast<int>(i);
    return -1;
}

// Index of the value's line inside the section starting at header, or -1.
int FindValue(const std::vector<std::string>& lines, int header, std::string_view value, std::string* text) {
    std::string want = Lower(value);
    // The scan stops at the next header, so only the key's own section is searched; lines without
    // '=' are skipped, and the first match wins.
    for (size_t i = static_cast<size_t>(header) + 1; i < lines.size() && !IsSection(lines[i], nullptr); ++i) {
        size_t eq = lines[i].find('=');
        if (eq == std::string::npos) continue;
        if (Lower(TrimSpaces(lines[i].substr(0, eq))) != want) continue;
        if (text) *text = TrimSpaces(lines[i].substr(eq + 1));
        return static_cast<int>(i);
    }
    return -1;
}

// Loads the store and finds (or, with create, adds) the key. -1 when it cannot be opened.
int OpenKey(const std::string& store, std::string_view key, bool create, std::vector<std::string>& lines) {
    int rc = LoadLines(store, lines);
    if (rc < 0) return -1;
    int header = FindKey(lines, key);
    if (header >= 0) return header;
    if (!create) return -1;
    lines.push_back("[" + std::string(key) + "]");
    // The header is saved at once, so a read with create changes the store even when the value is
    // missing.
    if (!SaveLines(store, lines)) return -1;
    return static_cast<int>(lines.size()) - 1;
}

}  // namespace

std::string OptionStorePathFrom(std::string_view xdgConfigHome, std::string_view home,
                                std::string_view passwordHome) {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/') return std::string(xdgConfigHome) + "/tovalex/registry";
    std::string_view base = home.empty() ? passwordHome : home;
    return std::string(base) + "/.config/tovalex/registry";
}

std::string DefaultOptionStorePath() {
    std::string home = EnvironmentValue("HOME");
    // HomeDirectory is asked only when HOME gives an empty value.
    return OptionStorePathFrom(EnvironmentValue("XDG_CONFIG_HOME"), home,
                               home.empty() ? HomeDirectory() : std::string());
}

int ReadOptionBool(const std::string& store, std::string_view key, std::string_view value, bool create,
                     bool& out) {
    std::vector<std::string> lines;
    int header = OpenKey(store, key, create, lines);
    if (header < 0) return -1;
    std::string text;
    if (FindValue(lines, header, value, &text) < 0) return 1;
    char* end = nullptr;
    errno = 0;
    // Base 0 takes decimal, "0x" hex and leading-0 octal: "0x10" is true and "0x0" is false, while
    // "yes", "1 x" or an out-of-range number read as missing.
    long long v = std::strtoll(text.c_str(), &end, 0);
    // Without the empty check, "" would pass and read as false, since strtoll stops at once on
    // '\0'.
    if (text.empty() || *end != '\0' || errno != 0) return 1;  // not a number: as if missing
    out = v != 0;
    return 0;
}

int WriteOptionBool(const std::string& store, std::string_view key, std::string_view value, bool create,
                      bool in) {
    std::vector<std::string> lines;
    int header = OpenKey(store, key, create, lines);
    if (header < 0) return -1;
    std::string line = std::string(value) + "=" + (in ? "1" : "0");
    int at = FindValue(lines, header, value, nullptr);
    // An existing line is replaced where it stands; a new one goes right after the header, before
    // the section's other values.
    if (at >= 0) lines[static_cast<size_t>(at)] = line;
    else lines.insert(lines.begin() + header + 1, line);
    return SaveLines(store, lines) ? 0 : -1;
}

}  // namespace platform
