#include "app/CommandLine.h"

namespace tx {
namespace {

// Sets the option a long name or a short letter names; false for none.
bool TakeOption(std::string_view name, CommandLine& line) {
    if (name == "c" || name == "check") {
        if (line.action == ProgramAction::Run) line.action = ProgramAction::Check;
    } else if (name == "q" || name == "quiet") {
        line.quiet = true;
    } else if (name == "v" || name == "verbose") {
        line.verbose = true;
    } else if (name == "w" || name == "wait") {
        line.wait = true;
    } else if (name == "h" || name == "help") {
        line.action = ProgramAction::Help;
    } else if (name == "V" || name == "version") {
        if (line.action != ProgramAction::Help) line.action = ProgramAction::Version;
    } else {
        return false;
    }
    return true;
}

CommandLine Refused(std::string problem) {
    CommandLine line;
    line.action = ProgramAction::Refuse;
    line.problem = std::move(problem);
    return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false, named = false;
    for (size_t at = 0; at < arguments.size(); ++at) {
        const std::string& argument = arguments[at];
        if (!optionsEnded && (argument == "--report" || argument.rfind("--report=", 0) == 0)) {
            // The name is the next argument, or what follows "="; never an
            // option, so "--report -q" does not write a file named "-q".
            const bool joined = argument.size() > 8;
            const std::string name = joined ? argument.substr(9) : at + 1 < arguments.size() ? arguments[at + 1] : "";
            if (name.empty() || (!joined && name[0] == '-'))
                return Refused("--report needs a file name (--report FILE)");
            if (!joined) ++at;
            line.reportFile = name;
        } else if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument.size() > 2 && argument.compare(0, 2, "--") == 0) {
            if (!TakeOption(std::string_view(argument).substr(2), line)) return Refused("unknown option " + argument);
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            for (size_t i = 1; i < argument.size(); ++i)
                if (!TakeOption(std::string_view(argument).substr(i, 1), line))
                    return Refused("unknown option -" + argument.substr(i, 1) +
                                   (argument.size() > 2 ? " (in " + argument + ")" : ""));
        } else if (named) {
            return Refused("one job file at a time: " + line.jobFile + " and " + argument);
        } else {
            line.jobFile = argument;
            named = true;
        }
    }
    if (line.quiet && line.verbose) return Refused("-q and -v cannot go together");
    return line;
}

std::string UsageLine() { return "Usage: tovalex [-q | -v] [-w] [-c] [--report FILE] [JOBFILE]"; }

std::string HelpText() {
    return UsageLine() +
           "\n"
           "Runs the HTTP and FTP assignments of JOBFILE (default TOVALEX.INI in the\n"
           "current directory; \".INI\" is added to a name without a dot when needed).\n"
           "Progress is shown in the window (plain lines when output is not a terminal);\n"
           "the job log is the file named by LOG in the [MAIN] section.\n"
           "\n"
           "Options:\n"
           "  -c, --check    read the job file and tell every problem, with its line and\n"
           "                 key; run nothing\n"
           "  -q, --quiet    write nothing to standard output (failures still go to\n"
           "                 standard error)\n"
           "  -v, --verbose  show the job log's lines as well\n"
           "  -w, --wait     when another run of the same job file is running, wait for\n"
           "                 it to end (without -w: end at once with exit status 3)\n"
           "  --report FILE  when the run ends (also when it is stopped), write its\n"
           "                 account to FILE as JSON (see tovalex(1)); instead of\n"
           "                 REPORT in [MAIN]\n"
           "  -h, --help     this text\n"
           "  -V, --version  the version\n"
           "\n"
           "Exit status:\n"
           "  0  the job ran and every transfer it tried was completed\n"
           "     (--check: no fault found, though there may be warnings)\n"
           "  1  the job ran, but at least one file was not transferred whole\n"
           "     (or a login failed); the job log names each one and why\n"
           "  2  the job file could not be opened or holds a faulty line, or the\n"
           "     command line is wrong (--check: a fault was found)\n"
           "  3  another run of the same job file is running; nothing was done\n"
           "  130  the window was closed by hand before the job ended\n"
           "A run ended by SIGINT, SIGTERM or SIGHUP ends by that signal.\n"
           "See tovalex(1) and tovalex.ini(5).\n";
}

}  // namespace tx
