#pragma once
// Local files: wildcard matching, directories made and emptied, file
// times, sizes and attributes, text files opened with their folders
// created. Paths are Windows-style texts ("\"
// separators, "/" accepted, optional drive); results are booleans, numbers
// or the file system's errors (platform::FileError).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/DestinationFolder.h"
#include "platform/FileSink.h"
#include "platform/FileSystem.h"

namespace tx {

using platform::File;

// The system's one wildcard matcher. Names are compared part by part at
// their dots; matching is open at the end ("*.TXT" matches "a.txtx"); a
// pattern without a dot ignores the name's extension; "*" and "*." match
// every name; an empty pattern matches every name; "**x" never matches.
bool WildMatch(std::string_view pattern, std::string_view name, bool caseSensitive);

// True when the file can be opened for reading and writing (a read-only
// file or a directory counts as absent).
bool FileExists(std::string_view name);

// True when the directory exists or was made with all missing parents.
// An empty path is the current directory. The current directory is unchanged.
// When false, *failure (when given) says why: the error of the folder that
// could not be made (ENOTDIR when a file stands in its place).
bool ForceDirectory(std::string_view path, platform::FileError* failure = nullptr);

// Erases every file below the path and removes its subdirectories; the
// directory itself stays. Never touches an empty path or a root ("\", "/",
// "C:", "C:\"): there it does nothing. Links are removed, never followed.
void ClearDirectory(std::string_view path);

// Erases the file; a read-only file loses that bit and is erased again.
platform::FileError EraseFile(std::string_view name);
void SetFileAttr(std::string_view name, uint16_t attr);
uint32_t GetFileDate(std::string_view name);  // 0 when not openable read/write
bool SetFileDate(std::string_view name, uint32_t packed);  // false when not openable read/write
// Sets the date of a file this process has open for writing, on the open
// file (what is buffered is written first); false when flushing or setting
// failed (a failed flush is the file's WriteError).
bool SetFileDate(File& file, uint32_t packed);
// The same for a file begun in a sink (after its last write).
bool SetFileDate(platform::FileSink& sink, uint32_t packed);
// The date of the file name names below the folder; 0 when it is no file
// that could be written (missing, a folder, read-only).
uint32_t GetFileDate(const platform::DestinationFolder& folder, std::string_view name);
// A name with "*" or "?" gives its first match in the folder; one without
// them the entry NativePath names (its exact spelling before other cases).
int64_t GetFileSize(std::string_view name);   // ordinary files only; 0 when none
uint16_t GetFileAttr(std::string_view name);  // folders, hidden and system entries too; 0 when none

platform::FileError OpenTextRead(File& f, std::string_view name);
// Opens for appending, or creates the file (and its folders) when missing;
// every write then lands at the file's end, also while other processes
// append to it.
platform::FileError AppendTextCreating(File& f, std::string_view name);

}  // namespace tx
