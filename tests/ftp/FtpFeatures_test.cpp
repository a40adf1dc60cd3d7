// FEAT replies as servers write them.
#include "ftp/FtpFeatures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tx::FtpFeatures;

// Builds the expected result from the six flags the table checks. Other fields keep their
// defaults, so an expectation of {} means the reply leaves every flag at its default.
FtpFeatures With(bool mlst, bool modify, bool size, bool epsv, bool authTls, bool utf8) {
    FtpFeatures f;
    f.mlst = mlst;
    f.mlstModify = modify;
    f.mlstSize = size;
    f.epsv = epsv;
    f.authTls = authTls;
    f.utf8 = utf8;
    return f;
}

// Per the table: only a 211 reply counts, and features are read only from the lines between its
// first and last line. Names match as whole words in any case. MLST sets the modify and size flags
// when those facts are listed, with or without a star. AUTH counts as TLS only when TLS is one of
// its ;-separated mechanisms, so TLS-C does not.
TEST(ParseFeatures, ReadsTheFeaturesThatMatter) {
    struct Case {
        const char* what;
        int code;
        std::vector<std::string> lines;
        FtpFeatures features;
    } cases[] = {
        {"pyftpdlib",
         211,
         {"211-Features supported:", " EPRT", " EPSV", " MDTM", " MFMT", " MLST type*;perm*;size*;modify*;unique*;unix.mode;",
          " REST STREAM", " SIZE", " TVFS", " UTF8", "211 End FEAT."},
         With(true, true, true, true, false, true)},
        {"vsftpd with TLS",
         211,
         {"211-Features:", " AUTH TLS", " EPRT", " EPSV", " MDTM", " PASV", " PBSZ", " PROT", " REST STREAM", " SIZE",
          " TVFS", "211 End"},
         With(false, false, false, true, true, false)},
        {"facts in upper case, without stars, no size",
         211,
         {"211-Extensions", " mlst Type;Modify;", "211 END"},
         With(true, true, false, false, false, false)},
        {"AUTH with several mechanisms",
         211,
         {"211-Features", " AUTH SSL;TLS", "211 End"},
         With(false, false, false, false, true, false)},
        {"AUTH TLS-C only is not TLS", 211, {"211-Features", " AUTH TLS-C", "211 End"}, {}},
        {"a feature only in the final line counts for nothing", 211, {"211 MLST size*;"}, {}},
        {"FEAT not understood", 500, {"500 Unknown command."}, {}},
        {"no reply", 0, {}, {}},
        {"another code with feature lines", 214, {"214-Help", " MLST size*;", "214 End"}, {}},
        {"names that only begin like a feature", 211, {"211-Features", " MLSTX size*;", " EPSVX", "211 End"}, {}},
    };
    for (const auto& c : cases) {
        // The whole struct is compared, so a flag that the case does not expect fails the test
        // too.
        FtpFeatures got = tx::ParseFeatures(c.code, c.lines);
        EXPECT_EQ(got, c.features) << c.what;
    }
}

}  // namespace
