#include "app/JobFileReview.h"

#include "app/CommandLine.h"
#include "app/JobRunner.h"
#include "common/Strings.h"
#include "common/VisibleText.h"
#include "http/Url.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace tx {

JobSurroundings SurroundingsOf(std::string_view openedName) {
    JobSurroundings around;
    around.writeProblem = [](std::string_view path, bool folder) { return platform::WriteProblem(path, folder); };
    around.httpUrlParses = [](std::string_view url) {
        // The robot takes a URL without a scheme as http.
        std::string text(url);
        if (text.find("://") == std::string::npos) text = "http://" + text;
        return Url::Parse(text).has_value();
    };
    around.folderExists = [](std::string_view folder) { return platform::FolderExists(folder); };
    around.jobFileMode = platform::PermissionBits(openedName).value_or(0);
    around.jobFileName = platform::NativePath(openedName);
    return around;
}

JobFileResult ReviewJobFile(std::string_view jobFileName) {
    JobFileResult loaded = LoadJobFile(jobFileName);
    if (loaded.status != JobFileStatus::CannotOpen)
        AddProblems(loaded, CheckSurroundings(loaded, SurroundingsOf(loaded.openedName)));
    return loaded;
}

std::string ShownName(const JobFileResult& loaded, std::string_view given) {
    if (loaded.status == JobFileStatus::CannotOpen) return given.empty() ? "TOVALEX.INI" : std::string(given);
    return platform::NativePath(loaded.openedName);
}

std::string ProblemLine(std::string_view shownName, const JobFileProblem& problem) {
    std::string line(shownName);
    if (problem.line != 0) line += ":" + IntToText(problem.line);
    line += problem.fault ? ": error: " : ": warning: ";
    if (!problem.where.empty()) line += problem.where + ": ";
    // The job file's texts reach a terminal: never a raw control byte.
    return VisibleText(line + problem.text, true);
}

std::string JobFileError(const JobFileResult& loaded, std::string_view given) {
    const std::string shown = ShownName(loaded, given);
    if (loaded.status == JobFileStatus::CannotOpen) {
        std::string tried = shown;
        if (shown.find('.') == std::string::npos) tried += " (nor " + shown + ".INI)";
        return "unable to open INI file " + tried + ": " + loaded.openProblem;
    }
    if (loaded.status == JobFileStatus::Utf16)
        return "INI file " + shown + " is UTF-16 text: it must be saved as UTF-8 or ASCII";
    size_t faults = 0;
    const JobFileProblem* first = nullptr;
    for (const JobFileProblem& p : loaded.problems) {
        if (!p.fault) continue;
        if (!first) first = &p;
        ++faults;
    }
    std::string text = loaded.faultyLine > 0
                           ? "error encountered in INI file on line " + IntToText(loaded.faultyLine) + " of " + shown
                           : "error encountered in INI file " + shown;
    if (first) text += ": " + (first->where.empty() ? "" : first->where + ": ") + first->text;
    if (faults > 1) text += " (" + IntToText(static_cast<int64_t>(faults)) + " faults: tovalex --check " + shown + " lists them)";
    return text;
}

int CheckJobFile(std::string_view given, bool quiet) {
    JobFileResult loaded = ReviewJobFile(JobFileNameFrom(given));
    if (loaded.status == JobFileStatus::CannotOpen || loaded.status == JobFileStatus::Utf16) {
        platform::WriteStderr("tovalex: " + JobFileError(loaded, given) + "\n");
        return kExitJobFile;
    }
    const std::string shown = ShownName(loaded, given);
    size_t faults = 0, warnings = 0;
    std::string out;
    for (const JobFileProblem& p : loaded.problems) {
        out += ProblemLine(shown, p) + "\n";
        ++(p.fault ? faults : warnings);
    }
    if (faults + warnings == 0)
        out += shown + ": no problems found\n";
    else
        out += shown + ": " + IntToText(static_cast<int64_t>(faults)) + (faults == 1 ? " error, " : " errors, ") +
               IntToText(static_cast<int64_t>(warnings)) + (warnings == 1 ? " warning" : " warnings") +
               (faults > 0 ? ": the job does not run\n" : ": the job runs as written\n");
    if (!quiet) platform::WriteStdout(out);
    // Warnings alone leave a job that runs as written: `tovalex --check job.ini && deploy` goes on.
    return faults == 0 ? kExitDone : kExitJobFile;
}

}  // namespace tx
