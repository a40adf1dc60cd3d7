// tovalex [JOBFILE]: runs the job in JOBFILE (default TOVALEX.INI).
#include <string>

#include "app/JobRunner.h"
#include "app/MainWindow.h"
#include "report/Reporter.h"
#include "platform/Dialup.h"
#include "platform/Process.h"
#include "platform/OptionStore.h"
#include "platform/Window.h"
#include "ui/PlainWindow.h"
#include "ui/TerminalWindow.h"

int main(int argc, char** argv) {
    std::string first = argc > 1 ? argv[1] : "";
    if (first == "--help" || first == "-h") {
        platform::WriteStdout(
            "Usage: tovalex [JOBFILE]\n"
            "Runs the HTTP and FTP assignments of JOBFILE (default TOVALEX.INI in the\n"
            "current directory; \".INI\" is added to a name without a dot when needed).\n"
            "Progress is shown in the window (plain lines when output is not a terminal);\n"
            "the job log is the file named by LOG in the [MAIN] section.\n");
        return 0;
    }
    if (first == "--version") {
        platform::WriteStdout(tx::BannerText() + "\n");
        return 0;
    }
    platform::SetArguments(argc, argv);
    platform::IgnoreBrokenPipe();
    auto window = ui::StdoutIsTerminal() ? ui::MakeTerminalWindow() : ui::MakePlainWindow();
    if (!window) window = ui::MakePlainWindow();
    int exitCode = 0;
    {
        platform::Window* face = window.get();
        tx::MainWindow form(*face, platform::DefaultOptionStorePath(), platform::DefaultDialupDir(), [face] {
            tx::RunJob(face, platform::Arguments());
            return 0;
        });
        // Closed by hand while the job runs: the process ends at once, without
        // waiting for the worker (nothing is destroyed before the exit).
        if (!form.Run()) platform::ExitProcess(130);
        exitCode = form.ExitCode();
    }  // the worker has ended here
    window.reset();
    platform::ExitProcess(exitCode);
}
