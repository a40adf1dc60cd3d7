// The job-file reader with its TRANSFER lines and the checks of a job's
// surroundings: any bytes load or are refused, nothing loaded holds a NUL,
// and the problems found are in line order (faults first within a line),
// the first fault the one the result names; a file that loaded carries out
// every TRANSFER line it holds. The surroundings are answered from the
// texts alone (no file is looked at), so every answer is tried.
//
// Every line of the input is also read as a TRANSFER value of its own: the
// fields are cut at commas, every option word sets its flag, a line that
// cannot be carried out says why.
#include <algorithm>

#include "FuzzInput.h"
#include "common/Strings.h"
#include "http/Url.h"
#include "job/JobCheck.h"
#include "job/JobFile.h"
#include "job/TransferLine.h"

using namespace tx;

namespace {

void CheckText(std::string_view text) { FUZZ_CHECK(text.find('\0') == std::string_view::npos); }

// The TRANSFER lines of an assignment that loaded: none has a fault.
void CheckTransfers(const FtpAssignment& assignment) {
    int64_t maxSize = 0;
    for (const std::string& value : assignment.Transfer) {
        if (value.empty()) break;
        CheckText(value);
        std::optional<TransferLine> line = ParseTransferLine(value, maxSize);
        FUZZ_CHECK(line.has_value() && line->faults.empty());  // only an empty value ends the list
        maxSize = line->maxSizeKb;
    }
}

// In line order, faults first within a line; a result with a fault is
// FaultyLine at the first fault's line, with an empty job.
void CheckProblems(const JobFileResult& result) {
    for (size_t i = 1; i < result.problems.size(); ++i) {
        const JobFileProblem &before = result.problems[i - 1], &after = result.problems[i];
        FUZZ_CHECK(before.line < after.line || (before.line == after.line && (before.fault || !after.fault)));
    }
    for (const JobFileProblem& p : result.problems) FUZZ_CHECK(!p.text.empty());
    if (result.status == JobFileStatus::Utf16) return;
    auto fault = std::find_if(result.problems.begin(), result.problems.end(), [](auto& p) { return p.fault; });
    FUZZ_CHECK((fault != result.problems.end()) == (result.status == JobFileStatus::FaultyLine));
    if (fault == result.problems.end()) return;
    FUZZ_CHECK(result.faultyLine == static_cast<int>(fault->line));
    FUZZ_CHECK(result.job.http.empty() && result.job.ftp.empty());
}

// Answers that depend on the texts only, so that inputs reach both.
JobSurroundings SurroundingsOfText(size_t size) {
    JobSurroundings around;
    around.writeProblem = [](std::string_view path, bool folder) {
        return (path.size() + folder) % 2 == 0 ? std::string() : std::string("Permission denied");
    };
    around.httpUrlParses = [](std::string_view url) { return Url::ParseAsTyped(url).has_value(); };
    around.folderExists = [](std::string_view folder) { return folder.size() % 3 != 0; };
    around.jobFileMode = size % 2 == 0 ? 0600 : 0644;
    around.jobFileName = "job.ini";
    return around;
}

// One TRANSFER value read on its own.
int64_t CheckTransferLine(std::string_view value, int64_t maxSize) {
    std::optional<TransferLine> line = ParseTransferLine(value, maxSize);
    FUZZ_CHECK(line.has_value() == !value.empty());
    if (!line) return maxSize;
    std::vector<std::string_view> fields = txfuzz::Split(value, ",");
    fields.resize(3);
    FUZZ_CHECK(line->source == fields[0] && line->destination.starts_with(fields[1]));
    FUZZ_CHECK(line->options == UpperCase(fields[2]));

    TransferOptions words;
    bool unknownWord = false;
    for (std::string_view word : txfuzz::Split(line->options, "|")) {
        if (word == "IFMOD") words.ifModified = true;
        else if (word == "OVERWRITE") words.overwrite = true;
        else if (word == "DELETE") words.deleteSource = true;
        else if (word == "SYNCH") words.synchronise = true;
        else if (word == "TREE") words.tree = true;
        else if (!word.empty() && !word.starts_with("MAXSIZE=") && !word.starts_with("EXCLUDE=") && !word.starts_with("SEM="))
            unknownWord = true;
    }
    FUZZ_CHECK(line->flags == words);
    FUZZ_CHECK(!unknownWord || !line->faults.empty());
    switch (line->direction) {
        case TransferDirection::Upload: FUZZ_CHECK(line->destination.ends_with('/')); break;
        case TransferDirection::Download: FUZZ_CHECK(line->destination.ends_with('\\')); break;
        case TransferDirection::Synchronise: FUZZ_CHECK(words.synchronise); break;
        case TransferDirection::Unknown: FUZZ_CHECK(!line->faults.empty()); break;
    }
    if (line->source.empty()) FUZZ_CHECK(!line->faults.empty());
    FUZZ_CHECK(!line->ambiguous || line->direction == TransferDirection::Upload ||
               line->direction == TransferDirection::Download);
    return line->maxSizeKb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = txfuzz::AsText(data, size);
    JobFileResult result = LoadJobFile(txfuzz::WriteScratchFile("job.ini", text));
    FUZZ_CHECK(result.status != JobFileStatus::CannotOpen);
    CheckProblems(result);
    if (result.status == JobFileStatus::Loaded) {
        for (const HttpAssignment& a : result.job.http) {
            for (const std::string* t : {&a.Name, &a.Url, &a.Location, &a.Exclude, &a.Condition}) CheckText(*t);
            FUZZ_CHECK(a.Url.size() <= kWholeValueMax && a.Location.size() <= kWholeValueMax + 1);
            FUZZ_CHECK(a.Level >= 1 && a.Port != 0);
        }
        for (const FtpAssignment& a : result.job.ftp) {
            for (const std::string* t : {&a.Name, &a.Url, &a.User, &a.Password, &a.Condition}) CheckText(*t);
            CheckTransfers(a);
        }
    } else {
        FUZZ_CHECK(result.job.http.empty() && result.job.ftp.empty());
    }

    // The checks of the surroundings, added as the program adds them.
    const JobFileStatus before = result.status;
    std::vector<JobFileProblem> more = CheckSurroundings(result, SurroundingsOfText(size));
    for (size_t i = 1; i < more.size(); ++i) FUZZ_CHECK(more[i - 1].line <= more[i].line);
    AddProblems(result, std::move(more));
    CheckProblems(result);
    FUZZ_CHECK(before != JobFileStatus::FaultyLine || result.status == JobFileStatus::FaultyLine);

    int64_t maxSize = 0;
    for (std::string_view line : txfuzz::Lines(text)) maxSize = CheckTransferLine(line, maxSize);
    return 0;
}
