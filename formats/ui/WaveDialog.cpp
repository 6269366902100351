/*
 * Shows pick lists, two shape buttons and four preset buttons, and moves the choices between these
 * widgets and the public index, shape and wholeFolder fields. The constructor builds the widgets
 * but leaves the lists empty; the first showing, preset or end of the dialog fills them, guarded
 * by initialised_. Filling ends by pushing the fields into the widgets, so indices set beforehand
 * appear as selections. After that the widgets hold the current state, and the fields follow when
 * a preset runs or the dialog ends. The end also turns the indices into the numbers stored with
 * the entries.
 */
#include "formats/ui/WaveDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A one-line list stepped with its arrows, like a list box with an up-down.
QListWidget* OneLineList(QWidget* parent, const char* name) {
    auto* l = new QListWidget(parent);
    l->setObjectName(name);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One text line, the frame above and below it, and 4 pixels to spare: a taller list would show
    // part of a second entry.
    const int h = l->fontMetrics().height() + 2 * l->frameWidth() + 4;
    l->setFixedSize(90, h);
    // Stepping with the arrows moves the selection with the visible line.
    QObject::connect(l, &QListWidget::currentRowChanged, l, [l](int row) {
        // Row -1 arrives when the current row is taken away; there is no item to scroll to then.
        if (row >= 0) l->scrollToItem(l->item(row), QAbstractItemView::PositionAtTop);
    });
    return l;
}

// Clearing first keeps a second fill from doubling the entries. An item made with the list as its
// parent is appended to it and owned by it; the number under UserRole is what ValueOf reads later.
void Fill(QListWidget* l, const std::vector<std::pair<const char*, int>>& entries) {
    l->clear();
    for (const auto& [text, value] : entries) {
        auto* item = new QListWidgetItem(QString::fromLatin1(text), l);
        item->setData(Qt::UserRole, value);
    }
}

// An index outside the list, -1 included, becomes "no current row" instead of being clamped to an
// end. In an unfilled list that holds for whatever index is given.
void Select(QListWidget* l, int index) {
    if (index >= 0 && index < l->count())
        l->setCurrentRow(index);
    else
        l->setCurrentRow(-1);
}

// Goes by the selection, not by the current row, so a list with nothing selected gives -1.
int Selected(const QListWidget* l) {
    const auto items = l->selectedItems();
    return items.isEmpty() ? -1 : l->row(items.first());
}

// Index 4 of the factor list gives 16, for example. A ramp of 0 (index 10) is a real value and
// differs from the -1 that stands for no selection.
double ValueOf(const QListWidget* l, int index) {
    return index >= 0 && index < l->count() ? l->item(index)->data(Qt::UserRole).toInt() : -1;
}

}  // namespace

