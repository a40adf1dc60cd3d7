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
#include "mirror/LinkPlan.h"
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

// What make install puts below its prefix.
std::vector<std::string> InstalledFiles() {
    std::vector<std::string> files = {"bin/tovalex", "share/man/man1/tovalex.1", "share/man/man5/tovalex.ini.5"};
    for (const char* example : {"TOVALEX.INI", "tovalex.crontab", "tovalex.service", "tovalex.timer",
                                "tovalex@.service", "tovalex@.timer", "tovalex-cronjob.yaml"})
        files.push_back(std::string("share/doc/tovalex/examples/") + example);
    return files;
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
    // The files a mirror keeps are those the robot writes: its state folder
    // with the pages' originals, not a NAME.orig~tovalex beside each page.
    const std::string stateFolder(tx::kStateFolder);
    EXPECT_TRUE(HasLineStartingWith(page.out, "LOCATION/" + stateFolder + "/")) << page.out;
    EXPECT_NE(Flowing(page.out).find("originals/PATH is a page rewritten for offline browsing as the server sent it"),
              std::string::npos);
    EXPECT_FALSE(HasLineStartingWith(page.out, "NAME.orig~tovalex"));
}

TEST(Installation, MakeInstallFillsAThrowAwayRoot) {
    TempDir root;
    auto made = RunProgram("/usr/bin/make", {"-C", kSource, "install", "BUILD=" + std::string(TOVALEX_BINARY_DIR),
                                             "DESTDIR=" + root.Path(), "PREFIX=/opt/tx"},
                           root.Path(), 600);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const std::string prefix = root.Path() + "/opt/tx";
    for (const std::string& file : InstalledFiles())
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
    EXPECT_EQ(files, InstalledFiles().size());
}

// make install PREFIX=/usr, as a package builds it: every example that starts
// the program names /usr/bin/tovalex, the program is stripped, and the
// systemd units pass systemd-analyze verify in the installed root.
TEST(Installation, AnInstallBelowUsrRunsAsShipped) {
    TempDir root;
    auto made = RunProgram("/usr/bin/make", {"-C", kSource, "install", "BUILD=" + std::string(TOVALEX_BINARY_DIR),
                                             "DESTDIR=" + root.Path(), "PREFIX=/usr"},
                           root.Path(), 600);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
    const std::string examples = root.Path() + "/usr/share/doc/tovalex/examples/";
    for (const auto& [file, command] : std::vector<std::pair<std::string, std::string>>{
             {"tovalex.crontab", "30 2 * * *  /usr/bin/tovalex -q /etc/tovalex/nightly.ini"},
             {"tovalex.service", "ExecStart=/usr/bin/tovalex -q %d/nightly.ini"},
             {"tovalex@.service", "ExecStart=/usr/bin/tovalex -q %d/%i.ini"}}) {
        const std::string text = txtest::ReadFile(examples + file);
        EXPECT_NE(text.find("\n" + command + "\n"), std::string::npos) << file << ":\n" << text;
        EXPECT_EQ(text.find("/usr/local"), std::string::npos) << file << ":\n" << text;
    }
    for (const char* file : {"tovalex.timer", "tovalex@.timer", "TOVALEX.INI", "tovalex-cronjob.yaml"})
        EXPECT_EQ(txtest::ReadFile(examples + file), txtest::ReadFile(kSource + "/examples/" + file)) << file;

    // Stripped: no symbol table, no debugging sections; it still runs.
    const std::string program = root.Path() + "/usr/bin/tovalex";
    auto sections = RunProgram("/bin/sh", {"-c", "readelf -S -W '" + program + "'"}, root.Path(), 30);
    ASSERT_EQ(sections.exitCode, 0) << sections.err;
    EXPECT_NE(sections.out.find(".text"), std::string::npos) << sections.out;
    for (const char* section : {".symtab", ".debug_info", ".debug_line"})
        EXPECT_EQ(sections.out.find(section), std::string::npos) << section;
    auto version = RunProgram(program, {"--version"}, root.Path(), 30);
    EXPECT_EQ(version.out, "TOVALEX 1.15.005\n");

    if (!std::filesystem::exists("/usr/bin/systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze is not installed: the units were not verified";
    if (!std::filesystem::is_directory("/usr/lib/systemd/system"))
        GTEST_SKIP() << "no /usr/lib/systemd/system: the targets the units name are missing";
    // The root as a machine would have it: the units where an administrator
    // puts them, and this machine's targets they are ordered against.
    const std::string units = root.Path() + "/etc/systemd/system/";
    std::filesystem::create_directories(units);
    std::filesystem::create_directories(root.Path() + "/usr/lib/systemd/system");
    for (const char* unit : {"tovalex.service", "tovalex.timer", "tovalex@.service", "tovalex@.timer"})
        std::filesystem::copy_file(examples + unit, units + unit);
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/systemd/system"))
        if (entry.path().extension() == ".target" && entry.is_regular_file())
            std::filesystem::copy_file(entry.path(), root.Path() + "/usr/lib/systemd/system/" +
                                                         entry.path().filename().string());
    // MANPATH: the pages the units name (Documentation=) are the installed ones.
    auto verified = RunProgram(
        "/bin/sh",
        {"-c", "MANPATH='" + root.Path() + "/usr/share/man' systemd-analyze verify --root='" + root.Path() +
                   "' /etc/systemd/system/tovalex.service /etc/systemd/system/tovalex.timer tovalex@nightly.service "
                   "tovalex@nightly.timer"},
        root.Path(), 120);
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");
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
    // The services read the private copy systemd makes of the job file (%d:
    // LoadCredential=); the crontab line reads the job file itself.
    struct Example {
        std::string file, marker, jobFile, credential;
    } examples[] = {
        {"/examples/tovalex.crontab", "30 2 * * *", "/etc/tovalex/nightly.ini", ""},
        {"/examples/tovalex.service", "ExecStart=", "%d/nightly.ini",
         "LoadCredential=nightly.ini:/etc/tovalex/nightly.ini"},
        {"/examples/tovalex@.service", "ExecStart=", "%d/%i.ini", "LoadCredential=%i.ini:/etc/tovalex/%i.ini"},
    };
    for (const Example& e : examples) {
        std::string command;
        const std::vector<std::string> lines = txtest::Lines(txtest::ReadFile(kSource + e.file));
        for (const std::string& line : lines)
            if (line.rfind(e.marker, 0) == 0) command = line;
        ASSERT_FALSE(command.empty()) << e.file;
        tx::CommandLine line = tx::ParseCommandLine(arguments(command));
        EXPECT_EQ(line.action, tx::ProgramAction::Run) << command << " " << line.problem;
        EXPECT_EQ(line.jobFile, e.jobFile) << command;
        if (!e.credential.empty()) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), e.credential), lines.end()) << e.file;
        }
    }
}

