#include "job/JobFile.h"

#include <algorithm>
#include <optional>

#include "common/Strings.h"
#include "job/IniKeyRule.h"
#include "job/IniReader.h"
#include "job/NearestName.h"
#include "job/TransferLine.h"
#include "platform/FileSystem.h"

namespace tx {
namespace {

// A value sent as a request header's: taken whole, at most kUserAgentMax
// characters, none of them a control character (a line end would begin
// another header line).
bool TakeHeaderValue(const IniEntry& entry, std::string& field) {
    std::string value;
    if (!TakeWholeText(entry, kUserAgentMax, value)) return false;
    for (char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    field = std::move(value);
    return true;
}

// The whole numbers the sections take, each from 0 (its default) to the
// largest its field holds (CONNECTIONS to a polite count): a value beyond is
// refused with its range, never wrapped into the field, where LEVEL=300
// would crawl 44 levels and PORT=70000 reach port 4464.
struct NumberRange {
    std::string_view key;
    uint32_t largest;
};
constexpr NumberRange kNumberRanges[] = {
    {"LEVEL", 255},         {"PORT", 65535},       {"CONNECTIONS", kMaxConnections}, {"RETRY", 65535},
    {"RETRY_DELAY", 65535}, {"LIST_DELAY", 65535}, {"TIMEOUT_DELAY", 65535},
};

constexpr const NumberRange* RangeOf(std::string_view key) {
    for (const NumberRange& range : kNumberRanges)
        if (range.key == key) return &range;
    return nullptr;
}

// The largest value of a numeric key, found when the rules are compiled: a
// key missing from the table does not build.
consteval uint32_t LargestOf(std::string_view key) {
    if (const NumberRange* range = RangeOf(key)) return range->largest;
    throw "a numeric key without its range";
}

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
    {"LEVEL", 1,
     [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.Level, LargestOf("LEVEL")); }},
    {"TRANSLATE", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeBoolean(e.value, a.Translate); }},
    {"IFMOD", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeBoolean(e.value, a.IfMod); }},
    {"SHORTNAMES", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeBoolean(e.value, a.ShortNames); }},
    {"PORT", 1,
     [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.Port, LargestOf("PORT")); }},
    {"HOSTS", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeWholeText(e, kWholeValueMax, a.Hosts); }},
    {"ROBOTS", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeBoolean(e.value, a.Robots); }},
    {"USER_AGENT", 1, [](HttpAssignment& a, const IniEntry& e, size_t) { return TakeHeaderValue(e, a.UserAgent); }},
    {"CONNECTIONS", 1,
     [](HttpAssignment& a, const IniEntry& e, size_t) {
         return TakeNumber(e.value, a.Connections, LargestOf("CONNECTIONS"));
     }},
};

const FtpRule kFtpRules[] = {
    {"NAME", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, a.Name); return true; }},
    {"URL", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeWholeText(e, kWholeValueMax, a.Url); }},
    {"USER", 1, [](FtpAssignment& a, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, a.User); return true; }},
    {"PASSWORD", 1,
     [](FtpAssignment& a, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, a.Password); return true; }},
    {"RETRY", 1,
     [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.Retry, LargestOf("RETRY")); }},
    {"RETRY_DELAY", 1,
     [](FtpAssignment& a, const IniEntry& e, size_t) {
         return TakeNumber(e.value, a.RetryDelay, LargestOf("RETRY_DELAY"));
     }},
    {"LIST_DELAY", 1,
     [](FtpAssignment& a, const IniEntry& e, size_t) {
         return TakeNumber(e.value, a.ListDelay, LargestOf("LIST_DELAY"));
     }},
    {"TIMEOUT_DELAY", 1,
     [](FtpAssignment& a, const IniEntry& e, size_t) {
         return TakeNumber(e.value, a.TimeoutDelay, LargestOf("TIMEOUT_DELAY"));
     }},
    {"PORT", 1,
     [](FtpAssignment& a, const IniEntry& e, size_t) { return TakeNumber(e.value, a.Port, LargestOf("PORT")); }},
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
    {"REPORT", 1,
     [](JobSettings& s, const IniEntry& e, size_t) { TakeText(e.value, kFieldWidth, s.Report); return true; }},
};

