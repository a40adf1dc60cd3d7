#pragma once
// What a user browses in a mirror the robot wrote.
#include <filesystem>
#include <string>
#include <vector>

namespace txtest {

// Every regular file below root, but those in the crawl's state folder
// (root/.tovalex), which no page links to.
std::vector<std::filesystem::path> BrowsedFiles(const std::string& root);

}  // namespace txtest
