#pragma once
// Whether an assignment's location may be emptied before its crawl stores
// files into it (an assignment without IFMOD starts from an empty folder).
//
// The folder is the location resolved to its absolute real path: ".",
// "..", repeated separators and symbolic links resolved, a folder that does
// not exist yet resolved through its nearest existing parent. It is never
// emptied when it is the root folder, the home folder or the current
// folder, when it holds (at any depth) the home folder, the current folder,
// the job file, the job log or the debug log, when it is a symbolic link
// (the crawl stores into the folder it leads to, which is not emptied), or
// when it cannot be resolved at all. The decision reads nothing but what it
// is given, the file system through the resolver, and whether the location
// itself is a link.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "job/JobFile.h"
#include "platform/FileSystem.h"

namespace tx {

// A file of the run that emptying a location must not reach.
struct ProtectedFile {
    std::string role;  // how the reason names it: "job file", "job log", "debug log"
    std::string path;  // as written (relative to the current folder); empty: none
};

struct ProtectedPaths {
    std::string home;           // the user's home folder; empty: none known
    std::string currentFolder;  // the process's current folder
    std::vector<ProtectedFile> files;
};

// Resolves a path to its absolute real form; nullopt when it cannot (see
// platform::RealPath, which the run uses).
using PathResolver = std::optional<std::string> (*)(std::string_view path);

// nullopt when the location may be emptied; otherwise the one line for the
// job log that says why not, for example
// "Location ./ is the current folder /home/u/jobs: not emptied".
[[nodiscard]] std::optional<std::string> WhyLocationMayNotBeEmptied(std::string_view location,
                                                                    const ProtectedPaths& keep,
                                                                    PathResolver resolve = platform::RealPath);

// The protected paths of this process: HOME (the password database's home
// when HOME is unset or empty), the current folder, the job file under the
// name it was opened with, and the logs the settings name.
ProtectedPaths ProtectedPathsOfThisRun(std::string_view jobFileName, const JobSettings& settings);

}  // namespace tx