// The defaults a value of 0 (or no value) stands for, and the separator
// every location ends with, so that file names can be put behind it.
void CompleteHttp(HttpAssignment& a, const std::string& condition) {
    if (a.Level == 0) a.Level = 1;
    if (a.Port == 0) a.Port = 80;
    if (a.Connections == 0) a.Connections = kDefaultConnections;
    if (!a.Location.empty() && a.Location.back() != '\\') a.Location += '\\';
    a.Condition = CutTo(condition, kFieldWidth);
}

void CompleteFtp(FtpAssignment& a, const std::string& condition) {
    if (a.Port == 0) a.Port = 21;
    a.Condition = CutTo(condition, kFieldWidth);
}

const std::string_view kSectionNames[] = {"HTTP", "FTP", "MAIN"};

template <class Record>
std::vector<std::string_view> KeysOf(std::span<const IniKeyRule<Record>> rules) {
    std::vector<std::string_view> keys;
    for (const auto& rule : rules) keys.push_back(rule.key);
    return keys;
}

// Digits with a sign, or hexadecimal digits after "$", "x" or "0x": a
// number, whether or not it fits in 32 bits.
bool LooksLikeNumber(std::string_view value) {
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    bool hex = false;
    if (StartsWith(value, "0x") || StartsWith(value, "0X")) {
        value.remove_prefix(2);
        hex = true;
    } else if (!value.empty() && (value.front() == '$' || value.front() == 'x' || value.front() == 'X')) {
        value.remove_prefix(1);
        hex = true;
    } else if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
        value.remove_prefix(1);
    }
    if (value.empty()) return false;
    for (char c : value)
        if (hex ? HexDigitValue(c) < 0 : (c < '0' || c > '9')) return false;
    return true;
}

// Why a key refused its value, by the kind of value it takes.
std::string RefusedBecause(std::string_view key, std::string_view value) {
    if (const NumberRange* range = RangeOf(key)) {
        const std::string expected = "a whole number of 0 to " + IntToText(range->largest) + " is expected";
        if (LooksLikeNumber(value)) return CutTo(value, 40) + " is out of range: " + expected;
        return "\"" + CutTo(value, 40) + "\" is not a number: " + expected;
    }
    for (std::string_view flag : {"TRANSLATE", "IFMOD", "SHORTNAMES", "ROBOTS", "FTPS"})
        if (key == flag) return "YES or NO is expected";
    if (key == "URL" || key == "LOCATION" || key == "HOSTS")
        return "longer than " + IntToText(kWholeValueMax) + " characters";
    if (key == "USER_AGENT")
        return "longer than " + IntToText(kUserAgentMax) + " characters, or holding a control character";
    return "this value is not taken";
}

// A key line that is a section header: "[FTP]", "[FTP::X=Y]".
bool LooksLikeHeader(const IniEntry& entry) {
    if (entry.key.empty() || entry.key.front() != '[') return false;
    return EndsWith(entry.value.empty() ? std::string_view(entry.key) : std::string_view(entry.value), "]");
}

// Gathers the problems of one file as it is read.
class ProblemList {
public:
    void Fault(uint32_t line, std::string where, std::string text) { Add(line, std::move(where), std::move(text), true); }
    void Warn(uint32_t line, std::string where, std::string text) { Add(line, std::move(where), std::move(text), false); }
    std::vector<JobFileProblem> Take() { return std::move(problems_); }
    // Line order, faults before warnings within a line.
    static bool Before(const JobFileProblem& a, const JobFileProblem& b) {
        return a.line != b.line ? a.line < b.line : a.fault && !b.fault;
    }

private:
    void Add(uint32_t line, std::string where, std::string text, bool fault) {
        problems_.push_back(JobFileProblem{line, std::move(where), std::move(text), fault});
    }
    std::vector<JobFileProblem> problems_;
};

