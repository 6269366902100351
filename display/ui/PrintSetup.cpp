/*
 * Creates one shared QPrinter on first use and runs the page setup dialog on it, so choices made
 * there carry over to the next caller.
 */
#include "display/ui/PrintSetup.h"

#include <QCoreApplication>
#include <QPageSetupDialog>
#include <QPrinter>

namespace {

constexpr int kPrinterDpi = 300;
QPrinter* g_printer = nullptr;

}  // namespace

QPrinter& ProgramPrinter() {
    if (!g_printer) {
        g_printer = new QPrinter(QPrinter::PrinterResolution);
        g_printer->setResolution(kPrinterDpi);
        g_printer->setPageOrientation(QPageLayout::Landscape);
        // Printing needs the application; the printer goes before it does.
        qAddPostRoutine([] {
            delete g_printer;
            // With the pointer cleared, no one can reach the deleted printer through it.
            g_printer = nullptr;
        });
    }
    return *g_printer;
}

bool RunPrintSetup(QWidget* parent) {
    QPageSetupDialog dialog(&ProgramPrinter(), parent);
    return dialog.exec() == QDialog::Accepted;
}
