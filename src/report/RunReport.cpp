/*
 * Turns a RunReport into indented JSON by hand and writes it to disk. JsonQuoted escapes strings
 * and keeps only valid UTF-8, with Utf8Length checking each multibyte sequence. IsoLocalTime
 * formats a time with its UTC offset, and Field appends one "name": value member. WriteRunReport
 * writes to a temporary file beside the target, syncs and closes it, then moves it over the
 * target, returning "" on success or the error text.
 */
#include "report/RunReport.h"

#include <cerrno>

#include "common/FileHelpers.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace tx {
namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when none starts there.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    size_t n;
    uint32_t lowest;
    // ASCII bytes are always length 1.
    if (b < 0x80) return 1;
    // Lead bytes 0xC0, 0xC1 and those above 0xF4 are rejected here, since they can only start
    // overlong or out-of-range sequences.
    if (b >= 0xC2 && b <= 0xDF) n = 2, lowest = 0x80;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, lowest = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, lowest = 0x10000;
    else return 0;
    if (i + n > text.size()) return 0;
    // Keeps the lead byte's payload bits: for n = 2 the mask is 0x1F, for n = 3 it is 0x0F.
    uint32_t cp = b & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // For E2 82 AC: cp goes 0x02, then 0x82, then 0x20AC, at least 0x800, so 3.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it gives 0 as overlong.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong, too large, surrogate
    return n;
}

// last drops the trailing comma for the final member of an object.
void Field(std::string& out, const char* indent, const char* name, const std::string& value, bool last = false) {
    out += indent;
    out += JsonQuoted(name);
    out += ": ";
    out += value;
    out += last ? "\n" : ",\n";
}

std::string Number(int64_t n) { return std::to_string(n); }

}  // namespace

std::string JsonQuoted(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            const size_t n = Utf8Length(text, i);
            if (n == 0) {
                // Each byte of a bad sequence becomes its own replacement: C0 80 gives two.
                out += "\\ufffd";  // not UTF-8: the replacement character, one per byte
                ++i;
                continue;
            }
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        ++i;
    }
    out += '"';
    return out;
}

std::string IsoLocalTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[40];
    // An empty string signals a strftime failure.
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local) == 0) return "";
    long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    // Example: tm_gmtoff 19800 gives 330 minutes, so "+05:30"; -18000 gives "-05:00".
    const int hours = static_cast<int>(offset / 60 % 100), minutes = static_cast<int>(offset % 60);
    const char zone[] = {sign, static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
                         static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10)};
    return std::string(text) + std::string(zone, sizeof zone);
}

std::string RunReportJson(const RunReport& report) {
    std::string out = "{\n";
    Field(out, "  ", "report", "1");
    Field(out, "  ", "jobFile", JsonQuoted(report.jobFile));
    Field(out, "  ", "started", JsonQuoted(IsoLocalTime(report.started)));
    Field(out, "  ", "ended", JsonQuoted(IsoLocalTime(report.ended)));
    Field(out, "  ", "exitStatus", Number(report.exitStatus));
    // An empty stoppedBy is written as JSON null.
    Field(out, "  ", "stoppedBy", report.stoppedBy.empty() ? "null" : JsonQuoted(report.stoppedBy));
    out += "  \"assignments\": [";
    for (size_t i = 0; i < report.assignments.size(); ++i) {
        const AssignmentRecord& a = report.assignments[i];
        out += i == 0 ? "\n    {\n" : ",\n    {\n";
        const char* in = "      ";
        Field(out, in, "name", JsonQuoted(a.name));
        Field(out, in, "kind", JsonQuoted(a.kind));
        Field(out, in, "finished", a.finished ? "true" : "false");
        Field(out, in, "downloaded", Number(a.downloaded));
        Field(out, in, "uploaded", Number(a.uploaded));
        Field(out, in, "skipped", Number(a.skipped));
        Field(out, in, "failed", Number(a.failed));
        Field(out, in, "bytes", Number(a.bytes));
        Field(out, in, "seconds", Number(a.seconds));
        out += "      \"failures\": [";
        for (size_t k = 0; k < a.failures.size(); ++k) {
            const FailureRecord& f = a.failures[k];
            out += k == 0 ? "\n" : ",\n";
            out += "        {\"target\": " + JsonQuoted(f.target) + ", \"reason\": " + JsonQuoted(f.reason) + "}";
        }
        // An empty list closes as "[]" on the same line; a filled one closes on its own indented
        // line.
        out += a.failures.empty() ? "]\n" : "\n      ]\n";
        out += "    }";
    }
    out += report.assignments.empty() ? "]\n" : "\n  ]\n";
    out += "}\n";
    return out;
}

std::string WriteRunReport(const std::string& path, const RunReport& report) {
    if (path.empty()) return platform::FileError::MissingFolder().Text();
    // Example: "out/run.json" gives folder "out/" and base "run.json"; a path with no slash has an
    // empty folder.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) return "it names a folder, not a file";
    // A name of our own beside the report: another run writing the same
    // report has its own process id.
    const std::string temporary = folder + "." + base + "." + std::to_string(platform::ProcessId()) + ".tmp";
    const std::string text = RunReportJson(report);
    // Its folders are made when missing, as the job log's are; what stays
    // missing fails the creation below.
    if (!folder.empty()) (void)ForceDirectory(folder);
    platform::File out;
    if (const platform::FileError made = out.CreateNew(temporary); made.Failed()) return made.Text();
    // Whole on disk before it takes the name.
    platform::FileError error;
    // A write or sync error takes precedence over a close error.
    if (!out.Write(text) || !out.Sync()) error = out.WriteError();
    if (const platform::FileError closed = out.Close(); error.Ok() && closed.Failed()) error = closed;
    // The target is replaced only when the whole text was written, synced and closed.
    if (error.Ok()) error = platform::ReplaceFile(temporary, path);
    if (error.Ok()) return "";
    (void)platform::EraseFile(temporary);
    return error.Text();
}

}  // namespace tx