// The keys, values and lines of one section, each entry looked at by the
// section's rules (into a scratch record: the values are taken for the job
// elsewhere).
template <class Record>
void ReviewSection(const JobFileSection& section, std::span<const IniKeyRule<Record>> rules, ProblemList& problems) {
    const std::string name = "[" + section.header.name + "]";
    const std::vector<std::string_view> keys = KeysOf(rules);
    Record scratch{};
    // The lines after a header that stands inside the section belong to the
    // swallowed section: that header tells of them all.
    bool swallowed = false;
    WalkSection(section.body, rules, scratch, [&](const IniEntry& entry, EntryUse use) {
        const std::string where = name + " " + entry.key;
        if (swallowed && !(use == EntryUse::Unknown && LooksLikeHeader(entry))) return true;
        switch (use) {
            case EntryUse::Taken: break;
            case EntryUse::Refused: problems.Fault(entry.line, where, RefusedBecause(entry.key, entry.value)); break;
            case EntryUse::Surplus:
                if (entry.key == "TRANSFER")
                    problems.Warn(entry.line, where,
                                  "not run: a section carries out its first " + IntToText(kMaxTransfers) +
                                      " TRANSFER lines");
                else
                    problems.Warn(entry.line, where, "given again: the first value of the section counts");
                break;
            case EntryUse::Unknown:
                if (LooksLikeHeader(entry)) {
                    swallowed = true;
                    problems.Fault(entry.line, entry.key + (entry.value.empty() ? "" : "=" + entry.value),
                                   "a section header inside the " + name + " section of line " +
                                       IntToText(section.header.line) + ": its [END] is missing before this line");
                } else {
                    std::string nearest = NearestName(entry.key, keys);
                    problems.Fault(entry.line, where,
                                   nearest.empty() ? "unknown key" : "unknown key (did you mean " + nearest + "?)");
                }
                break;
        }
        return true;
    });
    if (section.body.unclosedAt != 0 && !section.body.stoppedAtNul)
        problems.Fault(section.body.unclosedAt, name,
                       "the section of line " + IntToText(section.header.line) + " has no [END]");
}

// The TRANSFER lines of an [FTP] section read as the runner will read them.
void ReviewTransfers(const JobFileSection& section, ProblemList& problems) {
    int64_t maxSizeKb = 0;
    uint32_t endedAt = 0;  // the empty TRANSFER= that ends the list
    size_t count = 0;
    for (const IniEntry& entry : section.body.entries) {
        if (entry.key != "TRANSFER" || ++count > kMaxTransfers) continue;
        if (endedAt != 0) {
            problems.Warn(entry.line, "[FTP] TRANSFER",
                          "not run: the empty TRANSFER= of line " + IntToText(endedAt) + " ends the list");
            continue;
        }
        std::optional<TransferLine> line = ParseTransferLine(CutTo(entry.value, kShortMax), maxSizeKb);
        if (!line) {
            endedAt = entry.line;
            continue;
        }
        maxSizeKb = line->maxSizeKb;
        for (const std::string& fault : line->faults) problems.Fault(entry.line, "[FTP] TRANSFER", fault);
    }
}

// The lines passed over between the known sections: a header of an unknown
// section is a fault (its assignment would be lost), other text a warning;
// the body of an unknown section is told with its header.
void ReviewSkipped(const IniReader& reader, const std::vector<JobFileSection>& sections, ProblemList& problems) {
    bool inUnknown = false;
    uint32_t previous = 0;
    auto knownHeaderBetween = [&](uint32_t from, uint32_t to) {
        for (const JobFileSection& s : sections)
            if (s.header.line > from && s.header.line < to) return true;
        return false;
    };
    for (const IniSkippedLine& skipped : reader.Skipped()) {
        if (knownHeaderBetween(previous, skipped.line)) inUnknown = false;
        previous = skipped.line;
        if (skipped.header) {
            std::string name = UpperCase(skipped.text.substr(1, skipped.text.size() - 2));
            Trim(name);
            name = name.substr(0, name.find("::"));
            if (name == "END") {
                inUnknown = false;
                continue;
            }
            inUnknown = true;
            std::string nearest = NearestName(name, kSectionNames);
            problems.Fault(skipped.line, skipped.text,
                           nearest.empty() ? "unknown section: the sections are [HTTP], [FTP] and [MAIN]"
                                           : "unknown section (did you mean [" + nearest + "]?)");
        } else if (!inUnknown) {
            problems.Warn(skipped.line, "", "text outside any section is passed over: \"" + CutTo(skipped.text, 40) +
                                                (skipped.text.size() > 40 ? "...\"" : "\""));
        }
    }
}

