/*
 * Turns the lines of a FEAT reply into an FtpFeatures. ParseFeatures passes over the first and
 * last line and trims each line between them. It upper-cases the word before the first blank and
 * compares it with MLST, EPSV, AUTH and UTF8; unknown words are ignored.
 */
#include "ftp/FtpFeatures.h"

namespace tx {

namespace {

// ASCII letters only; every other byte passes unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string UpperCopy(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = Upper(c);
    return out;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// True when the MLST fact list ("type*;size*;modify*;") names the fact.
bool NamesFact(std::string_view facts, std::string_view fact) {
    std::string upper = UpperCopy(facts);
    std::string wanted = UpperCopy(fact);
    std::size_t pos = 0;
    // The `<=` lets the part after the last ';' be tested too: in "size*;modify" MODIFY is found
    // without a closing ';'.
    while (pos <= upper.size()) {
        std::size_t end = upper.find(';', pos);
        std::string_view item = std::string_view(upper).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        // The '*' marks a fact listed by default, so "size*" counts as naming "size".
        if (!item.empty() && item.back() == '*') item.remove_suffix(1);
        if (item == wanted) return true;
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return false;
}

}  // namespace

FtpFeatures ParseFeatures(int code, const std::vector<std::string>& lines) {
    FtpFeatures features;
    // With fewer than three lines there is no feature line between the first and the last.
    if (code != 211 || lines.size() < 3) return features;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::string_view line = Trimmed(lines[i]);
        std::size_t blank = line.find(' ');
        std::string name = UpperCopy(line.substr(0, blank));
        // Without a blank the parameters are empty, so a bare "MLST" sets mlst but neither fact.
        std::string_view parameters = blank == std::string_view::npos ? std::string_view() : Trimmed(line.substr(blank + 1));
        if (name == "MLST") {
            features.mlst = true;
            features.mlstModify = NamesFact(parameters, "modify");
            features.mlstSize = NamesFact(parameters, "size");
        } else if (name == "EPSV") {
            features.epsv = true;
        } else if (name == "AUTH") {
            std::string upper = UpperCopy(parameters);
            for (std::size_t pos = 0; pos < upper.size();) {
                // Words split at blanks or ';': "AUTH SSL;TLS" sets authTls, "AUTH TLS-C" does
                // not.
                std::size_t end = upper.find_first_of(" ;", pos);
                std::string_view word = std::string_view(upper).substr(pos, end == std::string::npos ? std::string::npos : end - pos);
                if (word == "TLS") features.authTls = true;
                if (end == std::string::npos) break;
                pos = end + 1;
            }
        } else if (name == "UTF8") {
            features.utf8 = true;
        }
    }
    return features;
}

}  // namespace tx