// The Kubernetes example: it parses; one run of its job file at a time
// (concurrencyPolicy: Forbid); the job file comes from the ConfigMap, the
// password from a Secret that the file does not hold, the mirror from a
// volume kept between runs. Its init step, run here on the ConfigMap's job
// file, puts the Secret's password in verbatim, in a file only its owner
// reads, and the job file it gives passes --check.
TEST(Installation, TheKubernetesCronJobKeepsItsRunsApartAndItsPasswordSecret) {
    if (RunProgram("/usr/bin/python3", {"-c", "import yaml"}, "/", 30).exitCode != 0)
        GTEST_SKIP() << "python3 with its yaml module (python3-yaml) is not installed: the YAML was not read";
    TempDir d;
    d.Write("read.py", R"(import sys, yaml
docs = [doc for doc in yaml.safe_load_all(open(sys.argv[1])) if doc]
for doc in docs:
    print("object", doc["kind"], doc["metadata"]["name"])
    if doc["kind"] == "ConfigMap":
        for name, text in doc["data"].items():
            open(sys.argv[2] + "/config-" + name, "w").write(text)
    if doc["kind"] == "PersistentVolumeClaim":
        print("claim", doc["metadata"]["name"], " ".join(doc["spec"]["accessModes"]))
    if doc["kind"] == "CronJob":
        spec = doc["spec"]
        print("concurrencyPolicy", spec["concurrencyPolicy"])
        pod = spec["jobTemplate"]["spec"]["template"]["spec"]
        print("restartPolicy", pod["restartPolicy"])
        for volume in pod["volumes"]:
            kind = [k for k in volume if k != "name"][0]
            source = volume[kind]
            ref = source.get("name") or source.get("secretName") or source.get("claimName") or source.get("medium")
            print("volume", volume["name"], kind, ref)
        for group in ("initContainers", "containers"):
            for c in pod[group]:
                for m in c["volumeMounts"]:
                    print("mount", group, m["name"], m["mountPath"], "ro" if m.get("readOnly") else "rw")
                if group == "containers":
                    print("command", " ".join(c["command"]))
                else:
                    open(sys.argv[2] + "/init.sh", "w").write(c["command"][2])
)");
    auto read = RunProgram("/usr/bin/python3", {d / "read.py", kSource + "/examples/tovalex-cronjob.yaml", d.Path()},
                           d.Path(), 30);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const std::vector<std::string> facts = txtest::Lines(read.out);
    auto has = [&](const std::string& fact) { return std::find(facts.begin(), facts.end(), fact) != facts.end(); };
    for (const char* fact : {"object ConfigMap tovalex-nightly", "object PersistentVolumeClaim tovalex-nightly",
                             "object CronJob tovalex-nightly", "claim tovalex-nightly ReadWriteOnce",
                             "concurrencyPolicy Forbid", "restartPolicy Never",
                             "volume config configMap tovalex-nightly", "volume secrets secret tovalex-nightly",
                             "volume job emptyDir Memory", "volume data persistentVolumeClaim tovalex-nightly",
                             "mount initContainers config /etc/tovalex/config ro",
                             "mount initContainers secrets /etc/tovalex/secrets ro",
                             "mount initContainers job /run/tovalex rw", "mount containers job /run/tovalex ro",
                             "mount containers data /data rw", "command tovalex -q /run/tovalex/nightly.ini"})
        EXPECT_TRUE(has(fact)) << fact << "\n" << read.out;
    EXPECT_FALSE(has("object Secret tovalex-nightly")) << "the password does not belong in the example";
    // The program sees neither the ConfigMap nor the Secret, only the job file put together.
    for (const std::string& fact : facts)
        EXPECT_FALSE(fact.starts_with("mount containers config") || fact.starts_with("mount containers secrets"))
            << fact;

    const std::string jobFile = d.Read("config-nightly.ini");
    ASSERT_FALSE(jobFile.empty());
    for (const std::string& line : txtest::Lines(jobFile))
        if (line.starts_with("PASSWORD=")) {
            EXPECT_EQ(line, "PASSWORD=@secret:ftp-password");
        }

    // The init step, with the mounts as folders of this test.
    std::string script = d.Read("init.sh");
    ASSERT_FALSE(script.empty());
    for (const auto& [mount, folder] : std::vector<std::pair<std::string, std::string>>{
             {"/etc/tovalex/config", "config"}, {"/etc/tovalex/secrets", "secrets"}, {"/run/tovalex", "job"}}) {
        ASSERT_NE(script.find(mount), std::string::npos) << mount;
        for (size_t at; (at = script.find(mount)) != std::string::npos;) script.replace(at, mount.size(), d / folder);
    }
    const std::string password = "p&s\\1/\"$x 'q';%d";
    d.Write("config/nightly.ini", jobFile);
    d.Write("secrets/ftp-password", password);  // as a Secret's file: no line end
    std::filesystem::create_directories(d / "job");
    d.Write("init.sh", script);
    auto init = RunProgram("/bin/sh", {d / "init.sh"}, d.Path(), 30);
    ASSERT_EQ(init.exitCode, 0) << init.err;
    const std::string assembled = d.Read("job/nightly.ini");
    std::string expected = jobFile;
    expected.replace(expected.find("@secret:ftp-password"), std::string("@secret:ftp-password").size(), password);
    EXPECT_EQ(assembled, expected);
    struct stat st{};
    ASSERT_EQ(stat((d / "job/nightly.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A key that is not mounted ends the init step, so the run does not start.
    d.Write("config/nightly.ini", "[FTP]\nPASSWORD=@secret:other\n[END]\n");
    EXPECT_NE(RunProgram("/bin/sh", {d / "init.sh"}, d.Path(), 30).exitCode, 0);

    // The job file the run gets has no fault (its folders are the pod's, so
    // here they are warnings) and no warning about its password.
    d.Write("job/nightly.ini", assembled);
    chmod((d / "job/nightly.ini").c_str(), 0600);
    auto check = RunProgram(txtest::TovalexBinary(), {"--check", d / "job/nightly.ini"}, d.Path(), 30);
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(check.out.find(": error: "), std::string::npos) << check.out;
    EXPECT_EQ(check.out.find("PASSWORD"), std::string::npos) << check.out;
}
