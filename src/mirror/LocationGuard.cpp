#include "mirror/LocationGuard.h"

#include <cstdlib>

#include "common/Strings.h"
#include "platform/Process.h"

namespace tx {
namespace {

enum class Relation {
    Apart,  // neither lies in the other
    Same,   // one and the same path
    Holds,  // the folder holds the other path at some depth
};

// Both paths absolute and resolved, without a final "/" (but the root "/").
Relation RelationOf(const std::string& folder, const std::string& other) {
    if (folder == other) return Relation::Same;
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    return StartsWith(other, prefix) ? Relation::Holds : Relation::Apart;
}

// The location as the user reads it: "/" for every separator.
std::string Shown(std::string_view location) {
    std::string shown(location);
    ReplaceChars(shown, "\\", '/');
    return shown;
}

}  // namespace

std::optional<std::string> WhyLocationMayNotBeEmptied(std::string_view location, const ProtectedPaths& keep,
                                                      PathResolver resolve) {
    const std::string start = location.empty() ? "Location (empty)" : "Location " + Shown(location);
    const std::string end = ": not emptied";
    std::optional<std::string> folder = resolve(location);
    if (!folder) return start + " cannot be resolved to a folder" + end;
    if (*folder == "/") return start + " is the root folder" + end;

    struct Kept {
        std::string role;
        std::string path;
        std::optional<std::string> resolved;
    };
    // The current folder first: a location that is both it and the home
    // folder (a run from the home folder) was most likely written as ".".
    std::vector<Kept> kept;
    if (!keep.currentFolder.empty()) kept.push_back({"current folder", keep.currentFolder, {}});
    if (!keep.home.empty()) kept.push_back({"home folder", keep.home, {}});
    for (const ProtectedFile& f : keep.files)
        if (!f.path.empty()) kept.push_back({f.role, f.path, {}});

    // What the folder is says more than what it holds.
    for (Kept& k : kept) {
        k.resolved = resolve(k.path);
        if (k.resolved && RelationOf(*folder, *k.resolved) == Relation::Same)
            return start + " is the " + k.role + " " + *k.resolved + end;
    }
    for (const Kept& k : kept) {
        // A protected path that cannot be resolved cannot be told apart from
        // the folder: keep the folder.
        if (!k.resolved) return start + " may hold the " + k.role + " " + Shown(k.path) + end;
        if (RelationOf(*folder, *k.resolved) == Relation::Holds)
            return start + " holds the " + k.role + " " + *k.resolved + end;
    }
    // A location named by a link is used as the folder it leads to, but that
    // folder was never named as the mirror's own.
    std::string named(location);
    while (named.size() > 1 && (named.back() == '/' || named.back() == '\\')) named.pop_back();
    if (std::optional<platform::DirEntry> entry = platform::FindEntry(named); entry && entry->isLink)
        return start + " is a symbolic link to " + *folder + end;
    return std::nullopt;
}

ProtectedPaths ProtectedPathsOfThisRun(std::string_view jobFileName, const JobSettings& settings) {
    ProtectedPaths keep;
    const char* home = std::getenv("HOME");
    keep.home = home && *home ? home : platform::HomeDirectory();
    keep.currentFolder = platform::CurrentDir();
    keep.files = {{"job file", std::string(jobFileName)}, {"job log", settings.Log}, {"debug log", settings.DebugLog}};
    return keep;
}

}  // namespace tx
