#pragma once
// A temporary directory for one test, removed with everything in it.
#include <string>
#include <string_view>

namespace txtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }           // native, no final "/"
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Writes (or replaces) a file below the directory, making its folders.
    void Write(std::string_view relName, std::string_view content) const;
    std::string Read(std::string_view relName) const;  // "" when missing
    bool Exists(std::string_view relName) const;

private:
    std::string path_;
};

// Runs the body with the process's current directory set to dir; restores it.
class CurrentDirScope {
public:
    explicit CurrentDirScope(const std::string& dir);
    ~CurrentDirScope();

private:
    std::string saved_;
};

std::string ReadFile(const std::string& nativePath);
void WriteFile(const std::string& nativePath, std::string_view content);

}  // namespace txtest
