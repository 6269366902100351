/*
 * Builds the Download Options dialog and moves its settings to and from PontrixDlgValues. Controls
 * are registered under their ids, and the other methods find them through that table. Call Load
 * before showing the dialog and Store after OK: accept lets the dialog close only once the numbers
 * are valid, and Store relies on that. The click handlers keep at least one of "Use" and "Save on
 * Cal" ticked.
 */
#include "cardreader/ui/DlgAutosaveParams.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/ui/MessageBox.h"

namespace {

// Both bounds are allowed: for 1 to 64, accept takes 1 and 64 and refuses 0 and 65.
struct Range {
    int id, low, high;
};
// Numbers with a range; Smooth has none.
constexpr Range kRanges[] = {{DlgAutosaveParams::kDivRatio, 1, 64},
                             {DlgAutosaveParams::kMaxTbc, 1, 10},
                             {DlgAutosaveParams::kLineLength, 3, 50}};

}  // namespace

DlgAutosaveParams::DlgAutosaveParams(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Download Options"));
    auto* layout = new QVBoxLayout(this);
    auto check = [this](int id, const QString& text) {
        auto* c = new QCheckBox(text, this);
        // Check, Edit and Control work from this table, so a control left out of it cannot be
        // loaded, stored or enabled.
        controls_[id] = c;
        return c;
    };
    auto edit = [this](int id) {
        auto* e = new QLineEdit(this);
        // This only keeps other characters out while typing. An empty field or a lone minus sign
        // can still be left behind, and the real ranges are narrower, so accept checks again.
        e->setValidator(new QIntValidator(-999999, 999999, e));
        controls_[id] = e;
        return e;
    };
    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        // Id 0 marks a fixed label that is never looked up later.
        if (id) controls_[id] = l;
        return l;
    };

    auto* general = new QGridLayout;
    general->addWidget(check(kSplitNights, QStringLiteral("Split nights")), 0, 0);
    general->addWidget(label(0, QStringLiteral("Division Ratio")), 0, 1);
    general->addWidget(edit(kDivRatio), 0, 2);
    general->addWidget(check(kZcFilenames, QStringLiteral("filenames .zc ")), 1, 0);
    general->addWidget(check(kSaveDatFile, QStringLiteral("Save Dat File")), 1, 1);
    // The box is hidden but still loaded and stored, so its setting passes through the dialog
    // unchanged.
    controls_[kSaveDatFile]->setVisible(false);
    layout->addLayout(general);

    auto group = [this, layout](const QString& title) {
        auto* g = new QGroupBox(title, this);
        auto* l = new QGridLayout(g);
        layout->addWidget(g);
        return l;
    };
    group(QStringLiteral("Wav, GPS etc"))->addWidget(check(kMakeOther, QStringLiteral("Generate")), 0, 0);
    group(QStringLiteral("Status File"))->addWidget(check(kMakeStatus, QStringLiteral("Generate")), 0, 0);
    group(QStringLiteral("Vireta files"))->addWidget(check(kMakeVireta, QStringLiteral("Generate")), 0, 0);
    QGridLayout* zca = group(QStringLiteral("ZCA files"));
    zca->addWidget(check(kMakeZca, QStringLiteral("Generate")), 0, 0);
    auto* zcaGroup = new QButtonGroup(this);
    int column = 1;
    // Load and Store compute these ids as kZcaRaw plus 0, 1 or 2, so the three must stay
    // consecutive and in this order. The button group allows one choice at a time.
    for (auto [id, text] : {std::pair{kZcaRaw, "Raw"}, {kZca5m, "5m synch"}, {kZca40T10k, "40T10k"}}) {
        auto* r = new QRadioButton(QString::fromLatin1(text), this);
        controls_[id] = r;
        zcaGroup->addButton(r, id);
        zca->addWidget(r, 0, column++);
    }
    QGridLayout* autoSave = group(QStringLiteral("AutoSave parameters"));
    autoSave->addWidget(check(kUseAuto, QStringLiteral("Use")), 0, 0);
    autoSave->addWidget(check(kSaveOnCal, QStringLiteral("Save on Cal")), 0, 1);
    autoSave->addWidget(label(kMaxTbcLabel, QStringLiteral("Max TBC (secs)")), 1, 0);
    autoSave->addWidget(edit(kMaxTbc), 1, 1);
    autoSave->addWidget(label(kLineLengthLabel, QStringLiteral("Min Line Length")), 2, 0);
    autoSave->addWidget(edit(kLineLength), 2, 1);
    autoSave->addWidget(label(kSmoothLabel, QStringLiteral("Smooth")), 3, 0);
    autoSave->addWidget(edit(kSmooth), 3, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    controls_[1] = buttons->button(QDialogButtonBox::Ok);
    controls_[2] = buttons->button(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgAutosaveParams::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgAutosaveParams::reject);
    layout->addWidget(buttons);

    // The clicked signal comes from the user's clicks and not from setChecked, so Load and the
    // handlers can change the boxes without triggering these slots.
    connect(Check(kUseAuto), &QCheckBox::clicked, this, &DlgAutosaveParams::OnUseClicked);
    connect(Check(kSaveOnCal), &QCheckBox::clicked, this, &DlgAutosaveParams::OnSaveOnCalClicked);
}

