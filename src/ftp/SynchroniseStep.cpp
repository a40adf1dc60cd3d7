/*
 * Turns one SYNCH line into one or two transfer steps, chosen by which sides are directories.
 * WithFinal gives a directory its side's final separator, and DirectoryPart cuts a file path back
 * to its folder.
 */
#include "ftp/SynchroniseStep.h"

namespace tx {

namespace {

std::string WithFinal(std::string_view path, char separator) {
    std::string text(path);
    // Locally a final "/" counts as already ending the path, so "C:\data/" gets no second
    // separator. An empty path stays empty and means the current directory.
    bool ends = !text.empty() && (text.back() == separator || (separator == '\\' && text.back() == '/'));
    if (!text.empty() && !ends) text += separator;
    return text;
}

std::string DirectoryPart(std::string_view path, std::string_view separators) {
    // "dir/sub/a.txt" gives "dir/sub/"; "a.txt", with no separator, gives "".
    std::size_t cut = path.find_last_of(separators);
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

}  // namespace

std::vector<SynchroniseStep> PlanSynchronise(std::string_view local, std::string_view remote, bool localIsDirectory,
                                             bool remoteIsDirectory, bool tree) {
    if (localIsDirectory && remoteIsDirectory) {
        std::string localDir = WithFinal(local, '\\');
        std::string remoteDir = WithFinal(remote, '/');
        // A tree upload takes the directory itself, and walks it whole.
        return {{true, tree ? localDir : localDir + "*.*", remoteDir, tree},
                {false, remoteDir + "*.*", localDir, tree}};
    }
    if (!localIsDirectory && !remoteIsDirectory)
        return {{true, std::string(local), DirectoryPart(remote, "/"), false},
                {false, std::string(remote), DirectoryPart(local, "\\/"), false}};
    if (!localIsDirectory) return {{true, std::string(local), WithFinal(remote, '/'), false}};
    return {{false, std::string(remote), WithFinal(local, '\\'), false}};
}

}  // namespace tx
