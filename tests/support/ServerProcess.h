#pragma once
// A server program that a test runs in the background: started with a
// bounded wait until its port accepts, stopped (TERM, then KILL) by its
// own process id when the object goes.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace txtest {

class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Runs argv (argv[0] a full path) with standard input from /dev/null and
    // standard output and error appended to logPath. inChild, when given,
    // runs in the new process before the program starts; it may use system
    // calls only (no allocation: the test process has threads) and returns
    // false to give up. True once 127.0.0.1:port (with ipv6: [::1]:port)
    // accepts a connection; false when the program ended first or 10 s
    // passed (it is then stopped).
    bool Start(const std::vector<std::string>& argv, const std::string& logPath, int port,
               const std::function<bool()>& inChild = {}, bool ipv6 = false);
    void Stop();
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace txtest
