// Printing and print preview of the zero-crossing view: the view's picture
// on one page, scaled to fill the printable area (its shape kept).
#include "display/ui/VRView.h"

#include "display/ui/PrintSetup.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>

QPrinter& VRView::Printer() {
    QPrinter& printer = ProgramPrinter();
    printer.setDocName(windowTitle().isEmpty() ? QStringLiteral("QuenfelW") : windowTitle());
    return printer;
}

void VRView::PrintPicture(QPrinter& printer) {
    QPainter p;
    if (!p.begin(&printer)) return;
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QSize picture = size();
    if (picture.isEmpty()) return;
    // Two printer pixels to a screen pixel would leave most of a page at
    // printer resolution empty: the picture takes the whole printable width
    // or height instead.
    const double scale = std::min(static_cast<double>(page.width()) / picture.width(),
                                  static_cast<double>(page.height()) / picture.height());
    // Dots and one-pixel lines stay sharp: no lossy compression of the picture.
    p.setRenderHint(QPainter::LosslessImageRendering);
    p.scale(scale, scale);
    p.setClipRect(QRect(QPoint(0, 0), picture));
    OnDraw(p);
    p.end();
}

void VRView::PrintView() {
    QPrinter& printer = Printer();
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    PrintPicture(printer);
}

void VRView::PrintPreview() {
    QPrintPreviewDialog dialog(&Printer(), this);
    preview_ = &dialog;
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) { PrintPicture(*printer); });
    dialog.exec();
    preview_ = nullptr;
}
