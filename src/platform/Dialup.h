#pragma once
// Dial-up networking: an active connection is a running PPP link, a pid
// file "ppp*.pid" in the run directory holding the process id of its pppd.
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct DialupConnection {
    std::string name;  // the pid file's name without ".pid", e.g. "ppp0"
    pid_t pid = 0;
};

// The folder named by TOVALEX_DIALUP_DIR when it is set (tests point it at
// a folder of their own), else "/run" (or "/var/run" where there is no /run).
std::string DefaultDialupDir();

// The running links, in name order; pid files of ended processes are passed over.
std::vector<DialupConnection> ListDialupConnections(const std::string& runDir);

// Hangs the link up as poff does: SIGTERM to its pppd. Nothing is waited for.
bool HangUpDialup(const DialupConnection& conn);

}  // namespace platform
