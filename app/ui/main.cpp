// QuenfelW: analysis of bat calls from zero-crossing recordings.
#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "app/ui/CMainFrame.h"
#include "app/ui/CQuenfelApp.h"
#include "app/ui/ProgramParts.h"
#include "platform/ui/QuitRequests.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Dravelin Software"));
    QCoreApplication::setApplicationName(QStringLiteral("QuenfelW"));
    // Qt adopts the user's locale; the files' "%lf" numbers need '.'.
    std::setlocale(LC_NUMERIC, "C");
    // SIGTERM, Ctrl+C, a closed terminal or the session's end close the main
    // window as the user does, so the configuration is written.
    platform::QuitRequests quit;

    // The tool dialogs of the subsystems above the shell.
    RegisterProgramTools();

    std::vector<std::string> tokens(argv, argv + argc);
    CQuenfelApp app;
    RegisterProgramWindows(app);
    CQuenfelApp::StartOptions options;
    options.tokens = tokens;
    int code = 0;
    if (app.InitInstance(std::move(options))) {
        quit.CloseOnRequest(app.MainFrame());
        code = QApplication::exec();
    }
    app.ExitInstance();
    return code;
}
