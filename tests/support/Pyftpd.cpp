#include "support/Pyftpd.h"

#include <filesystem>

#include "support/Ports.h"
#include "support/RunProgram.h"
#include "support/Text.h"

namespace txtest {

namespace {
constexpr const char* kPython = "/usr/bin/python3";
// Passive data ports, taken from the same run right after the control port.
constexpr int kPassivePorts = 10;

// The server of the kinds other than Standard: pyftpdlib's handler with
// commands taken away or listings written otherwise.
//     server.py KIND HOST PORT USER PASSWORD ROOT FIRST-LAST
constexpr const char* kServerScript = R"PY(
import os, stat, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, proto_cmds
from pyftpdlib.servers import FTPServer

kind, host, port, user, password, root, ports = sys.argv[1:8]
first, last = (int(p) for p in ports.split("-"))

class DosFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            st = os.stat(os.path.join(basedir, name))
            when = time.strftime("%m-%d-%y  %I:%M%p", time.gmtime(st.st_mtime))
            what = "<DIR>         " if stat.S_ISDIR(st.st_mode) else str(st.st_size).rjust(20)
            yield ("%s %s %s\r\n" % (when, what, name)).encode("utf8")

class EplfFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            st = os.stat(os.path.join(basedir, name))
            what = "/" if stat.S_ISDIR(st.st_mode) else "r,s%d" % st.st_size
            yield ("+i%d.%d,m%d,%s,\t%s\r\n" % (st.st_dev, st.st_ino, st.st_mtime, what, name)).encode("utf8")

class PlusHundredFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        for name in listing:
            st = os.stat(os.path.join(basedir, name))
            when = time.strftime("%b %d %H:%M", time.gmtime(st.st_mtime))
            if stat.S_ISDIR(st.st_mode):
                line = "drwxr-xr-x 1 owner group %d %s %s" % (st.st_size, when, name)
            else:
                line = "-rw-r--r-- 1 owner group %d %s %s" % (st.st_size + 100, when, name)
            yield (line + "\r\n").encode("utf8")

class Handler(FTPHandler):
    proto_cmds = dict(proto_cmds)

    def ftp_RETR(self, file):
        if kind == "shrink-on-retr" and os.path.isfile(file):
            os.truncate(file, max(0, os.path.getsize(file) - 100))
        return FTPHandler.ftp_RETR(self, file)

    def ftp_LIST(self, path):
        if kind in ("mlsd-only", "no-listing"):
            self.respond("502 LIST not implemented.")
            return
        if kind == "dos-empty-550" and self.fs.isdir(path) and not os.listdir(path):
            self.respond("550 No files found.")
            return
        return FTPHandler.ftp_LIST(self, path)

if kind in ("dos", "dos-empty-550", "unreadable", "no-listing", "list-plus-100", "shrink-on-retr"):
    for command in ("MLST", "MLSD"):
        Handler.proto_cmds.pop(command, None)
if kind == "no-rename":
    Handler.proto_cmds.pop("RNFR", None)
    Handler.proto_cmds.pop("RNTO", None)
if kind in ("dos", "dos-empty-550"):
    Handler.abstracted_fs = DosFS
if kind == "unreadable":
    Handler.abstracted_fs = EplfFS
if kind == "list-plus-100":
    Handler.abstracted_fs = PlusHundredFS

authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
Handler.authorizer = authorizer
Handler.passive_ports = range(first, last + 1)
server = FTPServer((host, int(port)), Handler)
server.serve_forever()
)PY";

// These names must match the strings the script compares kind against. mlsd-only refuses LIST and
// keeps MLSD. dos and dos-empty-550 list in DOS style, and dos-empty-550 also answers 550 for an
// empty folder. unreadable lists in EPLF form. list-plus-100 reports each file as 100 bytes
// larger. shrink-on-retr truncates a file by 100 bytes before each RETR. no-listing refuses LIST
// and has no MLST or MLSD.
const char* KindName(PyftpdKind kind) {
    switch (kind) {
        case PyftpdKind::Standard: return "standard";
        case PyftpdKind::MlsdOnly: return "mlsd-only";
        case PyftpdKind::Dos: return "dos";
        case PyftpdKind::DosEmpty550: return "dos-empty-550";
        case PyftpdKind::Unreadable: return "unreadable";
        case PyftpdKind::NoListing: return "no-listing";
        case PyftpdKind::NoRename: return "no-rename";
        case PyftpdKind::ListSizesPlus100: return "list-plus-100";
        case PyftpdKind::ShrinkOnRetr: return "shrink-on-retr";
    }
    // Reached only with a value that no case above names.
    return "standard";
}

}  // namespace

// True only when importing the module exits with status 0.
bool PyftpdlibAvailable() {
    TempDir here;
    return RunProgram(kPython, {"-c", "import pyftpdlib"}, here.Path(), 30).exitCode == 0;
}

Pyftpd::Pyftpd(PyftpdKind kind) {
    std::error_code ec;
    std::filesystem::create_directories(Root(), ec);
    // Only the scripted kinds need server.py.
    if (kind != PyftpdKind::Standard) WriteFile(dir_ / "server.py", kServerScript);
    for (int attempt = 0; attempt < 5 && !Running(); ++attempt) {
        int first = FreePortRun(1 + kPassivePorts);
        if (first <= 0) continue;
        // With first 25000, the control port is 25000 and the passive range is "25001-25010".
        std::string range = std::to_string(first + 1) + "-" + std::to_string(first + kPassivePorts);
        // The Standard command line allows writes with -w and takes the passive range with -r; the
        // script takes its arguments in the order its header comment lists.
        std::vector<std::string> argv =
            kind == PyftpdKind::Standard
                ? std::vector<std::string>{kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(first),
                                           "-u", kUser, "-P", kPassword, "-d", Root(), "-w", "-r", range}
                : std::vector<std::string>{kPython, dir_ / "server.py", KindName(kind), "127.0.0.1",
                                           std::to_string(first), kUser, kPassword, Root(), range};
        // port_ is set only by a start that succeeded, so it stays 0 after five failed tries.
        if (process_.Start(argv, dir_ / "server.log", first)) port_ = first;
    }
}

}  // namespace txtest
