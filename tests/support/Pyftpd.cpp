#include "support/Pyftpd.h"

#include <filesystem>

#include "support/Ports.h"
#include "support/RunProgram.h"

namespace txtest {

namespace {
constexpr const char* kPython = "/usr/bin/python3";
constexpr int kPassivePorts = 10;
}  // namespace

bool PyftpdlibAvailable() {
    TempDir here;
    return RunProgram(kPython, {"-c", "import pyftpdlib"}, here.Path(), 30).exitCode == 0;
}

Pyftpd::Pyftpd() {
    std::error_code ec;
    std::filesystem::create_directories(Root(), ec);
    for (int attempt = 0; attempt < 5 && !Running(); ++attempt) {
        int first = FreePortRun(1 + kPassivePorts);
        if (first <= 0) continue;
        std::string range = std::to_string(first + 1) + "-" + std::to_string(first + kPassivePorts);
        if (process_.Start({kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(first), "-u", kUser,
                            "-P", kPassword, "-d", Root(), "-w", "-r", range},
                           dir_ / "server.log", first))
            port_ = first;
    }
}

}  // namespace txtest
