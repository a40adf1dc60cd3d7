#pragma once
// The job file as the program takes it before anything runs: read whole
// (job/JobFile.h) and checked against its surroundings (job/JobCheck.h:
// folders that cannot be written, URLs that do not parse, ...), every
// problem with its line and key. A fault keeps the job from running; the
// warnings are told on standard error before the job runs as written.
// `tovalex --check` tells them all and runs nothing.
#include <string>
#include <string_view>

#include "job/JobCheck.h"
#include "job/JobFile.h"

namespace tx {

// The surroundings as this machine answers them, for the job file opened
// under openedName.
JobSurroundings SurroundingsOf(std::string_view openedName);

// Loads the job file (the name as the runner takes it: upper-cased, ".INI"
// tried) and adds the problems of its surroundings. A fault among them makes
// the result FaultyLine as a faulty line would (the first fault in line
// order is faultyLine, and the job is empty).
JobFileResult ReviewJobFile(std::string_view jobFileName);

// The name messages give the job file: the file as it is spelled on disk
// when it was opened, else the name as the user gave it.
std::string ShownName(const JobFileResult& loaded, std::string_view given);

// "job.ini:4: error: [HTTP] LOCATON: unknown key (did you mean LOCATION?)";
// "job.ini: error: ..." for a problem of the whole file.
std::string ProblemLine(std::string_view shownName, const JobFileProblem& problem);

// The error box's text for a job file that does not run: "unable to open
// INI file NAME: REASON", or "error encountered in INI file on line N of
// NAME: KEY: REASON", pointing at --check when there is more than one fault.
std::string JobFileError(const JobFileResult& loaded, std::string_view given);

// tovalex --check: every problem as a ProblemLine on standard output
// (nothing when quiet) and a last line that counts them; a file that cannot
// be opened is told on standard error. The exit status: 0 when the job would
// run (no problem, or warnings alone), 2 for any fault.
int CheckJobFile(std::string_view given, bool quiet);

}  // namespace tx
