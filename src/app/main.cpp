// tovalex [-q | -v] [-w] [-c] [--report FILE] [JOBFILE]: runs the job in JOBFILE (default
// TOVALEX.INI), or with --check tells the job file's problems.
#include <string>

#include "app/CommandLine.h"
#include "app/JobFileReview.h"
#include "app/JobRunner.h"
#include "app/MainWindow.h"
#include "report/Reporter.h"
#include "platform/Dialup.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "platform/OptionStore.h"
#include "platform/Window.h"
#include "ui/PlainWindow.h"
#include "ui/TerminalWindow.h"

namespace {

// One run of a job file at a time: the lock on the job file is held until
// the process ends. False (the status in *exitCode) when the run must not start.
bool TakeJobLock(platform::FileLock& lock, const tx::JobFileResult& loaded, const std::string& shown, bool wait,
                 int* exitCode) {
    platform::LockResult taken = lock.Take(loaded.openedName, false);
    if (taken == platform::LockResult::Busy && wait) {
        platform::WriteStderr("tovalex: " + shown + " is being run by another tovalex; waiting for that run to end\n");
        taken = lock.Take(loaded.openedName, true);
    }
    if (taken == platform::LockResult::Busy) {
        platform::WriteStderr("tovalex: " + shown +
                              " is being run by another tovalex; this run does not start (--wait waits for it)\n");
        *exitCode = tx::kExitRunning;
        return false;
    }
    if (taken == platform::LockResult::Failed)
        platform::WriteStderr("tovalex: " + shown + ": warning: the job file cannot be locked (" + lock.Problem() +
                              "); a second run of it would not be kept out\n");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    platform::SetArguments(argc, argv);
    const tx::CommandLine command = tx::ParseCommandLine(platform::Arguments());
    switch (command.action) {
        case tx::ProgramAction::Help: platform::WriteStdout(tx::HelpText()); return tx::kExitDone;
        case tx::ProgramAction::Version: platform::WriteStdout(tx::BannerText() + "\n"); return tx::kExitDone;
        case tx::ProgramAction::Refuse:
            platform::WriteStderr("tovalex: " + command.problem + "\n" + tx::UsageLine() + "\n");
            return tx::kExitJobFile;
        case tx::ProgramAction::Check: return tx::CheckJobFile(command.jobFile, command.quiet);
        case tx::ProgramAction::Run: break;
    }
    platform::IgnoreBrokenPipe();

    const std::string jobFileName = tx::JobFileNameFrom(command.jobFile);
    tx::JobFileResult loaded = tx::ReviewJobFile(jobFileName);
    platform::FileLock lock;
    if (loaded.status == tx::JobFileStatus::Loaded) {
        // The warnings come before the window takes the terminal.
        const std::string shown = tx::ShownName(loaded, command.jobFile);
        std::string warnings;
        for (const tx::JobFileProblem& p : loaded.problems) warnings += tx::ProblemLine(shown, p) + "\n";
        if (!warnings.empty()) platform::WriteStderr(warnings);
        int exitCode = tx::kExitDone;
        if (!TakeJobLock(lock, loaded, shown, command.wait, &exitCode)) return exitCode;
    }

    std::unique_ptr<platform::Window> window;
    if (command.quiet)
        window = ui::MakeQuietWindow();
    else if (ui::StdoutIsTerminal())
        window = ui::MakeTerminalWindow();
    if (!window) window = ui::MakePlainWindow();
    int exitCode = tx::kExitDone;
    {
        platform::Window* face = window.get();
        tx::JobRun run(face, jobFileName, command.jobFile, std::move(loaded), command.verbose);
        run.ReportTo(command.reportFile);
        tx::MainWindow form(
            *face, platform::DefaultOptionStorePath(), platform::DefaultDialupDir(), [&run] { return run.Run().exitCode; },
            [&run](int signal) { run.Interrupt(signal); }, [&run] { run.CloseByHand(); });
        // Closed by hand while the job runs: the job's record is finished (in
        // Run), then the process ends at once, without waiting for the worker
        // (nothing is destroyed before the exit).
        if (!form.Run()) platform::ExitProcess(tx::kExitClosedByHand);
        exitCode = form.ExitCode();
    }  // the worker has ended here
    window.reset();
    platform::ExitProcess(exitCode);
}
