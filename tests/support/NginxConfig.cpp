/*
 * Writes the nginx configuration the tests share, and reads its access log back once nginx has
 * stopped adding to it.
 */
#include "support/NginxConfig.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/TempDir.h"

namespace txtest {

std::string WriteNginxConfig(const std::string& folder, std::string_view servers) {
    const std::string& d = folder;
    // All the temporary paths below point into folder/tmp, so it must exist first.
    std::filesystem::create_directories(d + "/tmp");
    // The reqs format logs the request line alone, so each access-log line is one request.
    std::string conf =
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "error_log " + d + "/error.log;\npid " + d + "/nginx.pid;\n"
        "events { worker_connections 64; }\n"
        "http {\n"
        "  log_format reqs '$request';\n"
        "  access_log " + d + "/access.log reqs;\n"
        "  client_body_temp_path " + d + "/tmp/body;\n  proxy_temp_path " + d + "/tmp/proxy;\n"
        "  fastcgi_temp_path " + d + "/tmp/fastcgi;\n  uwsgi_temp_path " + d + "/tmp/uwsgi;\n"
        "  scgi_temp_path " + d + "/tmp/scgi;\n"
        "  types { text/html html htm; image/gif gif; image/png png; text/css css; text/plain txt;"
        " font/woff2 woff2; image/webp webp; }\n"
        "  default_type application/octet-stream;\n" +
        std::string(servers) + "}\n";
    std::string path = d + "/nginx.conf";
    WriteFile(path, conf);
    return path;
}

std::string SettledAccessLog(const std::string& folder) {
    std::string path = folder + "/access.log";
    std::string last = ReadFile(path);
    // Reads every 100 ms, up to 20 times, and returns once two reads in a row match, so it waits
    // about two seconds at most; after that it returns the last read.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::string now = ReadFile(path);
        if (now == last) break;
        last = now;
    }
    return last;
}

}  // namespace txtest
