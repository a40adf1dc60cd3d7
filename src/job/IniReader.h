#pragma once
// Reads a sectioned text file ("[NAME]" headers, "key=value" lines, each
// section closed by "[END]") into plain entries: for every key line its key,
// its value and its line number. What the keys mean and which values are
// good is the caller's business (see IniKeyRule.h); the reader only knows
// which section names to read.
//
// Lines: CR LF, CR or LF ends a line; a Ctrl-Z byte ends the file. Blanks
// and NULs around a line are dropped, tabs stay. Only the first 255
// characters of a line count for headers, "[END]", comments, keys and
// `value`; `wholeValue` is the value as the whole line gives it, for the few
// keys whose values are never cut. Lines are counted from 1 across the whole
// file; a file of more than 65535 lines stops there (see StoppedAt).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileSystem.h"

namespace tx {

// One "key=value" line of a section. A line without "=" is all key, with an
// empty value.
struct IniEntry {
    std::string key;         // upper case, trimmed
    std::string value;       // trimmed, as the line's first 255 characters give it
    std::string wholeValue;  // trimmed, as the whole line gives it (up to kMaxLineLength)
    bool wholeValueCut = false;  // the line went on past kMaxLineLength: wholeValue is not all of it
    uint32_t line = 0;       // 1-based
};

// A header of a known section.
struct IniHeader {
    std::string name;       // upper case, as the caller knows it
    std::string condition;  // the text behind the first "::", upper case, not trimmed; empty when none
    uint32_t line = 0;      // the header's line number
};

// A line NextSection passed over on its way to the next known header: a
// header of a section it does not know, or other text outside the known
// sections (blank lines and ";" comments are not kept).
struct IniSkippedLine {
    std::string text;    // trimmed, as the line's first 255 characters give it
    uint32_t line = 0;   // 1-based
    bool header = false;  // a bracketed line: the header of an unknown section
};

// The body of one section, up to its "[END]".
struct IniSectionBody {
    std::vector<IniEntry> entries;  // key lines in file order; empty lines and ";" comments left out
    // 0 when "[END]" closed the section; otherwise the line where reading
    // stopped: the file's last line, or 65535 when the file is longer.
    uint32_t unclosedAt = 0;
};

class IniReader {
public:
    static constexpr uint32_t kMaxLines = 65535;
    static constexpr size_t kShortLine = 255;        // what counts of a line, but for wholeValue
    static constexpr size_t kMaxLineLength = 4096;  // what is held of one line for wholeValue

    // Opens the file for reading, creating nothing; nullopt when it cannot be
    // opened. sectionNames are the upper-case names of the sections to read:
    // the text of any other section is skipped.
    static std::optional<IniReader> Open(std::string_view fileName, std::vector<std::string> sectionNames);

    // The next header of a known section; nullopt at the end of the file, or
    // when the file has more than 65535 lines (StoppedAt then says so).
    // Text between sections and bodies of unknown sections are skipped, but
    // a bracketed line inside an unknown section is itself a header. A
    // header such as "[HTTP ::X]" names "HTTP " (blank kept), which is no
    // known section.
    std::optional<IniHeader> NextSection();

    // The body of the section whose header NextSection gave last, read up
    // to and including its "[END]" line ("[end]" in any case). Without
    // "[END]" it runs to the end of the file; a further header inside it is
    // read as a key line.
    IniSectionBody ReadSection();

    // The lines NextSection passed over so far, in file order; the first
    // kMaxSkipped of them, then only SkippedCount goes on.
    static constexpr size_t kMaxSkipped = 100;
    const std::vector<IniSkippedLine>& Skipped() const { return skipped_; }
    uint32_t SkippedCount() const { return skippedCount_; }

    // 65535 when reading stopped because the file has more lines; else 0.
    uint32_t StoppedAt() const { return stoppedAt_; }
    uint32_t LineNumber() const { return lineNumber_; }

private:
    struct Line {
        std::string text;   // trimmed, from the first 255 characters
        std::string whole;  // trimmed, from the whole line (up to kMaxLineLength)
        bool wholeCut = false;
    };
    IniReader(platform::File file, std::vector<std::string> sectionNames);
    bool AtEnd();
    // False, with nothing read, when the file has more lines than are counted.
    bool ReadLine(Line& line);
    void NoteSkipped(const std::string& text, bool header);

    platform::File file_;
    std::vector<std::string> sectionNames_;
    uint32_t lineNumber_ = 0;
    uint32_t stoppedAt_ = 0;
    std::vector<IniSkippedLine> skipped_;
    uint32_t skippedCount_ = 0;
};

}  // namespace tx
