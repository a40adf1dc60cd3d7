// The command line: options before or after the job file, joined short
// options, and what is refused instead of being taken as a job file name.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using tx::CommandLine;
using tx::ParseCommandLine;
using tx::ProgramAction;

// Each case runs its arguments through ParseCommandLine and always checks the action. Unless the
// case is refused, it then checks the job file and the quiet, verbose and wait switches.
TEST(CommandLine, OptionsAndTheJobFile) {
    struct Case {
        std::vector<std::string> args;
        ProgramAction action;
        std::string jobFile;
        bool quiet, verbose, wait;
        // This part is searched for inside line.problem rather than compared whole, so the message
        // may carry more around it. Every refused case below gives a non-empty part, since an
        // empty one would match any problem.
        std::string problem;  // a part of it, with Refuse
    } cases[] = {
        {{}, ProgramAction::Run, "", false, false, false, ""},
        {{"nightly.ini"}, ProgramAction::Run, "nightly.ini", false, false, false, ""},
        {{"-q", "nightly"}, ProgramAction::Run, "nightly", true, false, false, ""},
        {{"nightly", "--quiet"}, ProgramAction::Run, "nightly", true, false, false, ""},
        {{"-v", "-w", "job.ini"}, ProgramAction::Run, "job.ini", false, true, true, ""},
        {{"-wv", "job.ini"}, ProgramAction::Run, "job.ini", false, true, true, ""},
        {{"--wait", "--verbose"}, ProgramAction::Run, "", false, true, true, ""},
        {{"--check", "job.ini"}, ProgramAction::Check, "job.ini", false, false, false, ""},
        {{"job.ini", "-c"}, ProgramAction::Check, "job.ini", false, false, false, ""},
        {{"-cq", "job.ini"}, ProgramAction::Check, "job.ini", true, false, false, ""},
        {{"--help"}, ProgramAction::Help, "", false, false, false, ""},
        {{"-c", "-h"}, ProgramAction::Help, "", false, false, false, ""},
        {{"-V"}, ProgramAction::Version, "", false, false, false, ""},
        {{"--version", "job.ini"}, ProgramAction::Version, "job.ini", false, false, false, ""},
        // After "--" every argument is a name, also one that begins with "-".
        {{"-q", "--", "-odd.ini"}, ProgramAction::Run, "-odd.ini", true, false, false, ""},
        {{"-"}, ProgramAction::Run, "-", false, false, false, ""},
        // Refused, never taken as a job file name.
        {{"-x"}, ProgramAction::Refuse, "", false, false, false, "unknown option -x"},
        {{"-qx", "job.ini"}, ProgramAction::Refuse, "", false, false, false, "unknown option -x (in -qx)"},
        {{"--chek", "job.ini"}, ProgramAction::Refuse, "", false, false, false, "unknown option --chek"},
        {{"job.ini", "--frobnicate"}, ProgramAction::Refuse, "", false, false, false, "unknown option --frobnicate"},
        {{"a.ini", "b.ini"}, ProgramAction::Refuse, "", false, false, false, "one job file at a time: a.ini and b.ini"},
        {{"-q", "-v"}, ProgramAction::Refuse, "", false, false, false, "-q and -v cannot go together"},
    };
    // The cases expect joined short options such as -wv and -cq to set the same switches as their
    // separate forms. They also expect -h and -V to win over -c, and --version to still keep a job
    // file it was given.
    for (const Case& c : cases) {
        // The arguments joined with spaces name the case in any failure, e.g. "-q -- -odd.ini ",
        // so one failing case in the table can be told from the rest.
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        CommandLine line = ParseCommandLine(c.args);
        EXPECT_EQ(line.action, c.action);
        // For a refused line, only the problem text is checked; its job file and switches are left
        // unchecked.
        if (c.action == ProgramAction::Refuse) {
            EXPECT_NE(line.problem.find(c.problem), std::string::npos) << line.problem;
            continue;
        }
        EXPECT_EQ(line.jobFile, c.jobFile);
        EXPECT_EQ(line.quiet, c.quiet);
        EXPECT_EQ(line.verbose, c.verbose);
        EXPECT_EQ(line.wait, c.wait);
    }
}

// Each option is looked for in its "short, long" form, and each exit status with two spaces on
// both sides. A status must therefore stand apart in the text, not merely appear inside a longer
// number.
TEST(CommandLine, TheHelpTextNamesEveryOptionAndExitStatus) {
    const std::string help = tx::HelpText();
    for (const char* option : {"-c, --check", "-q, --quiet", "-v, --verbose", "-w, --wait", "-h, --help", "-V, --version",
                               "--report FILE"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (const char* status : {"  0  ", "  1  ", "  2  ", "  3  ", "  130  "})
        EXPECT_NE(help.find(status), std::string::npos) << status;
}

// --report takes the next argument (or what follows "=") as its file name;
// without a name it is refused, and an option after it is never taken as one.
TEST(CommandLine, ReportFile) {
    // An empty problem marks a case that should be accepted; it is then checked as Run, with its
    // report file, job file and quiet switch.
    struct Case {
        std::vector<std::string> args;
        std::string report, jobFile;
        bool quiet;
        std::string problem;  // a part of it; empty: accepted
    } cases[] = {
        {{"--report", "run.json", "job.ini"}, "run.json", "job.ini", false, ""},
        {{"job.ini", "--report", "run.json", "-q"}, "run.json", "job.ini", true, ""},
        {{"--report=out/run.json"}, "out/run.json", "", false, ""},
        {{"--report", "job.ini"}, "job.ini", "", false, ""},  // the name, not the job file
        {{"--", "--report"}, "", "--report", false, ""},     // after "--" a job file name
        {{"--report"}, "", "", false, "--report needs a file name"},
        {{"job.ini", "--report"}, "", "", false, "--report needs a file name"},
        {{"--report", "-q", "job.ini"}, "", "", false, "--report needs a file name"},
        {{"--report="}, "", "", false, "--report needs a file name"},
        {{"--reports", "x"}, "", "", false, "unknown option --reports"},
    };
    // "--report job.ini" is expected to use job.ini as the report name and leave no job file.
    // "--reports" is expected to be refused rather than taken as --report.
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        CommandLine line = ParseCommandLine(c.args);
        // A case with a problem must come back as Refuse, and only the given part of the problem
        // text is required.
        if (!c.problem.empty()) {
            EXPECT_EQ(line.action, ProgramAction::Refuse);
            EXPECT_NE(line.problem.find(c.problem), std::string::npos) << line.problem;
            continue;
        }
        // Printing line.problem on failure shows why an expected Run was refused instead.
        EXPECT_EQ(line.action, ProgramAction::Run) << line.problem;
        EXPECT_EQ(line.reportFile, c.report);
        EXPECT_EQ(line.jobFile, c.jobFile);
        EXPECT_EQ(line.quiet, c.quiet);
    }
}
