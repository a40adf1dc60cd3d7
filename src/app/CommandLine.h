#pragma once
// The program's command line:
//
//     tovalex [-q | -v] [-w] [-c] [--report FILE] [JOBFILE]
//
//   -c, --check    read the job file and tell every problem; run nothing
//   -q, --quiet    nothing on standard output (failures still on standard error)
//   -v, --verbose  the job log's lines on the output as well
//   -w, --wait     when another run of the job holds it, wait for that run
//                  to end (without: end at once with exit status 3)
//   --report FILE  the run's JSON report (instead of [MAIN] REPORT); also
//                  --report=FILE
//   -h, --help     the usage text;  -V, --version  the banner
//   --             every argument after it is a job file name
//
// Options may stand before or after the job file name, and short ones may
// be joined ("-qw"). Anything else that begins with "-" is refused, never
// taken as a job file name; so is a second job file name.
#include <string>
#include <string_view>
#include <vector>

namespace tx {

enum class ProgramAction {
    Run,      // run the job
    Check,    // read and check the job file only
    Help,     // print the usage text
    Version,  // print the banner
    Refuse,   // the command line is wrong: problem says how
};

struct CommandLine {
    ProgramAction action = ProgramAction::Run;
    std::string jobFile;  // as given; empty: the default job file
    std::string reportFile;  // --report FILE; empty: none given
    bool quiet = false, verbose = false, wait = false;
    std::string problem;  // with Refuse: "unknown option -x", ...
};

// The arguments without the program's name.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// "Usage: tovalex [-q | -v] [-w] [-c] [--report FILE] [JOBFILE]"
std::string UsageLine();
// The whole usage text: options, the job file, exit statuses.
std::string HelpText();

// The exit statuses of the program.
inline constexpr int kExitDone = 0;          // the job ran and every transfer it tried was completed
inline constexpr int kExitFailures = 1;      // the job ran, but something it tried failed
inline constexpr int kExitJobFile = 2;       // the job file cannot be opened or is faulty; a wrong command line; faults found by --check
inline constexpr int kExitRunning = 3;       // another run of the same job file holds it
inline constexpr int kExitClosedByHand = 130;  // the window was closed by hand before the job ended

}  // namespace tx
