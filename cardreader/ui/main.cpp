// pontrix: the card reader of the KORVO storage module.
#include <QApplication>
#include <string>

#include "cardreader/PontrixLog.h"
#include "cardreader/ui/CPontrixApp.h"
#include "platform/ui/ProgramProcess.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    // SIGTERM, Ctrl+C, a closed terminal or the session's end close the
    // dialog as Quit does, so the settings are written.
    platform::ProgramProcess process(QStringLiteral("pontrix"),
                                     [](const std::string& line) { thePontrixLog.WriteLogLine(line); });

    CPontrixApp app;
    CPontrixApp::StartOptions options;
    options.tokens.assign(argv, argv + argc);
    options.quit = &process.Quit();
    return app.InitInstance(std::move(options));
}