// Gives null when the id belongs to another kind of control. The callers use the result untested,
// so they must pass a checkbox id.
QCheckBox* DlgAutosaveParams::Check(int id) const { return qobject_cast<QCheckBox*>(Control(id)); }

QLineEdit* DlgAutosaveParams::Edit(int id) const { return qobject_cast<QLineEdit*>(Control(id)); }

void DlgAutosaveParams::Load(const PontrixDlgValues& v) {
    const std::pair<int, int> checks[] = {
        {kSplitNights, v.doFolderPerNight}, {kMakeOther, v.makeOther},        {kMakeStatus, v.makeStatus},
        {kMakeVireta, v.makeVireta},        {kSaveOnCal, v.doSaveOnCal},      {kUseAuto, v.doUseAuto},
        {kZcFilenames, v.makeZCfilenames},  {kSaveDatFile, v.doSaveDataFile}, {kMakeZca, v.makeZCA}};
    for (auto [id, on] : checks) Check(id)->setChecked(on != 0);
    const std::pair<int, int> numbers[] = {
        {kDivRatio, v.autoDivRat}, {kMaxTbc, v.autoMaxTBC}, {kLineLength, v.autoLineLength}, {kSmooth, v.autoSmooth}};
    for (auto [id, n] : numbers) Edit(id)->setText(QString::number(n));
    // A stored type outside 0 to 2 falls back to "5m synch": 2 selects kZcaRaw + 2, while -1 or 7
    // selects kZca5m.
    const int zca = v.zcaType >= 0 && v.zcaType <= 2 ? kZcaRaw + v.zcaType : kZca5m;
    qobject_cast<QRadioButton*>(Control(zca))->setChecked(true);
    // Needed because setChecked did not run the click handlers. If both "Use" and "Save on Cal"
    // were stored as off, this ticks "Save on Cal".
    UpdateAutoControls();
}

void DlgAutosaveParams::Store(PontrixDlgValues& v) const {
    auto on = [this](int id) { return Check(id)->isChecked() ? 1 : 0; };
    v.doFolderPerNight = on(kSplitNights);
    v.makeOther = on(kMakeOther);
    v.makeStatus = on(kMakeStatus);
    v.makeVireta = on(kMakeVireta);
    v.doSaveOnCal = on(kSaveOnCal);
    v.doUseAuto = on(kUseAuto);
    v.makeZCfilenames = on(kZcFilenames);
    v.doSaveDataFile = on(kSaveDatFile);
    v.makeZCA = on(kMakeZca);
    // toInt gives 0 for text that is no number, so call Store only after accept has passed the
    // fields.
    v.autoDivRat = Edit(kDivRatio)->text().toInt();
    v.autoMaxTBC = Edit(kMaxTbc)->text().toInt();
    v.autoLineLength = Edit(kLineLength)->text().toInt();
    v.autoSmooth = Edit(kSmooth)->text().toInt();
    for (int i = 0; i < 3; ++i)
        if (qobject_cast<QRadioButton*>(Control(kZcaRaw + i))->isChecked()) v.zcaType = i;
}

// Returning without calling QDialog::accept keeps the dialog open, with the first wrong field
// selected for retyping. The fields are checked even while "Use" is off and they are disabled.
void DlgAutosaveParams::accept() {
    for (const Range& r : kRanges) {
        QLineEdit* e = Edit(r.id);
        bool ok = false;
        const int n = e->text().toInt(&ok);
        // The ok flag tells an empty field from a typed 0, since both convert to 0.
        if (!ok || n < r.low || n > r.high) {
            platform::ShowMessageBox(
                this, QStringLiteral("Please enter an integer between %1 and %2.").arg(r.low).arg(r.high),
                platform::BoxIcon::Warning);
            e->setFocus();
            e->selectAll();
            return;
        }
    }
    bool ok = false;
    // Smooth may be any integer, negative ones included, so only the conversion is tested and the
    // number is dropped.
    Edit(kSmooth)->text().toInt(&ok);
    if (!ok) {
        platform::ShowMessageBox(this, QStringLiteral("Please enter an integer."), platform::BoxIcon::Warning);
        Edit(kSmooth)->setFocus();
        return;
    }
    QDialog::accept();
}

void DlgAutosaveParams::UpdateAutoControls() {
    const bool use = Check(kUseAuto)->isChecked();
    for (int id : {kMaxTbcLabel, kLineLengthLabel, kSmoothLabel, kMaxTbc, kLineLength, kSmooth})
        Control(id)->setEnabled(use);
    // With automatic saving off, "Save on Cal" is forced on, so the two are never both off.
    if (!use && !Check(kSaveOnCal)->isChecked()) Check(kSaveOnCal)->setChecked(true);
}

void DlgAutosaveParams::OnUseClicked() { UpdateAutoControls(); }

// The counterpart of the rule above: unticking "Save on Cal" while "Use" is off ticks "Use". The
// update must follow because setChecked emits no click, and the number fields would otherwise stay
// disabled.
void DlgAutosaveParams::OnSaveOnCalClicked() {
    if (!Check(kSaveOnCal)->isChecked() && !Check(kUseAuto)->isChecked()) {
        Check(kUseAuto)->setChecked(true);
        UpdateAutoControls();
    }
}
