#pragma once
// Questions about files a job will write, asked before it runs: can a file
// be made or appended to there, does a folder exist, who may read a file.
// Paths are taken as NativePath takes them (FileSystem.h); nothing is made,
// opened for writing or changed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "" when this process could append to the file at path, or make it and
// the folders missing on its way (folder false); or make files in the
// folder at path, making it and the folders missing on its way (folder
// true). Otherwise why not, in the system's words ("Permission denied",
// "Not a directory", "Read-only file system"), naming the entry that stands
// in the way when it is not the path itself.
std::string WriteProblem(std::string_view path, bool folder);

// True when the path names a folder ("" is the current folder).
bool FolderExists(std::string_view path);

// The file's permission bits as chmod writes them (0644); nullopt when it
// cannot be looked at.
std::optional<uint32_t> PermissionBits(std::string_view path);

}  // namespace platform
