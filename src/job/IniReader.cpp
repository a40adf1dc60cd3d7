#include "job/IniReader.h"

#include <cstring>

#include "common/FileHelpers.h"
#include "common/Strings.h"

namespace tx {

void IniSection::Init(std::string_view name) {
    Name = CutTo(name);
    Keys.clear();
    RecordSize = 0;
}

bool IniSection::AddKey(std::string_view name, IniKeyType type, int32_t width) {
    if (Keys.size() >= kMaxKeys) return false;
    IniKey k;
    k.Name = CutTo(name);
    k.Type = type;
    k.Width = width;
    k.Offset = RecordSize;
    RecordSize += width + (type == IniKeyType::String ? 1 : 0);
    Keys.push_back(std::move(k));
    return true;
}

IniKey* IniSection::FindKey(std::string_view name, bool mark) {
    for (IniKey& k : Keys) {
        if (k.Name != name || (mark && k.Used)) continue;
        if (mark) k.Used = true;
        return &k;
    }
    return nullptr;
}

void IniSection::ClearUsed() {
    for (IniKey& k : Keys) k.Used = false;
}

void IniSection::CopyKeysTo(IniSection& other) const {
    for (const IniKey& k : Keys)
        if (!other.AddKey(k.Name, k.Type, k.Width)) return;
}

bool IniSchema::AddSection(const IniSection& section) {
    if (Sections.size() >= kMaxSections) return false;
    IniSection s;
    s.Init(section.Name);
    section.CopyKeysTo(s);
    Sections.push_back(std::move(s));
    return true;
}

IniSection* IniSchema::FindSection(std::string_view name) {
    for (IniSection& s : Sections)
        if (s.Name == name) return &s;
    return nullptr;
}

void IniSchema::CopyTo(IniSchema& other) const {
    for (const IniSection& s : Sections)
        if (!other.AddSection(s)) return;
}

void IniReader::Init() {
    schema_.Init();
    current_ = nullptr;
    LineNumber = 0;
    Condition.clear();
    fault_ = 0;
}

void IniReader::Done() {
    CloseFile();
    schema_.Init();
    current_ = nullptr;
}

void IniReader::SetSchema(const IniSchema& schema) { schema.CopyTo(schema_); }

bool IniReader::OpenFile(std::string_view fileName) {
    fileName_ = CutTo(fileName);
    File f;
    if (OpenTextRead(f, fileName_) != 0) return false;
    file_ = std::move(f);
    return true;
}

void IniReader::CloseFile() { file_.Close(); }

// The file ends where no byte is left or the next line would begin with Ctrl-Z.
bool IniReader::AtEnd() {
    int c = file_.Peekc();
    return c == EOF || c == 26;
}

// One line: CR LF, CR or LF ends it, a Ctrl-Z ends it without being taken;
// characters past 255 are dropped. False when the file has more lines than
// the line counter holds.
bool IniReader::ReadLine(std::string& line) {
    line.clear();
    if (LineNumber >= kMaxLines) {
        fault_ = static_cast<int>(kMaxLines);
        return false;
    }
    for (;;) {
        int c = file_.Peekc();
        if (c == EOF || c == 26) break;
        (void)file_.Getc();
        if (c == '\r') {
            if (file_.Peekc() == '\n') (void)file_.Getc();
            break;
        }
        if (c == '\n') break;
        if (line.size() < kShortMax) line += static_cast<char>(c);
    }
    ++LineNumber;
    Trim(line);
    return true;
}

void IniReader::FirstSection(std::string& name) {
    (void)file_.Seek(0);
    LineNumber = 0;
    fault_ = 0;
    NextSection(name);
}

void IniReader::NextSection(std::string& name) {
    name.clear();
    Condition.clear();
    std::string line;
    while (!AtEnd()) {
        if (!ReadLine(line)) return;
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
        std::string text = line.substr(1, line.size() - 2);
        Trim(text);
        size_t cond = text.find("::");
        if (cond != std::string::npos) {
            Condition = UpperCase(text.substr(cond + 2));
            text.erase(cond);
        }
        if (IniSection* s = schema_.FindSection(UpperCase(text))) {
            current_ = s;
            name = s->Name;
            return;
        }
    }
}

int IniReader::ReadSection(std::vector<uint8_t>& record) {
    if (!current_) return static_cast<int>(LineNumber);
    record.assign(static_cast<size_t>(current_->RecordSize), 0);
    current_->ClearUsed();
    std::string line;
    while (!AtEnd()) {
        if (!ReadLine(line)) return fault_;
        if (line.empty() || line[0] == ';') continue;
        if (UpperCase(line) == "[END]") return 0;
        std::string value = line;
        std::string key = SplitAt(value, '=');
        key = UpperCase(key);
        Trim(key);
        Trim(value);
        IniKey* k = current_->FindKey(key, true);
        if (!k) continue;
        uint8_t* at = record.data() + k->Offset;
        switch (k->Type) {
            case IniKeyType::Byte:
            case IniKeyType::Word:
            case IniKeyType::Longint: {
                int32_t v = 0;
                if (!ParseInt(value, v)) return static_cast<int>(LineNumber);
                uint32_t u = static_cast<uint32_t>(v);
                for (int32_t i = 0; i < k->Width && i < 4; ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
                break;
            }
            case IniKeyType::String: {
                std::string s = CutTo(value, static_cast<size_t>(k->Width));
                at[0] = static_cast<uint8_t>(s.size());
                std::memcpy(at + 1, s.data(), s.size());
                break;
            }
            case IniKeyType::Chars: {
                std::string s = CutTo(value, static_cast<size_t>(k->Width));
                std::memcpy(at, s.data(), s.size());
                break;
            }
            case IniKeyType::Boolean: {
                std::string v = UpperCase(value);
                if (v == "YES") at[0] = 1;
                else if (v == "NO") at[0] = 0;
                else return static_cast<int>(LineNumber);
                break;
            }
            default:
                break;
        }
    }
    return static_cast<int>(LineNumber);
}

std::string RecordString(const std::vector<uint8_t>& rec, const IniKey& key) {
    const uint8_t* at = rec.data() + key.Offset;
    if (key.Type == IniKeyType::Chars) {
        size_t n = 0;
        while (n < static_cast<size_t>(key.Width) && at[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(at), n);
    }
    size_t len = at[0];
    return std::string(reinterpret_cast<const char*>(at + 1), len);
}

uint32_t RecordNumber(const std::vector<uint8_t>& rec, const IniKey& key) {
    const uint8_t* at = rec.data() + key.Offset;
    uint32_t v = 0;
    for (int32_t i = 0; i < key.Width && i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
    return v;
}

}  // namespace tx
