#pragma once
// The configuration every nginx of the tests starts from: one process in
// the foreground, its error log, pid file, access log (the request line
// alone) and temporary files in a folder of its own, and the file types
// the test sites use (anything else is application/octet-stream).
#include <string>
#include <string_view>

namespace txtest {

// Writes folder/nginx.conf: the shared head, then `servers` (server blocks,
// indented by two) inside its http block; makes folder/tmp for nginx's
// temporary files. Returns the configuration file's path.
std::string WriteNginxConfig(const std::string& folder, std::string_view servers);

// The request lines nginx, running with its configuration in `folder`, has
// logged so far, one per line. nginx logs a request after it has answered
// it, so the log is read until it has stood still for a tenth of a second
// (two seconds at the most).
std::string SettledAccessLog(const std::string& folder);

}  // namespace txtest
