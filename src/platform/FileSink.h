#pragma once
// The one way the robot writes a file: a sink begins at a target below a
// DestinationFolder, takes the bytes, takes the file's date, and then
// either commits (the new file takes the target's place in one rename) or
// aborts (the target stays as it was). A target therefore never holds a
// partial file, and nothing is ever written outside the folder.
//
// The bytes go to a temporary file in the target's own folder (so the
// rename stays on one file system), created exclusively under a fresh name
// of the one scheme ".tovalex-XXXXXX.part" (IsTemporaryFileName), and
// locked while the sink lives. The first sink begun in a folder (per
// DestinationFolder) removes the temporary files there whose lock is free:
// those that sinks of ended processes left, a killed run's among them. A
// live one of another run is never touched.
//
//   FileSink sink;
//   if (!sink.Begin(folder, "sub/page.html")) report(sink.Problem());
//   ok = sink.Write(bytes) && ...;
//   sink.SetLastWriteTime(t);             // after the last Write
//   FileError rc = ok ? sink.Commit() : (sink.Abort(), sink.Error());
//
// A sink is used by one thread at a time (a crawl hands a sink from the
// thread that received the body to the one that commits it); it is neither
// copied nor moved.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "platform/DestinationFolder.h"
#include "platform/FileSystem.h"
#include "platform/UniqueFd.h"

namespace platform {

// True for a name of the temporary files' scheme: ".tovalex-", one or more
// letters or digits, ".part" (compared without regard to case). A later run
// takes a file of such a name whose lock is free for a leftover and removes
// it: callers keep such names off their targets.
bool IsTemporaryFileName(std::string_view name);

class FileSink {
  public:
    FileSink() = default;
    ~FileSink();  // aborts a sink that was neither committed nor aborted
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Whether Begin makes the target's missing folders, or only begins where
    // they are there already (Error() is FolderMissing when one is missing).
    enum class Folders { MakeMissing, ExistingOnly };

    // Begins a file for the target name below folder: the target's folders
    // are made when missing, and the temporary file is created beside the
    // target. False when that fails: Problem() says why ("its folder
    // mirror/a cannot be made: Not a directory", "permission denied", ...)
    // and Error() gives the error; nothing is changed then but folders
    // that were made. A sink begun earlier is aborted first.
    [[nodiscard]] bool Begin(DestinationFolder& folder, std::string_view name, Folders folders = Folders::MakeMissing);
    // True from a successful Begin until Commit or Abort.
    bool Active() const { return file_.Valid(); }

    // Appends the bytes; false on a write error (a full disk: Error()).
    // Small pieces are gathered (up to kBufferBytes) and written together.
    [[nodiscard]] bool Write(std::string_view bytes);
    // Sets the file's last-write (and access) time; call it after the last
    // Write.
    [[nodiscard]] FileError SetLastWriteTime(const LocalTime& t);
    // Opens what was written so far for reading (from its start).
    [[nodiscard]] FileError ReadBack(File& file);

    // Puts the file in the target's place in one rename: at every moment
    // the target holds either its old or its new content. An entry there of
    // another case takes the content under its own spelling. A folder or a
    // read-only file in the target's place is never replaced (EISDIR,
    // EACCES), and the file is removed then. The sink has ended either way.
    [[nodiscard]] FileError Commit();
    // The same, to another name below the folder the sink began in (say, a
    // body received before its place was known): the name's folders are
    // made when missing. A target on another file system (a mount inside
    // the folder) gets a copy with the file's date. EINVAL for another
    // folder than the sink's own.
    [[nodiscard]] FileError CommitAs(DestinationFolder& folder, std::string_view name);
    // Removes the file; the target stays as it was.
    void Abort();

    FileError Error() const { return error_; }               // the last failure
    const std::string& Problem() const { return problem_; }  // Begin's failure in words
    // The target as messages name it (the folder's Shown() and the name).
    const std::string& ShownTarget() const { return shownTarget_; }

      // Writes what Write gathered; false on a write error (Error()).
    [[nodiscard]] bool Flush();

    static constexpr size_t kBufferBytes = 64 * 1024;

private:
    bool WriteOut(std::string_view bytes);
    void End(bool removeFile);
    // Renames the temporary file to name in the folder dirFd (replacing what
    // is there, as Commit says). The sink has ended, but for EXDEV
    // (another file system), when it is still active.
    FileError RenameInto(int dirFd, const std::string& name);

    DestinationFolder* began_ = nullptr;  // the folder of the last Begin
    UniqueFd folder_;  // the target's folder, open beneath the DestinationFolder
    UniqueFd file_;    // the temporary file, locked
    std::string temporaryName_, targetName_, shownTarget_, problem_;
    std::string pending_;  // written, not yet in the file
    FileError error_;
};

// Removes the temporary files of this process's sinks that have not ended,
// for a run that a stop signal ends: the sinks then fail to commit. Takes a
// lock: call it from a thread, never from inside a signal handler.
void RemoveLiveTemporaryFiles();

}  // namespace platform
