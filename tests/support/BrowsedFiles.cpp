/*
 * Lists the regular files below a mirror's root that a browsing user would see.
 */
#include "support/BrowsedFiles.h"

namespace fs = std::filesystem;

namespace txtest {

std::vector<fs::path> BrowsedFiles(const std::string& root) {
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // Only the top-level .tovalex is skipped, with all its contents; a folder of that name
        // deeper down is walked.
        if (it.depth() == 0 && it->path().filename() == ".tovalex") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files.push_back(it->path());
    }
    return files;
}

}  // namespace txtest
