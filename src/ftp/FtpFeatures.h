#pragma once
// What a server says it can do, read from its reply to FEAT (RFC 2389),
// from the reply's lines alone (no socket).
//
//     211-Features:
//      MLST type*;size*;modify*;perm*;
//      EPSV
//      AUTH TLS
//     211 End
//
// Each line between the first and the last names one feature, after a
// blank; the feature's name is read without regard to case, and its
// parameters follow it. A reply other than 211, or one of a single line,
// offers nothing: the robot then uses what every server has (LIST, PASV).
#include <string>
#include <string_view>
#include <vector>

namespace tx {

struct FtpFeatures {
    bool mlst = false;   // MLST offered: directories are listed with MLSD (RFC 3659)
    bool mlstModify = false;  // MLST lists the "modify" fact: exact modification times
    bool mlstSize = false;    // MLST lists the "size" fact
    bool epsv = false;   // EPSV named (servers may answer it without naming it)
    bool authTls = false;  // AUTH TLS offered
    bool utf8 = false;   // UTF8: names are UTF-8

    bool operator==(const FtpFeatures&) const = default;
};

// Reads the lines of a FEAT reply (its code and every line, the first and
// the last included).
[[nodiscard]] FtpFeatures ParseFeatures(int code, const std::vector<std::string>& lines);

}  // namespace tx
