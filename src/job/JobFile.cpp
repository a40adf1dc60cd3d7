#include "job/JobFile.h"

#include <memory>

#include "common/FileHelpers.h"
#include "common/Strings.h"
#include "job/IniReader.h"

namespace tx {

std::vector<HttpAssignment> HttpAssignments;
std::vector<FtpAssignment> FtpAssignments;
JobSettings MainSettings;

namespace {

std::unique_ptr<IniReader> gEngine;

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

}  // namespace

void BuildJobSchema() {
    MainSettings = JobSettings{};
    IniSchema schema;
    schema.Init();
    Declare(schema, "HTTP", kHttpKeys, 0);
    Declare(schema, "FTP", kFtpKeys, static_cast<int>(kMaxTransfers));
    Declare(schema, "MAIN", kMainKeys, 0);
    gEngine = std::make_unique<IniReader>();
    gEngine->Init();
    gEngine->SetSchema(schema);
}

void FreeJobSchema() {
    if (gEngine) gEngine->Done();
    gEngine.reset();
}

namespace {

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

// Reads every known section of the open file; 0 or the faulty line.
int ReadSections(IniReader& e) {
    std::vector<uint8_t> rec;
    std::string name;
    e.FirstSection(name);
    while (!name.empty()) {
        int headerLine = static_cast<int>(e.LineNumber);
        int r = e.ReadSection(rec);
        if (r != 0) return r;
        Fields f{*e.Current(), rec};
        bool http = name == "HTTP", ftp = name == "FTP";
        if ((http && HttpAssignments.size() >= kMaxAssignments) || (ftp && FtpAssignments.size() >= kMaxAssignments))
            return headerLine;  // the first section too many
        if (http) HttpAssignments.push_back(HttpFrom(f, e.Condition));
        if (ftp) FtpAssignments.push_back(FtpFrom(f, e.Condition));
        if (name == "MAIN") {
            MainSettings.Log = f.Str(0);
            MainSettings.DebugLog = f.Str(1);
            MainSettings.Proxy = f.Str(2);
        }
        e.NextSection(name);
    }
    return e.Fault();
}

}  // namespace

int LoadJobFile(std::string_view fileName) {
    HttpAssignments.clear();
    FtpAssignments.clear();
    if (!gEngine) BuildJobSchema();
    IniReader& e = *gEngine;
    if (!e.OpenFile(fileName)) {
        if (Contains(fileName, ".") || !e.OpenFile(std::string(fileName) + ".INI")) return -1;
    }
    int r = ReadSections(e);
    e.CloseFile();
    return r;
}

}  // namespace tx
