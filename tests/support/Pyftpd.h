#pragma once
// A real pyftpdlib server (Debian's python3-pyftpdlib under /usr/bin/python3)
// on a free port of 127.0.0.1, serving a writable folder of its own to one
// user with a password, with a passive port range of its own. Needs no root.
// Its log lives in a folder of its own.
//
// Besides pyftpdlib as it comes, it can answer as other servers people run
// do: a small handler of pyftpdlib's, written into the server's folder,
// turns commands off or writes listings in another form.
#include <string>

#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace txtest {

// How the server answers, besides pyftpdlib's own way.
enum class PyftpdKind {
    Standard,       // pyftpdlib as it comes: MLST offered, LIST in the Unix form
    MlsdOnly,       // LIST refused ("502"); MLSD as it comes
    Dos,            // no MLST; LIST in the DOS form of IIS ("12-13-26  03:04PM  <DIR>  name")
    DosEmpty550,    // as Dos, and an empty folder's LIST answered "550 No files found."
    Unreadable,     // no MLST; LIST in a form no robot reads (EPLF: "+i8388621.48594,m825718503,r,s280,\tname")
    NoListing,      // no MLST, no MLSD; LIST refused ("502")
    NoRename,       // RNFR refused ("502"), as servers that keep no renames
    // No MLST; LIST in the Unix form with every file's size 100 bytes more
    // than the file has (a listing taken before the file changed, or one
    // that counts otherwise).
    ListSizesPlus100,
    // No MLST; LIST as it comes, but RETR first cuts the file by 100 bytes
    // (at least to empty) and sends it whole as it then is: the file shrank
    // between the listing and the download.
    ShrinkOnRetr,
};

class Pyftpd {
public:
    static constexpr const char* kUser = "txpy";
    static constexpr const char* kPassword = "tovalex-py";

    explicit Pyftpd(PyftpdKind kind = PyftpdKind::Standard);
    bool Running() const { return process_.Running(); }
    int Port() const { return port_; }
    // The folder the user sees as "/" (native path, no final "/").
    std::string Root() const { return dir_ / "root"; }
    // What the server wrote (its log goes to standard error).
    std::string Log() const { return dir_.Read("server.log"); }

private:
    TempDir dir_;
    ServerProcess process_;
    int port_ = 0;
};

// True when /usr/bin/python3 has the pyftpdlib module.
bool PyftpdlibAvailable();

}  // namespace txtest
