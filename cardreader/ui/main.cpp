// pontrix: the card reader of the KORVO storage module.
#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "cardreader/ui/CPontrixApp.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "platform/ui/QuitRequests.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Dravelin Software"));
    QCoreApplication::setApplicationName(QStringLiteral("pontrix"));
    // Qt adopts the user's locale; the files' numbers need '.'.
    std::setlocale(LC_NUMERIC, "C");
    // SIGTERM, Ctrl+C, a closed terminal or the session's end close the
    // dialog as Quit does, so the settings are written.
    platform::QuitRequests quit;

    CPontrixApp app;
    CPontrixApp::StartOptions options;
    options.tokens.assign(argv, argv + argc);
    options.whileOpen = [&quit](CPontrixDlg& dlg) { quit.CloseOnRequest(&dlg); };
    return app.InitInstance(std::move(options));
}
