#pragma once
// The typed INI engine: reads a sectioned text file against a schema
// declared in advance, turning the lines of one section into a packed
// record (keys laid out in declaration order, no alignment, numbers
// little-endian, strings as a length byte and Width characters).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSys.h"

namespace tx {

enum TIniKeyType : uint8_t {
    ktByte = 0,     // integer, low Width bytes stored
    ktWord = 1,     // integer, low Width bytes stored
    ktLongint = 2,  // integer, low Width bytes stored
    ktString = 3,   // length byte + up to Width characters (longer values are cut)
    ktChars = 4,    // Width raw characters, zero-filled
    ktBoolean = 5,  // "YES" = 1, "NO" = 0, any case
};

struct TIniKey {
    std::string Name;  // upper case
    uint8_t Type = ktString;
    int32_t Width = 0;
    int32_t Offset = 0;  // position in the section's record
    bool Used = false;   // taken by a line of the current section
};

class TIniSection {
public:
    static constexpr size_t kMaxKeys = 1024;
    void Init(std::string_view name);
    void Done() { Keys.clear(); }
    // Appends a slot at the current end of the record; false when 1024 are held.
    [[nodiscard]] bool AddKey(std::string_view name, uint8_t type, int32_t width);
    // The first slot of that name (and, with mark, not yet used, which it
    // then marks); nullptr when there is none.
    TIniKey* FindKey(std::string_view name, bool mark);
    void ClearUsed();
    void CopyKeysTo(TIniSection& other) const;
    size_t KeyCount() const { return Keys.size(); }

    std::string Name;
    std::vector<TIniKey> Keys;
    int32_t RecordSize = 0;
};

class TIniSchema {
public:
    static constexpr size_t kMaxSections = 1024;
    void Init() { Sections.clear(); }
    [[nodiscard]] bool AddSection(const TIniSection& section);  // false when 1024 are held
    TIniSection* FindSection(std::string_view name);
    void CopyTo(TIniSchema& other) const;

    std::vector<TIniSection> Sections;
};

class TIniEngine {
public:
    static constexpr uint32_t kMaxLines = 65535;
    void Init();
    void Done();
    void SetSchema(const TIniSchema& schema);
    [[nodiscard]] bool OpenFile(std::string_view fileName);
    // Rewinds to line 1 and finds the first header of a known section.
    void FirstSection(std::string& name);
    // Skips to the next header of a known section; an empty name at the end
    // of the file (or when the file has more than 65535 lines: see Fault).
    void NextSection(std::string& name);
    // Reads the current section's body into record (resized to RecordSize).
    // 0 on success, else the number of the faulty line: a bad number or
    // boolean, or the file's last line when "[END]" is missing.
    int ReadSection(std::vector<uint8_t>& record);
    void CloseFile();

    // Line number at which reading had to stop because the file is longer
    // than 65535 lines; 0 when that did not happen.
    int Fault() const { return fault_; }
    const TIniSection* Current() const { return current_; }

    std::string Condition;  // text behind "::" of the header last found, upper case
    uint32_t LineNumber = 0;

private:
    bool AtEnd();
    bool ReadLine(std::string& line);
    TIniSchema schema_;
    platform::File file_;
    std::string fileName_;
    TIniSection* current_ = nullptr;
    int fault_ = 0;
};

// Reading a packed record back (the layout the engine writes).
std::string RecordString(const std::vector<uint8_t>& rec, const TIniKey& key);
uint32_t RecordNumber(const std::vector<uint8_t>& rec, const TIniKey& key);

}  // namespace tx
