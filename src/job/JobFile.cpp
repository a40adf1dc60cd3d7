#include "job/JobFile.h"

#include "common/Strings.h"
#include "job/IniKeyRule.h"
#include "job/IniReader.h"

namespace tx {
namespace {

using HttpRule = IniKeyRule<HttpAssignment>;
using FtpRule = IniKeyRule<FtpAssignment>;
using MainRule = IniKeyRule<JobSettings>;

// Captureless lambdas, one per field; each says how its key is taken.
const HttpRule kHttpRules[] = {
    {"NAME", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, a.Name); return true; }},
    {"URL", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeWholeText(e, kWholeValueMax, a.Url); }},
    {"LOCATION", 1,
     [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeWholeText(e, kWholeValueMax, a.Location); }},
    {"EXCLUDE", 1,
     [](HttpAssignment& a, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, a.Exclude); return true; }},
    {"LEVEL", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.Level); }},
    {"TRANSLATE", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeBoolean(e.value, a.Translate); }},
    {"IFMOD", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeBoolean(e.value, a.IfMod); }},
    {"SHORTNAMES", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeBoolean(e.value, a.ShortNames); }},
    {"PORT", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.Port); }},
};

const FtpRule kFtpRules[] = {
    {"NAME", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, a.Name); return true; }},
    {"URL", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeWholeText(e, kWholeValueMax, a.Url); }},
    {"USER", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, a.User); return true; }},
    {"PASSWORD", 1,
     [](FtpAssignment& a, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, a.Password); return true; }},
    {"RETRY", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.Retry); }},
    {"RETRY_DELAY", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.RetryDelay); }},
    {"LIST_DELAY", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.ListDelay); }},
    {"TIMEOUT_DELAY", 1,
     [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.TimeoutDelay); }},
    {"PORT", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.Port); }},
    {"FTPS", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeBoolean(e.value, a.Ftps); }},
    // One slot per line, in file order; lines past the last slot are ignored.
    {"TRANSFER", kMaxTransfers,
     [](FtpAssignment& a, const IniEntry& e, size_t n) { TakeText(e.value, kShortMax, a.Transfer[n]); return true; }},
};

const MainRule kMainRules[] = {
    {"LOG", 1, [](JobSettings& s, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, s.Log); return true; }},
    {"DEBUG_LOG", 1,
     [](JobSettings& s, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, s.DebugLog); return true; }},
    {"PROXY", 1, [](JobSettings& s, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, s.Proxy); return true; }},
};

// The defaults a value of 0 (or no value) stands for, and the separator
// every location ends with, so that file names can be put behind it.
void CompleteHttp(HttpAssignment& a, const std::string& condition) {
    if (a.Level == 0) a.Level = 1;
    if (a.Port == 0) a.Port = 80;
    if (!a.Location.empty() && a.Location.back() != '\\') a.Location += '\\';
    a.Condition = CutTo(condition, kFieldWidth);
}

void CompleteFtp(FtpAssignment& a, const std::string& condition) {
    if (a.Port == 0) a.Port = 21;
    a.Condition = CutTo(condition, kFieldWidth);
}

// Reads every known section of the file into job; 0 or the faulty line.
uint32_t ReadSections(IniReader& reader, Job& job) {
    while (std::optional<IniHeader> header = reader.NextSection()) {
        IniSectionBody body = reader.ReadSection();
        if (header->name == "HTTP") {
            HttpAssignment a;
            if (uint32_t faulty = TakeSection<HttpAssignment>(body, kHttpRules, a)) return faulty;
            if (job.http.size() >= kMaxAssignments) return header->line;  // the first section too many
            CompleteHttp(a, header->condition);
            job.http.push_back(std::move(a));
        } else if (header->name == "FTP") {
            FtpAssignment a;
            if (uint32_t faulty = TakeSection<FtpAssignment>(body, kFtpRules, a)) return faulty;
            if (job.ftp.size() >= kMaxAssignments) return header->line;
            CompleteFtp(a, header->condition);
            job.ftp.push_back(std::move(a));
        } else {
            // A later [MAIN] replaces the whole of an earlier one.
            job.settings = JobSettings{};
            if (uint32_t faulty = TakeSection<JobSettings>(body, kMainRules, job.settings)) return faulty;
        }
    }
    return reader.StoppedAt();
}

}  // namespace

JobFileResult LoadJobFile(std::string_view fileName) {
    JobFileResult result;
    const std::vector<std::string> sections = {"HTTP", "FTP", "MAIN"};
    std::string name(fileName);
    std::optional<IniReader> reader = IniReader::Open(name, sections);
    if (!reader && !Contains(fileName, ".")) {
        name += ".INI";
        reader = IniReader::Open(name, sections);
    }
    if (!reader) return result;
    result.openedName = CutTo(name);  // as IniReader::Open took it
    if (uint32_t faulty = ReadSections(*reader, result.job)) {
        result.status = JobFileStatus::FaultyLine;
        result.faultyLine = static_cast<int>(faulty);
        result.job = Job{};
    } else {
        result.status = JobFileStatus::Loaded;
    }
    return result;
}

}  // namespace tx
