// tovalex [JOBFILE]: runs the job in JOBFILE (default TOVALEX.INI).
#include <string>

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
            "the job log is the file named by LOG in the [MAIN] section.\n"
            "\n"
            "Exit status:\n"
            "  0  the job ran and every transfer it tried was completed\n"
            "  1  the job ran, but at least one file was not transferred whole\n"
            "     (or a login failed); the job log names each one and why\n"
            "  2  the job file could not be opened or holds a faulty line\n"
            "  130  the window was closed by hand before the job ended\n");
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
    tx::MainWindow form(*window, platform::DefaultOptionStorePath(), platform::DefaultDialupDir());
    bool endedByItself = form.Run();
    window.reset();
    platform::ExitProcess(endedByItself ? form.ExitCode() : 130);
}
