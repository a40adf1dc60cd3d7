#pragma once
// What a job file's surroundings say about it, before anything runs:
// folders and logs that cannot be written, URLs that can never be fetched,
// TRANSFER lines whose direction may not be the one that was meant, a
// password that other users can read. The surroundings come in as questions,
// so the checks are decided from the texts and the answers alone.
//
// Warnings, each at the line of its key:
// - [HTTP] without URL; without LOCATION (the mirror lands in the folder the
//   robot starts in); a LOCATION that cannot be written; an EXCLUDE with an
//   empty pattern (it is ignored);
// - [FTP] without URL; an EXCLUDE= with an empty pattern (it is ignored);
// - an upload or download written with the destination's separator on both
//   sides ("/pub/*.zip,/srv/in/" reads as an upload);
// - a download (or SYNCH) whose local folder does not exist (the robot does
//   not make it, so its files fail until someone does) or cannot be written;
// - a PASSWORD in a job file that other users may read;
// - [MAIN] LOG, DEBUG_LOG or REPORT that cannot be written, a [MAIN] that a later
//   one replaces.
// Faults, which keep the job from running, for what can never work as
// written:
// - an [HTTP] URL whose scheme is misspelt or malformed ("htp:/host/x",
//   "http//host/x": taken as a host named "htp" or "http"), or that the
//   robot cannot fetch at all (gopher://, a port of 70000);
// - an [FTP] URL that is more than a host name or address (ftp://, a path,
//   a port);
// - a PROXY that is not host:port;
// - an upload written with "/" on both sides whose local source folder does
//   not exist, the classic download written with "/" on the local side.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "job/JobFile.h"
#include "job/JobFileProblem.h"

namespace tx {

struct JobSurroundings {
    // "" when the file at path can be appended to or made (folder false), or
    // files can be made in the folder at path (folder true), with the
    // folders that are missing made on the way; else why not, in plain words.
    std::function<std::string(std::string_view path, bool folder)> writeProblem;
    // True when the text is an http:// or https:// URL the robot can fetch.
    std::function<bool(std::string_view url)> httpUrlParses;
    // True when the local folder exists ("" is the current folder).
    std::function<bool(std::string_view folder)> folderExists;
    // The job file's permission bits (as chmod shows them: 0644); 0 when unknown.
    uint32_t jobFileMode = 0;
    std::string jobFileName;  // as messages name it
};

// The problems of the loaded file's known sections (also when the text has
// faults), in line order.
std::vector<JobFileProblem> CheckSurroundings(const JobFileResult& loaded, const JobSurroundings& around);

}  // namespace tx