// Reads every known section of the file into job, and every problem into problems.
void ReadSections(IniReader& reader, JobFileResult& result, ProblemList& problems) {
    Job& job = result.job;
    while (std::optional<IniHeader> header = reader.NextSection()) {
        result.sections.push_back(JobFileSection{*header, reader.ReadSection()});
        const JobFileSection& section = result.sections.back();
        if (header->name == "HTTP") {
            HttpAssignment a;
            (void)TakeSection<HttpAssignment>(section.body, kHttpRules, a);
            ReviewSection<HttpAssignment>(section, kHttpRules, problems);
            if (job.http.size() >= kMaxAssignments) {
                problems.Fault(header->line, "[HTTP]", "more than " + IntToText(kMaxAssignments) + " [HTTP] sections");
                continue;
            }
            CompleteHttp(a, header->condition);
            job.http.push_back(std::move(a));
        } else if (header->name == "FTP") {
            FtpAssignment a;
            (void)TakeSection<FtpAssignment>(section.body, kFtpRules, a);
            ReviewSection<FtpAssignment>(section, kFtpRules, problems);
            ReviewTransfers(section, problems);
            if (job.ftp.size() >= kMaxAssignments) {
                problems.Fault(header->line, "[FTP]", "more than " + IntToText(kMaxAssignments) + " [FTP] sections");
                continue;
            }
            CompleteFtp(a, header->condition);
            job.ftp.push_back(std::move(a));
        } else {
            // A later [MAIN] replaces the whole of an earlier one.
            job.settings = JobSettings{};
            (void)TakeSection<JobSettings>(section.body, kMainRules, job.settings);
            ReviewSection<JobSettings>(section, kMainRules, problems);
        }
    }
    if (reader.StoppedAt() == IniReader::kMaxLines)
        problems.Fault(reader.StoppedAt(), "", "the file has more than " + IntToText(IniReader::kMaxLines) + " lines");
    else if (reader.StoppedAt() != 0)
        problems.Fault(reader.StoppedAt(), "", "the line holds a NUL byte; nothing after it is read");
    ReviewSkipped(reader, result.sections, problems);
    bool anyHeader = !result.sections.empty();
    for (const IniSkippedLine& skipped : reader.Skipped()) anyHeader = anyHeader || skipped.header;
    if (!anyHeader) problems.Fault(0, "", "the file holds no [HTTP], [FTP] or [MAIN] section: nothing to do");
}

// Why the file cannot be opened for reading, in plain words.
std::string WhyNotOpened(const std::string& name) {
    platform::File file;
    const platform::FileError code = file.OpenRead(name);
    return code.Ok() ? "it cannot be read as text" : code.Text();
}

}  // namespace

JobFileResult LoadJobFile(std::string_view fileName) {
    JobFileResult result;
    const std::vector<std::string> sections(std::begin(kSectionNames), std::end(kSectionNames));
    std::string name(fileName);
    std::optional<IniReader> reader = IniReader::Open(name, sections);
    if (!reader && !Contains(fileName, ".")) {
        name += ".INI";
        reader = IniReader::Open(name, sections);
    }
    if (!reader) {
        result.openProblem = WhyNotOpened(std::string(fileName));
        return result;
    }
    result.openedName = CutTo(name);  // as IniReader::Open took it
    if (reader->IsUtf16()) {
        result.status = JobFileStatus::Utf16;
        return result;
    }
    result.status = JobFileStatus::Loaded;
    ProblemList problems;
    ReadSections(*reader, result, problems);
    AddProblems(result, problems.Take());
    return result;
}

void AddProblems(JobFileResult& loaded, std::vector<JobFileProblem> more) {
    if (loaded.status == JobFileStatus::CannotOpen) return;
    for (JobFileProblem& p : more) loaded.problems.push_back(std::move(p));
    std::stable_sort(loaded.problems.begin(), loaded.problems.end(), ProblemList::Before);
    auto fault = std::find_if(loaded.problems.begin(), loaded.problems.end(),
                              [](const JobFileProblem& p) { return p.fault; });
    if (fault == loaded.problems.end()) return;
    loaded.status = JobFileStatus::FaultyLine;
    loaded.faultyLine = static_cast<int>(fault->line);
    loaded.job = Job{};
}

std::vector<std::string_view> KnownKeys(std::string_view section) {
    if (section == "HTTP") return KeysOf<HttpAssignment>(kHttpRules);
    if (section == "FTP") return KeysOf<FtpAssignment>(kFtpRules);
    if (section == "MAIN") return KeysOf<JobSettings>(kMainRules);
    return {};
}

}  // namespace tx
