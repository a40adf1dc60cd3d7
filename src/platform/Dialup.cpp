/*
 * Finds running PPP links by reading "ppp*.pid" files in a run directory, and hangs one up by
 * signalling its process. ListDialupConnections probes each pid with signal 0 so that files left
 * by ended processes are passed over, and HangUpDialup sends SIGTERM to a pid taken from such a
 * listing.
 */
#include "platform/Dialup.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/Process.h"

namespace platform {

std::string DefaultDialupDir() {
    std::string chosen = EnvironmentValue("TOVALEX_DIALUP_DIR");
    if (!chosen.empty()) return chosen;
    struct stat st{};
    return stat("/run", &st) == 0 && S_ISDIR(st.st_mode) ? "/run" : "/var/run";
}

std::vector<DialupConnection> ListDialupConnections(const std::string& runDir) {
    std::vector<DialupConnection> out;
    DIR* d = opendir(runDir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // Names of 7 characters or fewer are skipped, since "ppp" and ".pid" take 7: "ppp0.pid"
        // (8) passes and "ppp.pid" does not.
        if (n.size() <= 7 || n.compare(0, 3, "ppp") != 0 || n.compare(n.size() - 4, 4, ".pid") != 0) continue;
        std::ifstream in(runDir + "/" + n);
        long pid = 0;
        // A pid of 0 or 1 is refused, since kill on 0 would reach this process's group and on 1
        // the init process.
        if (!(in >> pid) || pid <= 1) continue;
        // Only ESRCH drops the entry: EPERM, a process of another user, still shows that the
        // process exists.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) continue;
        out.push_back({n.substr(0, n.size() - 4), static_cast<pid_t>(pid)});
    }
    closedir(d);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
}

bool HangUpDialup(const DialupConnection& conn) { return conn.pid > 1 && kill(conn.pid, SIGTERM) == 0; }

}  // namespace platform
