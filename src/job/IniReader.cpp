#include "job/IniReader.h"

#include <algorithm>

#include "common/FileHelpers.h"
#include "common/Strings.h"

namespace tx {
namespace {

constexpr int kCtrlZ = 26;

bool IsBlank(char c) { return c == ' ' || c == '\0'; }

// The trimmed text behind the first "=", or "" when there is none.
std::string ValueBehindEquals(std::string_view line) {
    size_t eq = line.find('=');
    std::string value(eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1));
    Trim(value);
    return value;
}

}  // namespace

IniReader::IniReader(platform::File file, std::vector<std::string> sectionNames)
    : file_(std::move(file)), sectionNames_(std::move(sectionNames)) {}

std::optional<IniReader> IniReader::Open(std::string_view fileName, std::vector<std::string> sectionNames) {
    File f;
    if (OpenTextRead(f, CutTo(fileName)).Failed()) return std::nullopt;
    // What the first bytes tell of the file's encoding.
    unsigned char head[3] = {};
    size_t got = f.Read(head, sizeof head);
    bool utf16 = got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF) ||
                              (head[0] != 0 && head[0] < 0x80 && head[1] == 0) ||
                              (head[0] == 0 && head[1] != 0 && head[1] < 0x80));
    bool utf8Mark = got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
    if (!f.Seek(utf8Mark ? 3 : 0)) return std::nullopt;
    IniReader reader(std::move(f), std::move(sectionNames));
    reader.utf16_ = utf16;
    if (utf16) reader.stoppedAt_ = 1;  // nothing of it is read as lines
    return reader;
}

// The file ends where no byte is left or the next line would begin with Ctrl-Z.
bool IniReader::AtEnd() {
    int c = file_.Peekc();
    return c == EOF || c == kCtrlZ;
}

bool IniReader::ReadLine(Line& line) {
    line.text.clear();
    line.whole.clear();
    line.wholeCut = false;
    line.holdsNul = false;
    if (stoppedAt_ != 0) return false;
    if (lineNumber_ >= kMaxLines) {
        stoppedAt_ = kMaxLines;
        return false;
    }
    for (;;) {
        int c = file_.Peekc();
        if (c == EOF || c == kCtrlZ) break;
        (void)file_.Getc();
        if (c == '\r') {
            if (file_.Peekc() == '\n') (void)file_.Getc();
            break;
        }
        if (c == '\n') break;
        if (c == '\0') line.holdsNul = true;
        char ch = static_cast<char>(c);
        if (line.text.size() < kShortLine) line.text += ch;
        if (line.whole.size() < kMaxLineLength) line.whole += ch;
        else if (!IsBlank(ch)) line.wholeCut = true;  // trailing blanks past the end would be trimmed anyway
    }
    ++lineNumber_;
    Trim(line.text);
    Trim(line.whole);
    return true;
}

std::optional<IniHeader> IniReader::NextSection() {
    std::string condition;  // cleared when the search begins, set by every "::" met on the way
    Line line;
    while (!AtEnd()) {
        if (!ReadLine(line)) return std::nullopt;
        const std::string& t = line.text;
        if (t.size() < 2 || t.front() != '[' || t.back() != ']') {
            NoteSkipped(t, false);
            continue;
        }
        std::string name = t.substr(1, t.size() - 2);
        Trim(name);
        size_t mark = name.find("::");
        const bool hasCondition = mark != std::string::npos;
        if (hasCondition) {
            condition = UpperCase(name.substr(mark + 2));
            name.erase(mark);
        }
        name = UpperCase(name);
        const bool known = std::find(sectionNames_.begin(), sectionNames_.end(), name) != sectionNames_.end();
        // A header with a NUL is faulty where it counts: a known section's,
        // or any with a condition, which the next known header may take.
        if (line.holdsNul && (known || hasCondition)) {
            stoppedAt_ = lineNumber_;
            return std::nullopt;
        }
        if (known) return IniHeader{name, condition, lineNumber_};
        NoteSkipped(t, true);
    }
    return std::nullopt;
}

void IniReader::NoteSkipped(const std::string& text, bool header) {
    if (text.empty() || text.front() == ';') return;
    if (skipped_.size() < kMaxSkipped) skipped_.push_back(IniSkippedLine{text, lineNumber_, header});
    ++skippedCount_;
}

IniSectionBody IniReader::ReadSection() {
    IniSectionBody body;
    Line line;
    while (!AtEnd()) {
        if (!ReadLine(line)) {
            body.unclosedAt = stoppedAt_;
            return body;
        }
        if (line.holdsNul) {  // what follows a NUL might be read as anything
            stoppedAt_ = body.unclosedAt = lineNumber_;
            body.stoppedAtNul = true;
            return body;
        }
        if (line.text.empty() || line.text[0] == ';') continue;
        if (UpperCase(line.text) == "[END]") return body;
        std::string value = line.text;
        std::string key = UpperCase(SplitAt(value, '='));
        Trim(key);
        Trim(value);
        body.entries.push_back(IniEntry{std::move(key), std::move(value), ValueBehindEquals(line.whole),
                                        line.wholeCut, lineNumber_});
    }
    body.unclosedAt = lineNumber_;
    return body;
}

}  // namespace tx
