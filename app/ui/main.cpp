// QuenfelW: analysis of bat calls from zero-crossing recordings.
#include <QApplication>
#include <string>

#include "app/ui/CQuenfelApp.h"
#include "app/ui/ProgramParts.h"
#include "core/ProgramLog.h"
#include "platform/ui/ProgramProcess.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // SIGTERM, Ctrl+C, a closed terminal or the session's end close the main
    // window as the user does, so the configuration is written.
    platform::ProgramProcess process(QStringLiteral("QuenfelW"), [](const std::string& line) { LogEvent(line); });

    // The tool dialogs of the subsystems above the shell.
    RegisterProgramTools();

    CQuenfelApp app;
    RegisterProgramWindows(app);
    CQuenfelApp::StartOptions options;
    options.tokens.assign(argv, argv + argc);
    return app.Run(std::move(options), process.Quit());
}
