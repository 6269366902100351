/*
 * Shows the parameters of one measured call in a three-column list and runs the three buttons
 * below it. The constructor makes the widgets, OnInitBar resets the stored call and sets up the
 * columns, and ShowCall stores a new call with the view's colours. The last two both end in
 * FillList, which rebuilds the rows from the stored call alone. Saving takes the file name from
 * the shared theConfiguration and leaves the writing to the frame's active view; it stays disabled
 * until OnChooseFile has set FileChosen.
 */
#include "display/ui/MeasureWindow.h"

#include "core/VRconfiguration.h"
#include "display/VRviewstate.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/MeasureSaveTarget.h"
#include "display/ui/QuenfelFrame.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/VRChildFrame.h"
#include "platform/ui/MessageBox.h"

#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

namespace {

// Red sits in the lowest byte, then green, then blue: 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromColourRef(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Two decimals, so 45.678 becomes "45.68". The buffer size bounds the output: a huge value is cut
// off, not written past the end.
QString Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", v);
    return QString::fromLatin1(text);
}

}  // namespace

MeasureWindow::MeasureWindow(QWidget* parent) : VRDialogBar(parent) {
    list = new QTreeWidget(this);
    // The object names are the ControlId numbers in decimal (here kList), so a widget can be
    // looked up by its id. Keep both in step.
    list->setObjectName(QStringLiteral("1474"));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAllColumnsShowFocus(true);
    scanButton = new QPushButton(QStringLiteral("Scan"), this);
    scanButton->setObjectName(QStringLiteral("1238"));
    saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("1237"));
    saveButton->setDefault(true);
    chooseFileButton = new QPushButton(QStringLiteral("Choose File"), this);
    chooseFileButton->setObjectName(QStringLiteral("1414"));
    // Fixing the size here makes width() valid at once, both for the minimum width below and for
    // OnSize. The height is capped so that a tall style button still fits the strip.
    for (QPushButton* b : {scanButton, saveButton, chooseFileButton})
        b->setFixedSize(b->sizeHint().width(), std::min(b->sizeHint().height(), kButtonStrip));
    connect(scanButton, &QPushButton::clicked, this, [this] { OnScan(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(chooseFileButton, &QPushButton::clicked, this, [this] { OnChooseFile(); });
    // The bar is never narrower than its three buttons side by side (the
    // style decides their widths, often more than 180 pixels together).
    setMinimumWidth(
        std::max(180, kButtonGap * 4 + scanButton->width() + chooseFileButton->width() + saveButton->width()));
    // FileChosen is still 0, so "Save" starts out disabled.
    UpdateSaveState();
}

MeasureWindow::~MeasureWindow() = default;

void MeasureWindow::InstallAsMeasureBar() {
    // The bar is built without a parent and returned as a raw pointer. If Create fails, it is
    // deleted here and the factory's caller gets null.
    VRChildFrame::MeasureBarFactory() = [](QWidget* parent) -> VRDialogBar* {
        auto* bar = new MeasureWindow;
        if (!bar->Create(parent, MeasureWindow::kTemplate, 0, MeasureWindow::kTemplate)) {
            delete bar;
            return nullptr;
        }
        return bar;
    };
}

int MeasureWindow::OnInitBar() {
    // When the base set-up fails, the list is left untouched and the failure is passed on as 0.
    if (!VRDialogBar::OnInitBar()) return 0;
    // Drops any earlier call, so the list shows the values of a default VRfilterResult until
    // ShowCall brings one.
    call = VRfilterResult();
    list->clear();
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Param"), QStringLiteral("Value"), QStringLiteral("Units")});
    QTreeWidgetItem* header = list->headerItem();
    header->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    header->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    header->setTextAlignment(2, Qt::AlignLeft | Qt::AlignVCenter);
    list->setColumnWidth(0, 64);
    list->setColumnWidth(1, 64);
    list->setColumnWidth(2, 40);
    FillList();
    return 1;
}

void MeasureWindow::ShowCall(const VRviewstate& state, const VRfilterResult& measured) {
    QPalette p = list->palette();
    p.setColor(QPalette::Base, FromColourRef(state.ColourMeasureBackground));
    p.setColor(QPalette::Window, FromColourRef(state.ColourMeasureTextBackground));
    p.setColor(QPalette::Text, FromColourRef(state.ColourMeasureText));
    list->setPalette(p);
    // Must come before FillList, which reads only this member. OnSave later takes the call's
    // FileName from it too.
    call.Assign(measured);
    FillList();
}

// Rebuilds all rows from the stored call, so it can be run again at any time. The divisors in the
// table turn stored units into shown ones: an Fc of 45250000 appears as 45.25 kHz, a Dur of 5200
// as 5.20 ms.
void MeasureWindow::FillList() {
    struct Row {
        const char* param;
        // Selects how column 1 is written. A text row ignores value, and an integer row carries
        // its number as a double and is cast back when shown.
        int kind;  // 0 blank, 1 text, 2 integer, 3 value
        double value;
        const char* units;
    };
    const VRfilterResult& c = call;
    // The order here is the order on screen; the blank rows only separate groups.
    const Row rows[] = {
        {"Mode", 1, 0, ""},
        {"", 0, 0, ""},
        {"N", 2, double(c.N), ""},
        {"", 0, 0, ""},
        {"Fc", 3, c.Fc / 1000000.0, "kHz"},
        {"Sc", 3, c.Sc / 1000.0, "OPS"},
        {"Dur", 3, c.Dur / 1000.0, "ms"},
        {"", 0, 0, ""},
        {"Fmax", 3, c.Fmax / 1000000.0, "kHz"},
        {"Fmin", 3, c.Fmin / 1000000.0, "kHz"},
        {"Fmean", 3, c.Fmean / 1000000.0, "kHz"},
        {"", 0, 0, ""},
        {"Ntbc", 2, double(c.Ntbc), ""},
        {"TBC", 3, c.TBC / 1000.0, "ms"},
        {"", 0, 0, ""},
        {"Fknee", 3, c.Fknee / 1000000.0, "kHz"},
        {"Tknee", 3, c.Tknee / 1000.0, "ms"},
        {"Qk", 3, c.Qk / 1000.0, "%"},
        {"", 0, 0, ""},
        {"S1", 3, c.S1 / 1000.0, "OPS"},
        {"Tc", 3, c.Tc / 1000.0, "ms"},
        {"Qual", 3, c.Qual / 1000.0, "%"},
    };
    list->clear();
    for (const Row& r : rows) {
        // Passing the list as parent appends the item and gives the list ownership; the clear()
        // above deletes the items of the previous fill.
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::fromLatin1(r.param));
        switch (r.kind) {
        case 1: item->setText(1, QStringLiteral("legacy")); break;
        case 2: item->setText(1, QString::number(static_cast<int>(r.value))); break;
        case 3: item->setText(1, Number(r.value)); break;
        default: break;
        }
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(2, QString::fromLatin1(r.units));
    }
    update();
}

void MeasureWindow::resizeEvent(QResizeEvent* event) {
    VRDialogBar::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

// The list takes everything above the button strip, and its height stops at 0 when the bar is
// lower than the strip.
void MeasureWindow::OnSize(int cx, int cy) {
    list->setGeometry(0, 0, cx, std::max(cy - kButtonStrip, 0));
    // Centres a button in the strip: with cy 200 and a button 17 high, the top is 179 + 2 = 181.
    auto top = [cy](QPushButton* b) { return cy - kButtonStrip + (kButtonStrip - b->height()) / 2; };
    scanButton->move(kButtonGap, top(scanButton));
    saveButton->move(cx - kButtonGap - saveButton->width(), top(saveButton));
    // "Choose File" stands at a third of the width, moved only as far as it
    // must to keep clear of its neighbours.
    const int lowest = scanButton->x() + scanButton->width() + kButtonGap;
    // With buttons 50, 70 and 50 wide and cx 240, the limits are 56 and 114, so the wanted 240 / 3
    // - 3 = 77 stands. At cx 182 both limits are 56 and the wanted 57 gives way. If the limits
    // ever cross, the lower one wins and the button stays clear of "Scan".
    const int highest = saveButton->x() - kButtonGap - chooseFileButton->width();
    chooseFileButton->move(std::max(lowest, std::min(cx / 3 - 3, highest)), top(chooseFileButton));
}

void MeasureWindow::UpdateSaveState() { saveButton->setEnabled(OnUpdateSave()); }

// Changes the configured file and enables "Save" only after a confirmed choice; a cancelled dialog
// returns an empty name and leaves both as they were.
void MeasureWindow::OnChooseFile() {
    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = QStringLiteral("txt");
    const std::string& current = theConfiguration.MeasureFile;
    // The configuration holds the name in the file system's 8-bit encoding, so it is decoded here
    // and encoded again when stored.
    request.initialPath = current.empty() ? QStringLiteral("Params.txt") : QFile::decodeName(current.c_str());
    request.filter = QStringLiteral("Call Parameter txt files (*.txt)");
    request.parent = this;
    const QString chosen = CallViewServices::RunFileDialog(request);
    if (chosen.isEmpty()) return;
    theConfiguration.MeasureFile = QFile::encodeName(chosen).toStdString();
    // Set before UpdateSaveState, which derives the button's state from it.
    FileChosen = 1;
    UpdateSaveState();
}

void MeasureWindow::OnSave() {
    // Checked again because the handler is public and can be run without the button, whose
    // disabled state would otherwise be the only guard.
    if (!OnUpdateSave()) return;
    QuenfelFrame* frame = nullptr;
    // The bar may sit several widgets below its frame, so the parents are climbed until the first
    // QuenfelFrame.
    for (QWidget* w = parentWidget(); w != nullptr && frame == nullptr; w = w->parentWidget())
        frame = qobject_cast<QuenfelFrame*>(w);
    if (frame == nullptr) return;
    // A cross cast: the target interface is separate from the view's base class. It yields null
    // for a missing view as well as for one that cannot write measures, and in both cases nothing
    // is saved.
    auto* target = dynamic_cast<MeasureSaveTarget*>(frame->ActiveView());
    if (target == nullptr) return;
    target->SaveMeasures(call.FileName, theConfiguration.MeasureFile);
}

void MeasureWindow::OnScan() {
    const auto& create = CallViewServices::Instance().createScanDialog;
    // An unset creator and one that returns null both lead to the message box.
    QWidget* dialog = create ? create() : nullptr;
    if (dialog == nullptr) {
        platform::ShowMessageBox(this, QStringLiteral("Cannot create dialog"));
        return;
    }
    // show() returns at once, so the bar stays usable while the dialog is open.
    dialog->show();
}
