#include "job/JobFile.h"

#include <memory>

#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "job/IniReader.h"

namespace tx {


namespace {

struct KeyDef {
    const char* name;
    IniKeyType type;
    int32_t width;
};

const KeyDef kHttpKeys[] = {
    {"NAME", IniKeyType::String, 80},     {"URL", IniKeyType::String, 80},       {"LOCATION", IniKeyType::String, 80},
    {"EXCLUDE", IniKeyType::String, 80},  {"LEVEL", IniKeyType::Byte, 1},        {"TRANSLATE", IniKeyType::Boolean, 1},
    {"IFMOD", IniKeyType::Boolean, 1},    {"SHORTNAMES", IniKeyType::Boolean, 1}, {"PORT", IniKeyType::Word, 2},
};
const KeyDef kFtpKeys[] = {
    {"NAME", IniKeyType::String, 80},       {"URL", IniKeyType::String, 80},          {"USER", IniKeyType::String, 80},
    {"PASSWORD", IniKeyType::String, 80},   {"RETRY", IniKeyType::Word, 2},           {"RETRY_DELAY", IniKeyType::Word, 2},
    {"LIST_DELAY", IniKeyType::Word, 2},    {"TIMEOUT_DELAY", IniKeyType::Word, 2},   {"PORT", IniKeyType::Word, 2},
};
const KeyDef kMainKeys[] = {{"LOG", IniKeyType::String, 80}, {"DEBUG_LOG", IniKeyType::String, 80}, {"PROXY", IniKeyType::String, 80}};

template <size_t N>
void Declare(IniSchema& schema, const char* name, const KeyDef (&keys)[N], int transfers) {
    IniSection s;
    s.Init(name);
    for (const KeyDef& k : keys) (void)s.AddKey(k.name, k.type, k.width);
    for (int i = 0; i < transfers; ++i) (void)s.AddKey("TRANSFER", IniKeyType::String, 255);
    (void)schema.AddSection(s);
}

// Values of one read section, by slot index in declaration order.
struct Fields {
    const IniSection& section;
    const std::vector<uint8_t>& rec;
    std::string Str(size_t i) const { return RecordString(rec, section.Keys[i]); }
    uint32_t Num(size_t i) const { return RecordNumber(rec, section.Keys[i]); }
};

IniSchema JobSchema() {
    IniSchema schema;
    schema.Init();
    Declare(schema, "HTTP", kHttpKeys, 0);
    Declare(schema, "FTP", kFtpKeys, static_cast<int>(kMaxTransfers));
    Declare(schema, "MAIN", kMainKeys, 0);
    return schema;
}

HttpAssignment HttpFrom(const Fields& f, const std::string& condition) {
    HttpAssignment a;
    a.Name = f.Str(0);
    a.Url = f.Str(1);
    a.Location = f.Str(2);
    a.Exclude = f.Str(3);
    a.Level = static_cast<uint8_t>(f.Num(4));
    a.Translate = f.Num(5) != 0;
    a.IfMod = f.Num(6) != 0;
    a.ShortNames = f.Num(7) != 0;
    a.Port = static_cast<uint16_t>(f.Num(8));
    if (a.Level == 0) a.Level = 1;
    if (a.Port == 0) a.Port = 80;
    if (a.Location.size() < kFieldWidth) AppendCharIfMissing(a.Location, kFieldWidth, '\\');
    a.Condition = CutTo(condition, kFieldWidth);
    return a;
}

FtpAssignment FtpFrom(const Fields& f, const std::string& condition) {
    FtpAssignment a;
    a.Name = f.Str(0);
    a.Url = f.Str(1);
    a.User = f.Str(2);
    a.Password = f.Str(3);
    a.Retry = static_cast<uint16_t>(f.Num(4));
    a.RetryDelay = static_cast<uint16_t>(f.Num(5));
    a.ListDelay = static_cast<uint16_t>(f.Num(6));
    a.TimeoutDelay = static_cast<uint16_t>(f.Num(7));
    a.Port = static_cast<uint16_t>(f.Num(8));
    for (size_t i = 0; i < kMaxTransfers; ++i) a.Transfer[i] = f.Str(9 + i);
    if (a.Port == 0) a.Port = 21;
    a.Condition = CutTo(condition, kFieldWidth);
    return a;
}

// Reads every known section of the open file into job; 0 or the faulty line.
int ReadSections(IniReader& e, Job& job) {
    std::vector<uint8_t> rec;
    std::string name;
    e.FirstSection(name);
    while (!name.empty()) {
        int headerLine = static_cast<int>(e.LineNumber);
        int r = e.ReadSection(rec);
        if (r != 0) return r;
        Fields f{*e.Current(), rec};
        bool http = name == "HTTP", ftp = name == "FTP";
        if ((http && job.http.size() >= kMaxAssignments) || (ftp && job.ftp.size() >= kMaxAssignments))
            return headerLine;  // the first section too many
        if (http) job.http.push_back(HttpFrom(f, e.Condition));
        if (ftp) job.ftp.push_back(FtpFrom(f, e.Condition));
        if (name == "MAIN") {
            job.settings.Log = f.Str(0);
            job.settings.DebugLog = f.Str(1);
            job.settings.Proxy = f.Str(2);
        }
        e.NextSection(name);
    }
    return e.Fault();
}

}  // namespace

JobFileResult LoadJobFile(std::string_view fileName) {
    JobFileResult result;
    IniReader e;
    e.Init();
    e.SetSchema(JobSchema());
    if (!e.OpenFile(fileName)) {
        if (Contains(fileName, ".") || !e.OpenFile(std::string(fileName) + ".INI")) return result;
    }
    int line = ReadSections(e, result.job);
    e.CloseFile();
    e.Done();
    if (line != 0) {
        result.status = JobFileStatus::FaultyLine;
        result.faultyLine = line;
        result.job = Job{};
    } else {
        result.status = JobFileStatus::Loaded;
    }
    return result;
}

}  // namespace tx
