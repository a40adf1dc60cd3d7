#pragma once
// The HTTP assignment runner: fetches an assignment's URL into its location
// and, for HTML pages, follows the SRC and HREF links within the level
// bound, breadth-first, each URL once, each stored at the one place
// LinkPlan gives it, over http and https. What pages and stylesheets need
// to be shown (images, srcset candidates, stylesheets named by LINK
// elements, the url() and @import references of stylesheets, STYLE elements
// and STYLE attributes) is fetched at every level. With TRANSLATE the pages
// and stylesheets are rewritten at the end so that every link to a file of
// the mirror opens it. A file to be rewritten is kept as the server sent it
// in the location's state folder (KeptOriginalFile), so a repeat run parses
// what the server sent and rewrites it the same way. Every file is written
// through a platform::FileSink below the location: nothing outside it.
#include "http/HttpFetcher.h"
#include "job/JobFile.h"
#include "mirror/HostMemory.h"
#include "mirror/LocationGuard.h"
#include "mirror/VisitedSet.h"
#include "net/TlsContext.h"
#include "report/Reporter.h"

namespace tx {

// The folder an assignment mirrors into, as the crawl writes it: "/"
// separators, ending in "/" unless empty. Assignments with one location
// share one VisitedSet.
std::string MirrorLocation(const HttpAssignment& assignment);

// Runs one [HTTP] assignment. True when its URL was stored (or found
// current under IFMOD). visited is shared by the job's assignments with
// the same MirrorLocation: a URL is fetched once per job and location.
// Without IFMOD the location is emptied only once the start URL has
// answered 200, just before its body is stored, and never when the guard
// finds a file of keep inside it (the job log then says why). tls: the
// run's TLS settings, for https URLs. servers: what the run has learned of
// the servers it asked, shared by the job's assignments: a server that
// could not be reached is not tried again, and robots.txt (ROBOTS=YES) is
// asked for once per server.
//
// A URL not stored gets one job-log line, "Unable to complete download of
// URL: REASON" (the status line of the answer, or why there was none),
// counted as a failure; the window shows the client's own lines, then
// "Unable to complete download of URL". Links to servers HOSTS does not
// name are never requested; the links left untried for a server that
// could not be reached are counted, in one line at the assignment's end.
bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited, const ProtectedPaths& keep, const TlsContext& tls, HostMemory& servers);
// The same, with every request (the crawl's own and its workers', robots.txt
// among them) made through fetcher rather than over the network.
bool RunHttpAssignment(const HttpAssignment& assignment, const JobSettings& settings, Reporter& reporter,
                       VisitedSet& visited, const ProtectedPaths& keep, const TlsContext& tls, HostMemory& servers,
                       const HttpFetcher& fetcher);

}  // namespace tx
