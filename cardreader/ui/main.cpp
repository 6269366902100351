// pontrix: the card reader of the KORVO storage module.
#include <QApplication>
#include <clocale>
#include <string>
#include <vector>

#include "cardreader/ui/CPontrixApp.h"

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Dravelin Software"));
    QCoreApplication::setApplicationName(QStringLiteral("pontrix"));
    // Qt adopts the user's locale; the files' numbers need '.'.
    std::setlocale(LC_NUMERIC, "C");

    CPontrixApp app;
    CPontrixApp::StartOptions options;
    options.tokens.assign(argv, argv + argc);
    return app.InitInstance(std::move(options));
}
