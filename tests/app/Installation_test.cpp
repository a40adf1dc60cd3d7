// What an administrator installs: the manual pages render without a warning
// and tell every option, exit status, section, key and TRANSFER option;
// `make install` puts the program, the pages and the examples below a
// throw-away root; the examples' command lines are ones the program takes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "app/CommandLine.h"
#include "job/JobFile.h"
#include "job/TransferLine.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/Text.h"

using txtest::RunProgram;
using txtest::TempDir;

namespace {

const std::string kSource = TOVALEX_SOURCE_DIR;

// The page as man shows it in a terminal 100 columns wide; its warnings in err.
txtest::ProgramResult Render(const std::string& page) {
    TempDir d;
    return RunProgram("/bin/sh", {"-c", "MANWIDTH=100 LC_ALL=C.UTF-8 man --warnings -l '" + page + "'"}, d.Path(), 60);
}

// The text with each run of blanks and line ends as one blank: a justified
// page spreads its words as its lines need.
std::string Flowing(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n';
        if (blank && !out.empty() && out.back() == ' ') continue;
        out += blank ? ' ' : c;
    }
    return out;
}

bool HasLineStartingWith(const std::string& text, const std::string& start) {
    for (const std::string& line : txtest::Lines(text)) {
        size_t first = line.find_first_not_of(' ');
        if (first != std::string::npos && line.compare(first, start.size(), start) == 0) return true;
    }
    return false;
}

}  // namespace

TEST(Installation, TheJobFilePageTellsEverySectionKeyAndOption) {
    auto page = Render(kSource + "/man/tovalex.ini.5");
    ASSERT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(page.err, "");
    for (const char* section : {"MAIN", "HTTP", "FTP"}) {
        EXPECT_TRUE(HasLineStartingWith(page.out, std::string("THE [") + section + "] SECTION")) << section;
        for (std::string_view key : tx::KnownKeys(section))
            EXPECT_TRUE(HasLineStartingWith(page.out, std::string(key) + "=")) << section << " " << key;
    }
    for (std::string_view option : tx::TransferOptionWords())
        EXPECT_TRUE(HasLineStartingWith(page.out, std::string(option))) << option;
    for (const char* part : {"THE JOB LOG", "Total time active", "Failed   01", "Skipped  04",
                             "Job interrupted by signal SIGTERM", "TRANSFER LINES"})
        EXPECT_NE(Flowing(page.out).find(Flowing(part)), std::string::npos) << part;
}

TEST(Installation, TheProgramPageTellsEveryOptionAndExitStatus) {
    auto page = Render(kSource + "/man/tovalex.1");
    ASSERT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(page.err, "");
    // Every option line of the usage text ("  -c, --check ...") is one of the page's.
    std::regex option(R"(^  (-\w, --\w+) )");
    size_t options = 0;
    for (const std::string& line : txtest::Lines(tx::HelpText())) {
        std::smatch m;
        if (!std::regex_search(line, m, option)) continue;
        ++options;
        EXPECT_TRUE(HasLineStartingWith(page.out, m[1].str())) << m[1].str();
    }
    EXPECT_EQ(options, 6u);
    for (int status : {tx::kExitDone, tx::kExitFailures, tx::kExitJobFile, tx::kExitRunning, tx::kExitClosedByHand})
        EXPECT_TRUE(std::regex_search(page.out, std::regex("\n       " + std::to_string(status) + "  +\\S")))
            << status << "\n" << page.out;
    for (const char* heading : {"SYNOPSIS", "OPTIONS", "EXIT STATUS", "FILES", "ENVIRONMENT", "EXAMPLES"})
        EXPECT_TRUE(HasLineStartingWith(page.out, heading)) << heading;
}

TEST(Installation, MakeInstallFillsAThrowAwayRoot) {
    TempDir root;
    auto made = RunProgram("/usr/bin/make", {"-C", kSource, "install", "BUILD=" + std::string(TOVALEX_BINARY_DIR),
                                             "DESTDIR=" + root.Path(), "PREFIX=/opt/tx"},
                           root.Path(), 600);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const std::string prefix = root.Path() + "/opt/tx";
    for (const char* file : {"bin/tovalex", "share/man/man1/tovalex.1", "share/man/man5/tovalex.ini.5",
                             "share/doc/tovalex/examples/TOVALEX.INI", "share/doc/tovalex/examples/tovalex.crontab",
                             "share/doc/tovalex/examples/tovalex.service", "share/doc/tovalex/examples/tovalex.timer"})
        EXPECT_TRUE(std::filesystem::is_regular_file(prefix + "/" + file)) << file;
    auto version = RunProgram(prefix + "/bin/tovalex", {"--version"}, root.Path(), 30);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "TOVALEX 1.15.005\n");
    // The installed page is found where man looks for it.
    auto found = RunProgram("/bin/sh", {"-c", "MANPATH='" + prefix + "/share/man' man -w tovalex.ini"}, root.Path(), 30);
    EXPECT_EQ(found.out, prefix + "/share/man/man5/tovalex.ini.5\n") << found.err;
    // Nothing was installed outside the root, nothing of the tests within it.
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 7u);
}

// The demo builds the program alone: `make run` never builds a test.
TEST(Installation, MakeRunBuildsTheProgramAlone) {
    TempDir d;
    auto plan = RunProgram("/usr/bin/make", {"-n", "-C", kSource, "run", "BUILD=" + std::string(TOVALEX_BINARY_DIR)},
                           d.Path(), 60);
    ASSERT_EQ(plan.exitCode, 0) << plan.err;
    size_t builds = 0;
    for (const std::string& line : txtest::Lines(plan.out)) {
        if (line.find("cmake --build") == std::string::npos) continue;
        ++builds;
        EXPECT_NE(line.find("--target tovalex"), std::string::npos) << line;
    }
    EXPECT_EQ(builds, 1u) << plan.out;
}

// The crontab line and the service's ExecStart= run the job, as the program reads them.
TEST(Installation, TheExamplesCommandLinesAreTakenAsTheyStand) {
    auto arguments = [](const std::string& command) {
        std::vector<std::string> words;
        std::istringstream in(command);
        for (std::string w; in >> w;) words.push_back(w);
        auto program = std::find_if(words.begin(), words.end(),
                                    [](const std::string& w) { return w.ends_with("/tovalex"); });
        return program == words.end() ? std::vector<std::string>{} : std::vector<std::string>(program + 1, words.end());
    };
    for (const auto& [file, marker] : std::vector<std::pair<std::string, std::string>>{
             {"/examples/tovalex.crontab", "30 2 * * *"}, {"/examples/tovalex.service", "ExecStart="}}) {
        std::string command;
        for (const std::string& line : txtest::Lines(txtest::ReadFile(kSource + file)))
            if (line.rfind(marker, 0) == 0) command = line;
        ASSERT_FALSE(command.empty()) << file;
        tx::CommandLine line = tx::ParseCommandLine(arguments(command));
        EXPECT_EQ(line.action, tx::ProgramAction::Run) << command << " " << line.problem;
        EXPECT_EQ(line.jobFile, "/etc/tovalex/nightly.ini") << command;
    }
}
