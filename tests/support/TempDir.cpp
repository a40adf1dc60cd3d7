/*
 * Makes a uniquely named folder under the system's temporary directory and removes it with all its
 * contents. Helpers read and write whole files in binary mode below it.
 */
#include "support/TempDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace txtest {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tovalex-test-XXXXXX").string();
    char* made = mkdtemp(tmpl.data());
    // When mkdtemp fails, the path is the unfilled template.
    path_ = made ? made : tmpl;
}

TempDir::~TempDir() {
    // Errors go into ec, so the destructor never throws; a folder that cannot be listed is still
    // handed to remove_all.
    std::error_code ec;
    // Read-only entries would not stop removal as root, but give write back anyway.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void TempDir::Write(std::string_view relName, std::string_view content) const {
    WriteFile(*this / relName, content);
}

std::string TempDir::Read(std::string_view relName) const { return ReadFile(*this / relName); }

bool TempDir::Exists(std::string_view relName) const { return fs::exists(*this / relName); }

CurrentDirScope::CurrentDirScope(const std::string& dir) : saved_(fs::current_path().string()) {
    // Throws when dir cannot be entered; the destructor's restore ignores errors.
    fs::current_path(dir);
}
CurrentDirScope::~CurrentDirScope() {
    std::error_code ec;
    fs::current_path(saved_, ec);
}

std::string ReadFile(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& nativePath, std::string_view content) {
    // Makes the parent folders first, so a nested name such as "a/b/c.txt" works.
    fs::create_directories(fs::path(nativePath).parent_path());
    std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace txtest
