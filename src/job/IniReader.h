#pragma once
// Reads a sectioned text file ("[NAME]" headers, "key=value" lines, each
// section closed by "[END]") into plain entries: for every key line its key,
// its value and its line number. What the keys mean and which values are
// good is the caller's business (see IniKeyRule.h); the reader only knows
// which section names to read.
//
// Text: ASCII or UTF-8; a UTF-8 byte-order mark at the start is passed
// over. A UTF-16 file is told apart (IsUtf16) and not read.
//
// Lines: CR LF, CR or LF ends a line; a Ctrl-Z byte ends the file. Blanks
// around a line are dropped, tabs stay. A NUL byte in a line of a known
// section, in its header, or in a header with a condition (which a known
// header after it may take) makes that line faulty: reading stops there
// (see StoppedAt), so nothing behind a NUL is ever taken. Only the first 255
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
    // Reading stopped at unclosedAt because that line holds a NUL byte: the
    // line's fault, not a missing "[END]".
    bool stoppedAtNul = false;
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

    // True when the file is UTF-16 text (a UTF-16 byte-order mark, or an
    // ASCII character and a NUL as its first two bytes): such a file has no
    // sections to read (NextSection gives none).
    bool IsUtf16() const { return utf16_; }

    // The next header of a known section; nullopt at the end of the file, or
    // when reading stopped (StoppedAt then says where).
    // Text between sections and bodies of unknown sections are skipped, but
    // a bracketed line inside an unknown section is itself a header. A
    // header such as "[HTTP ::X]" names "HTTP " (blank kept), which is no
    // known section.
    std::optional<IniHeader> NextSection();

    // The body of the section whose header NextSection gave last, read up
    // to and including its "[END]" line ("[end]" in any case). Without
    // "[END]" it runs to the end of the file; a further header inside it is
    // read as a key line. When reading stops inside it, unclosedAt is the
    // line where it stopped.
    IniSectionBody ReadSection();

    // The lines NextSection passed over so far, in file order; the first
    // kMaxSkipped of them, then only SkippedCount goes on.
    static constexpr size_t kMaxSkipped = 100;
    const std::vector<IniSkippedLine>& Skipped() const { return skipped_; }
    uint32_t SkippedCount() const { return skippedCount_; }

    // 0 while reading goes on. Otherwise the line where it stopped: 65535
    // when the file has more lines, or a line of a known section that
    // holds a NUL byte. Nothing more is read after a stop.
    uint32_t StoppedAt() const { return stoppedAt_; }
    uint32_t LineNumber() const { return lineNumber_; }

private:
    struct Line {
        std::string text;   // trimmed, from the first 255 characters
        std::string whole;  // trimmed, from the whole line (up to kMaxLineLength)
        bool wholeCut = false;
        bool holdsNul = false;  // a NUL byte stood anywhere in the line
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
    bool utf16_ = false;
    std::vector<IniSkippedLine> skipped_;
    uint32_t skippedCount_ = 0;
};

}  // namespace tx
