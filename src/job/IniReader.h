#pragma once
// The typed INI engine: reads a sectioned text file against a schema
// declared in advance, turning the lines of one section into a packed
// record (keys laid out in declaration order, no alignment, numbers
// little-endian, strings as a length byte and Width characters).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace tx {

enum class IniKeyType : uint8_t {
    Byte = 0,     // integer, low Width bytes stored
    Word = 1,     // integer, low Width bytes stored
    Longint = 2,  // integer, low Width bytes stored
    String = 3,   // length byte + up to Width characters (longer values are cut)
    Chars = 4,    // Width raw characters, zero-filled
    Boolean = 5,  // "YES" = 1, "NO" = 0, any case
};

struct IniKey {
    std::string Name;  // upper case
    IniKeyType Type = IniKeyType::String;
    int32_t Width = 0;
    int32_t Offset = 0;  // position in the section's record
    bool Used = false;   // taken by a line of the current section
};

class IniSection {
public:
    static constexpr size_t kMaxKeys = 1024;
    void Init(std::string_view name);
    void Done() { Keys.clear(); }
    // Appends a slot at the current end of the record; false when 1024 are held.
    [[nodiscard]] bool AddKey(std::string_view name, IniKeyType type, int32_t width);
    // The first slot of that name (and, with mark, not yet used, which it
    // then marks); nullptr when there is none.
    IniKey* FindKey(std::string_view name, bool mark);
    void ClearUsed();
    void CopyKeysTo(IniSection& other) const;
    size_t KeyCount() const { return Keys.size(); }

    std::string Name;
    std::vector<IniKey> Keys;
    int32_t RecordSize = 0;
};

class IniSchema {
public:
    static constexpr size_t kMaxSections = 1024;
    void Init() { Sections.clear(); }
    [[nodiscard]] bool AddSection(const IniSection& section);  // false when 1024 are held
    IniSection* FindSection(std::string_view name);
    void CopyTo(IniSchema& other) const;

    std::vector<IniSection> Sections;
};

class IniReader {
public:
    static constexpr uint32_t kMaxLines = 65535;
    void Init();
    void Done();
    void SetSchema(const IniSchema& schema);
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
    const IniSection* Current() const { return current_; }

    std::string Condition;  // text behind "::" of the header last found, upper case
    uint32_t LineNumber = 0;

private:
    bool AtEnd();
    bool ReadLine(std::string& line);
    IniSchema schema_;
    platform::File file_;
    std::string fileName_;
    IniSection* current_ = nullptr;
    int fault_ = 0;
};

// Reading a packed record back (the layout the engine writes).
std::string RecordString(const std::vector<uint8_t>& rec, const IniKey& key);
uint32_t RecordNumber(const std::vector<uint8_t>& rec, const IniKey& key);

}  // namespace tx