WaveDialog::WaveDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Make Wave File"));
    auto* grid = new QGridLayout;
    // The object names are the same numbers List() takes, so a list can be found either way; keep
    // the two in step.
    divisionRatioList_ = OneLineList(this, "1419");
    timeExpansionList_ = OneLineList(this, "1203");
    stretchingList_ = OneLineList(this, "1204");
    rampUpList_ = OneLineList(this, "1205");
    rampDownList_ = OneLineList(this, "1206");
    minGapList_ = OneLineList(this, "1207");
    sine_ = new QRadioButton(QStringLiteral("Sine"), this);
    square_ = new QRadioButton(QStringLiteral("Square"), this);
    auto* shapeGroup = new QButtonGroup(this);
    shapeGroup->addButton(sine_, 0);
    shapeGroup->addButton(square_, 1);
    auto* shapeRow = new QHBoxLayout;
    shapeRow->addWidget(sine_);
    shapeRow->addWidget(square_);

    // A label uses row and the field beside it row++, so both land in one row. The seven pairs
    // take rows 0 to 6, and the check box below gets row 7.
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Division Ratio"), this), row, 0);
    grid->addWidget(divisionRatioList_, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Time Expansion"), this), row, 0);
    grid->addWidget(timeExpansionList_, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Stretching"), this), row, 0);
    grid->addWidget(stretchingList_, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Shape"), this), row, 0);
    grid->addLayout(shapeRow, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ramp up"), this), row, 0);
    grid->addWidget(rampUpList_, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ramp Down"), this), row, 0);
    grid->addWidget(rampDownList_, row++, 1);
    auto* minGapLabel = new QLabel(QStringLiteral("Min Gap"), this);
    grid->addWidget(minGapLabel, row, 0);
    grid->addWidget(minGapList_, row++, 1);
    // Hidden widgets take no room in the layout, but the list is still filled and read back, so
    // minGapIndex set by the caller still yields a minGap.
    minGapLabel->hide();
    minGapList_->hide();

    auto* presets = new QGroupBox(QStringLiteral("Presets"), this);
    auto* presetColumn = new QVBoxLayout(presets);
    const std::pair<const char*, void (WaveDialog::*)()> buttons[] = {{"Detector16", &WaveDialog::OnDetector16},
                                                                      {"Stretch4", &WaveDialog::OnStretch4},
                                                                      {"TimeExpand", &WaveDialog::OnTimeExpand},
                                                                      {"Audible", &WaveDialog::OnAudible}};
    for (const auto& [text, slot] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(text), presets);
        // Otherwise a preset button with the focus would become the default button, and Enter
        // would press it instead of OK.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        presetColumn->addWidget(b);
    }
    grid->addWidget(presets, 0, 2, 6, 1);
    wholeFolderBox_ = new QCheckBox(QStringLiteral("Whole Folder"), this);
    wholeFolderBox_->hide();
    grid->addWidget(wholeFolderBox_, row++, 2);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    box->button(QDialogButtonBox::Ok)->setDefault(true);
    // accept() and reject() both end in the virtual done(), which is why the fields are read back
    // on either way out.
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addWidget(box);
}

// An id other than these six gives null, which the caller must expect.
QListWidget* WaveDialog::List(int id) const {
    switch (id) {
    case 1207: return minGapList_;
    case 1203: return timeExpansionList_;
    case 1206: return rampDownList_;
    case 1204: return stretchingList_;
    case 1205: return rampUpList_;
    case 1419: return divisionRatioList_;
    default: return nullptr;
    }
}

// Filling must come before the window appears, and happens once: a later showing keeps the widgets
// as they were left.
void WaveDialog::showEvent(QShowEvent* e) {
    if (!initialised_) OnInitDialog();
    QDialog::showEvent(e);
}

void WaveDialog::OnInitDialog() {
    initialised_ = true;
    const std::vector<std::pair<const char*, int>> factors = {{"64", 64}, {"40", 40}, {"32", 32}, {"20", 20},
                                                              {"16", 16}, {"10", 10}, {"8", 8},   {"5", 5},
                                                              {"4", 4},   {"2", 2},   {"1", 1}};
    const std::vector<std::pair<const char*, int>> ramps = {{"50", 50}, {"45", 45}, {"40", 40}, {"35", 35},
                                                            {"30", 30}, {"25", 25}, {"20", 20}, {"15", 15},
                                                            {"10", 10}, {"5", 5},   {"0", 0}};
    // The stored numbers are in microseconds whatever unit the text shows: "1ms" holds 1000.
    const std::vector<std::pair<const char*, int>> gaps = {
        {"250us", 250}, {"500us", 500},  {"1ms", 1000},   {"2ms", 2000},  {"3ms", 3000},
        {"4ms", 4000},  {"5ms", 5000},   {"6ms", 6000},   {"7ms", 7000},  {"8ms", 8000},
        {"9ms", 9000},  {"10ms", 10000}, {"15ms", 15000}, {"20ms", 20000}};
    Fill(divisionRatioList_, factors);
    Fill(timeExpansionList_, factors);
    Fill(stretchingList_, factors);
    Fill(rampUpList_, ramps);
    Fill(rampDownList_, ramps);
    Fill(minGapList_, gaps);
    // Has to follow the fills, since Select finds no valid index in an empty list.
    MoveFieldsToControls();
}

void WaveDialog::MoveFieldsToControls() {
    Select(divisionRatioList_, divisionRatioIndex);
    Select(timeExpansionList_, timeExpansionIndex);
    Select(stretchingList_, stretchingIndex);
    Select(rampUpList_, rampUpIndex);
    Select(rampDownList_, rampDownIndex);
    Select(minGapList_, minGapIndex);
    sine_->setChecked(shape == 0);
    square_->setChecked(shape == 1);
    if (shape != 0 && shape != 1) {
        // An exclusive group cannot show "none" without this.
        sine_->group()->setExclusive(false);
        sine_->setChecked(false);
        square_->setChecked(false);
        sine_->group()->setExclusive(true);
    }
    wholeFolderBox_->setChecked(wholeFolder != 0);
}

void WaveDialog::MoveControlsToFields() {
    divisionRatioIndex = Selected(divisionRatioList_);
    timeExpansionIndex = Selected(timeExpansionList_);
    stretchingIndex = Selected(stretchingList_);
    rampUpIndex = Selected(rampUpList_);
    rampDownIndex = Selected(rampDownList_);
    minGapIndex = Selected(minGapList_);
    shape = sine_->isChecked() ? 0 : square_->isChecked() ? 1 : -1;
    wholeFolder = wholeFolderBox_->isChecked() ? 1 : 0;
}

// The arguments up to down are list positions, not values. The lists must be filled first, or the
// selections would be lost, and the fields are read before the six are replaced because
// MoveFieldsToControls writes the whole set back.
void WaveDialog::Preset(int ratio, int expansion, int stretch, int up, int down, int shapeValue) {
    if (!initialised_) OnInitDialog();
    MoveControlsToFields();  // keeps the hidden Min Gap and Whole Folder as they are
    divisionRatioIndex = ratio;
    timeExpansionIndex = expansion;
    stretchingIndex = stretch;
    rampUpIndex = up;
    rampDownIndex = down;
    shape = shapeValue;
    MoveFieldsToControls();
}

// Index 4 is ratio 16 and index 10 is factor 1 or ramp 0, so this gives a square wave at ratio 16,
// neither expanded nor stretched nor ramped.
void WaveDialog::OnDetector16() { Preset(4, 10, 10, 10, 10, 1); }
// As above, but stretching index 8 is the factor 4.
void WaveDialog::OnStretch4() { Preset(4, 10, 8, 10, 10, 1); }
// Ratio 1, expansion 10 (index 5), stretching 1 and ramps of 10 (index 8), as a sine; OnAudible
// differs in its expansion of 1.
void WaveDialog::OnTimeExpand() { Preset(10, 5, 10, 8, 8, 0); }
void WaveDialog::OnAudible() { Preset(10, 10, 10, 8, 8, 0); }

void WaveDialog::done(int result) {
    // A dialog ended without ever being shown still has empty lists; filling them here lets the
    // caller's indices find their numbers.
    if (!initialised_) OnInitDialog();
    MoveControlsToFields();
    timeExpansion = ValueOf(timeExpansionList_, timeExpansionIndex);
    stretching = ValueOf(stretchingList_, stretchingIndex);
    divisionRatio = ValueOf(divisionRatioList_, divisionRatioIndex);
    rampUp = ValueOf(rampUpList_, rampUpIndex);
    rampDown = ValueOf(rampDownList_, rampDownIndex);
    minGap = int(ValueOf(minGapList_, minGapIndex));
    QDialog::done(result);
}
