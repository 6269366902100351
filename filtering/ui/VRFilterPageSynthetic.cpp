/*
 * Moves the two line tests and the Pmc limits between the controls and the sheet's working filter,
 * converting between shown text and stored integers. An edit signal reaches TakeEntry, which reads
 * the affected controls into a fresh filter, copies the valid fields into the working filter and
 * has the sheet apply it; FillControls goes the other way with filling_ set, so its own changes
 * are not taken as entries. Both directions depend on the xRecord and yRecord of each line: they
 * hold the scale and range of the chosen variables and must be current before a number box is
 * formatted or parsed.
 */
#include "filtering/ui/VRFilterPageSynthetic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/PathString.h"
#include "filtering/ui/VRFilterSheet.h"

namespace {

using F = VRfilter;

// The filter fields of each line, in LineField order (choices as texts).
struct LineMembers {
    // Pointers to members let one loop serve both lines: f.*(m.numbers[k]) is the field behind box
    // k in whichever filter f is.
    std::string VRfilter::*x;
    std::string VRfilter::*y;
    std::int32_t VRfilter::*numbers[VRFilterPageSynthetic::kPerLine];  // null for the choices and Use
    std::int32_t VRfilter::*use;
};

const LineMembers kLines[2] = {
    {&F::Line1Xvar,
     &F::Line1Yvar,
     {nullptr, &F::Line1X1, &F::Line1X2, nullptr, &F::Line1Y1, &F::Line1Y2, &F::Line1Min, &F::Line1Max, nullptr},
     &F::useLine1},
    {&F::Line2Xvar,
     &F::Line2Yvar,
     {nullptr, &F::Line2X1, &F::Line2X2, nullptr, &F::Line2Y1, &F::Line2Y2, &F::Line2Min, &F::Line2Max, nullptr},
     &F::useLine2},
};

// Control ids: X choice, X1, X2, Y choice, Y1, Y2, Min, Max, Use; caption.
const int kIds[2][VRFilterPageSynthetic::kPerLine] = {
    {1558, 1141, 1157, 1559, 1155, 1156, 1554, 1555, 1556},
    {1560, 1143, 1163, 1561, 1161, 1162, 1158, 1159, 1160},
};

// Narrows widget text to one byte per character for the parsers and the name comparison.
std::string T(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace

// Accepts leading blanks, then a digit, a minus or a point, then digits with at most one point in
// all, and trailing blanks. So " -1.5 " passes, while "1 2", "+3", "1e3" and blank text are
// refused. The value is written only on success and only when asked for.
bool VRFilterPageSynthetic::IsNumberText(const std::string& text, double* value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) return false;
    const char first = text[i];
    // The cast matters because isdigit is undefined for negative values, which a plain char above
    // 127 can have.
    if (!(std::isdigit(static_cast<unsigned char>(first)) || first == '-' || first == '.')) return false;
    bool point = first == '.';
    bool blank = false;
    for (std::size_t k = i + 1; k < text.size(); ++k) {
        const char c = text[k];
        if (c == ' ') {
            blank = true;
        } else if (c == '.') {
            if (point) return false;
            point = true;
        } else if (std::isdigit(static_cast<unsigned char>(c)) && !blank) {
        } else {
            return false;  // a second minus, a letter, a digit after a blank
        }
    }
    if (value) {
        // A lone minus or point, as when a number is just being typed, counts as 0.
        const std::string number = text.substr(i);
        *value = number == "-" || number == "." ? 0.0 : std::strtod(number.c_str(), nullptr);
    }
    return true;
}

// Shows stored / scale with one decimal and drops a trailing ".0": at scale 10, 125 becomes "12.5"
// and 120 becomes "12". A scale of 0 shows "0" instead of dividing by it.
std::string VRFilterPageSynthetic::FormatLineValue(std::int32_t stored, const LineVariableInfo& record) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1lf", record.scale ? static_cast<double>(stored) / record.scale : 0.0);
    std::string s = text;
    if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    // A small negative value can round to zero and keep its sign: -4 at scale 100 prints as
    // "-0.0", is cut to "-0" and ends as "0".
    return s == "-0" ? "0" : s;
}

// Scales the number, adds 0.5 and cuts the fraction: "12.36" at scale 10 gives 123.6 + 0.5 =
// 124.1, stored as 124. On failure stored is left untouched, so the caller decides what the field
// gets.
bool VRFilterPageSynthetic::ParseLineValue(const std::string& text, const LineVariableInfo& record, bool symmetric,
                                           std::int32_t& stored) {
    double value = 0;
    if (!IsNumberText(text, &value)) return false;
    // Checked in double: a value that would not fit is refused, never wrapped.
    const double v = std::trunc(record.scale * value + 0.5);
    // The band boxes (Min and Max) may go as far below zero as above it; the other boxes stop at
    // the variable's own lowest value.
    const double lo = symmetric ? -static_cast<double>(record.highest) : record.lowest;
    // Written as a negated "inside" test so that a NaN, for which each comparison is false, is
    // refused too.
    if (!(v >= lo && v <= record.highest)) return false;
    stored = static_cast<std::int32_t>(v);
    return true;
}

// Takes both limits or neither, in thousandths: "2.5" and "80" become 2500 and 80000. The low one
// must be at least 0 and strictly below the high one, so an equal pair is refused, and the high
// one may reach 10000000, shown as 10000.
bool VRFilterPageSynthetic::ParsePmcPair(const std::string& lo, const std::string& hi, std::int32_t& storedLo,
                                         std::int32_t& storedHi) {
    double a = 0;
    double b = 0;
    if (!IsNumberText(lo, &a) || !IsNumberText(hi, &b)) return false;
    const double l = std::trunc(a * 1000 + 0.5);
    const double h = std::trunc(b * 1000 + 0.5);
    if (!(l >= 0 && l <= 10000000 && l < h && h <= 10000000)) return false;
    storedLo = static_cast<std::int32_t>(l);
    storedHi = static_cast<std::int32_t>(h);
    return true;
}

// Builds both lines with the same loop and gives each control its number as object name. The page
// and its widgets are Qt children, so the sheet's destruction deletes them.
VRFilterPageSynthetic::VRFilterPageSynthetic(VRFilterSheet* sheet) : QWidget(sheet), sheet_(sheet) {
    auto* grid = new QGridLayout(this);
    for (int L = 0; L < 2; ++L) {
        Line& line = lines_[L];
        auto* group = new QGroupBox(L == 0 ? QStringLiteral("Line 1") : QStringLiteral("Line 2"), this);
        auto* g = new QGridLayout(group);
        line.caption = new QLabel(group);
        line.caption->setObjectName(QString::number(L == 0 ? 1562 : 1563));
        g->addWidget(line.caption, 0, 0, 1, 4);
        for (int k = 0; k < kPerLine; ++k) {
            const int id = kIds[L][k];
            if (k == kX || k == kY) {
                auto* c = new QComboBox(group);
                c->setEditable(true);
                // Names are added in the order of the line variables, because FillControls and
                // ReadControls pass a combo index straight to GetLineVariable. They go in before
                // the signal is connected: the first item added becomes current and would
                // otherwise count as an entry.
                for (int i = 0; i < VRfilter::GetLineVariableCount(); ++i) {
                    LineVariableInfo info;
                    VRfilter::GetLineVariable(i, info);
                    c->addItem(QString::fromStdString(info.name));
                }
                c->setObjectName(QString::number(id));
                (k == kX ? line.x : line.y) = c;
                g->addWidget(new QLabel(k == kX ? QStringLiteral("X") : QStringLiteral("Y"), group), k == kX ? 1 : 2,
                             0);
                g->addWidget(c, k == kX ? 1 : 2, 1);
                // A new variable brings a new scale and range, so the numbers measured in it are
                // read again along with the choice. Min and Max go with Y because they are
                // converted with Y's record.
                const unsigned mask = k == kX ? Bit(L, kX) | Bit(L, kX1) | Bit(L, kX2)
                                              : Bit(L, kY) | Bit(L, kY1) | Bit(L, kY2) | Bit(L, kMin) | Bit(L, kMax);
                connect(c, &QComboBox::currentTextChanged, this, [this, mask, L, k] {
                    // Only the choice's own bit is needed: without a known name none of the
                    // dependent numbers is taken either.
                    TakeEntry(mask, Bit(L, k));
                    SetLineCaption(L);
                });
            } else if (k == kUse) {
                line.use = new QCheckBox(QStringLiteral("Above line"), group);
                line.use->setObjectName(QString::number(id));
                g->addWidget(line.use, 3, 3);
                // The clicked signal comes from the user and not from setChecked, so filling the
                // page does not fire it.
                connect(line.use, &QCheckBox::clicked, this, [this, L] { TakeEntry(Bit(L, kUse), Bit(L, kUse)); });
            } else {
                auto* e = new QLineEdit(group);
                e->setObjectName(QString::number(id));
                line.boxes[k] = e;
                const int row = k == kX1 || k == kX2 ? 1 : k == kY1 || k == kY2 ? 2 : 3;
                const int column = k == kX1 || k == kY1 || k == kMin ? 2 : 3;
                g->addWidget(e, row, column);
                connect(e, &QLineEdit::textChanged, this, [this, L, k] { TakeEntry(Bit(L, k), Bit(L, k)); });
            }
        }
        g->addWidget(new QLabel(QStringLiteral("Min / Max"), group), 3, 0);
        grid->addWidget(group, L, 0, 1, 3);
    }
    pmcMin_ = new QLineEdit(this);
    pmcMin_->setObjectName(QStringLiteral("1551"));
    pmcMax_ = new QLineEdit(this);
    pmcMax_->setObjectName(QStringLiteral("1552"));
    pmcUse_ = new QCheckBox(QStringLiteral("Use"), this);
    pmcUse_->setObjectName(QStringLiteral("1553"));
    grid->addWidget(new QLabel(QStringLiteral("Pmc (%)"), this), 2, 0);
    auto* pmcRow = new QHBoxLayout;
    pmcRow->addWidget(pmcMin_);
    pmcRow->addWidget(pmcMax_);
    pmcRow->addWidget(pmcUse_);
    grid->addLayout(pmcRow, 2, 1, 1, 2);
    // Either box sends the whole pair, since ParsePmcPair can judge one limit only against the
    // other.
    for (QLineEdit* e : {pmcMin_, pmcMax_})
        connect(e, &QLineEdit::textChanged, this, [this] { TakeEntry(kPmcPair, kPmcPair); });
    connect(pmcUse_, &QCheckBox::clicked, this, [this] { TakeEntry(kPmcUse, kPmcUse); });

    auto* defaults = new QPushButton(QStringLiteral("Set Page Defaults"), this);
    defaults->setObjectName(QStringLiteral("1237"));
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("32978"));
    auto* applyClose = new QPushButton(QStringLiteral("Apply and Close"), this);
    applyClose->setObjectName(QStringLiteral("1238"));
    grid->addWidget(defaults, 3, 0);
    grid->addWidget(apply, 3, 1);
    grid->addWidget(applyClose, 3, 2);
    connect(defaults, &QPushButton::clicked, this, [this] { SetPageDefaults(); });
    // Valid entries are already in the working filter by now, so this only hands it over; the
    // controls are not read again.
    connect(apply, &QPushButton::clicked, this, [this] { sheet_->ApplyToEditor(); });
    connect(applyClose, &QPushButton::clicked, this, [this] { ApplyAndClose(); });
}

// Null for kX, kY and kUse, which have no line edit.
QLineEdit* VRFilterPageSynthetic::Box(int line, int k) const { return lines_[line].boxes[k]; }
QComboBox* VRFilterPageSynthetic::Choice(int line, bool y) const { return y ? lines_[line].y : lines_[line].x; }
QCheckBox* VRFilterPageSynthetic::UseBox(int line) const { return lines_[line].use; }
QLabel* VRFilterPageSynthetic::Caption(int line) const { return lines_[line].caption; }

// The caption names the Y variable and its unit: name "A" with unit "ms" gives "Line1 A (ms)".
// Without a unit only the head is shown.
void VRFilterPageSynthetic::SetLineCaption(int L) {
    const LineVariableInfo& y = lines_[L].yRecord;
    const QString head = L == 0 ? QStringLiteral("Line1") : QStringLiteral("Line2");
    lines_[L].caption->setText(
        y.unit.empty()
            ? head
            : QStringLiteral("%1 %2 (%3)").arg(head, QString::fromStdString(y.name), QString::fromStdString(y.unit)));
}

// Shows f in the controls without changing any filter. The records are refreshed on the way, as
// each choice is made before the numbers that use it are formatted.
void VRFilterPageSynthetic::FillControls(const VRfilter& f) {
    // Each setText below emits textChanged. Without the flag, TakeEntry would read numbers rounded
    // to one decimal back into the working filter while the page is half filled.
    filling_ = true;
    const VRfilter d;
    for (int L = 0; L < 2; ++L) {
        Line& line = lines_[L];
        const LineMembers& m = kLines[L];
        line.use->setChecked(f.*(m.use) != 0);
        // A choice selects the first name that begins with the stored one.
        const auto choose = [](QComboBox* c, const std::string& var, LineVariableInfo& record) {
            // The comparison ignores ASCII case and needs only a matching beginning, so a
            // shortened stored name still finds its variable. An empty stored name matches the
            // first item.
            const std::string want = PathString::ToLowerAscii(var);
            for (int i = 0; i < c->count(); ++i) {
                if (PathString::ToLowerAscii(T(c->itemText(i))).rfind(want, 0) == 0) {
                    c->setCurrentIndex(i);
                    VRfilter::GetLineVariable(i, record);
                    return true;
                }
            }
            c->setCurrentIndex(-1);
            return false;
        };
        const bool xKnown = choose(line.x, f.*(m.x), line.xRecord);
        const bool yKnown = choose(line.y, f.*(m.y), line.yRecord);
        for (int k : {kX1, kX2, kY1, kY2, kMin, kMax}) {
            const bool known = k == kX1 || k == kX2 ? xKnown : yKnown;
            const LineVariableInfo& record = k == kX1 || k == kX2 ? line.xRecord : line.yRecord;
            // With an unknown variable the stored numbers have no unit to be shown in, so the
            // default filter's numbers appear instead.
            const std::int32_t stored = known ? f.*(m.numbers[k]) : d.*(m.numbers[k]);
            line.boxes[k]->setText(QString::fromStdString(FormatLineValue(stored, record)));
        }
        SetLineCaption(L);
    }
    pmcUse_->setChecked(f.usePmc != 0);
    // Fifteen significant digits show every thousandth exactly, so 2500 appears as "2.5" and is
    // read back as 2500.
    pmcMin_->setText(QString::number(f.minPmc / 1000.0, 'g', 15));
    pmcMax_->setText(QString::number(f.maxPmc / 1000.0, 'g', 15));
    filling_ = false;
}

// Fields outside mask stay as they are in target. A field inside it gets either the entered value
// and its bit in the result, or the default filter's value and no bit. Called directly on the
// working filter, this therefore replaces invalid entries with defaults.
unsigned VRFilterPageSynthetic::ReadControls(VRfilter& target, unsigned mask) {
    const VRfilter d;
    unsigned valid = 0;
    for (int L = 0; L < 2; ++L) {
        Line& line = lines_[L];
        const LineMembers& m = kLines[L];
        // The order of k matters: kX and kY come before their numbers, so a newly chosen record is
        // in place when ParseLineValue uses it.
        for (int k = 0; k < kPerLine; ++k) {
            if (!(mask & Bit(L, k))) continue;
            if (k == kX || k == kY) {
                QComboBox* c = k == kX ? line.x : line.y;
                std::string VRfilter::*var = k == kX ? m.x : m.y;
                // Typed text must match a whole name, in either case; unlike in FillControls, a
                // beginning is not enough.
                const int i = c->findText(c->currentText(), Qt::MatchFixedString);
                if (i >= 0) {
                    // The page's record changes here even when target is only TakeEntry's
                    // temporary filter. An unknown name leaves the former record in use.
                    VRfilter::GetLineVariable(i, k == kX ? line.xRecord : line.yRecord);
                    target.*var = (k == kX ? line.xRecord : line.yRecord).name;
                    valid |= Bit(L, k);
                } else {
                    target.*var = d.*var;
                }
            } else if (k == kUse) {
                target.*(m.use) = line.use->isChecked() ? 1 : 0;
                valid |= Bit(L, k);
            } else {
                const LineVariableInfo& record = k == kX1 || k == kX2 ? line.xRecord : line.yRecord;
                std::int32_t v = 0;
                if (ParseLineValue(T(line.boxes[k]->text()), record, k == kMin || k == kMax, v)) {
                    target.*(m.numbers[k]) = v;
                    valid |= Bit(L, k);
                } else {
                    target.*(m.numbers[k]) = d.*(m.numbers[k]);
                }
            }
        }
    }
    if (mask & kPmcUse) {
        target.usePmc = pmcUse_->isChecked() ? 1 : 0;
        valid |= kPmcUse;
    }
    if (mask & kPmcPair) {
        std::int32_t lo = 0;
        std::int32_t hi = 0;
        if (ParsePmcPair(T(pmcMin_->text()), T(pmcMax_->text()), lo, hi)) {
            target.minPmc = lo;
            target.maxPmc = hi;
            valid |= kPmcPair;
        } else {
            target.minPmc = d.minPmc;
            target.maxPmc = d.maxPmc;
        }
    }
    return valid;
}

// Copies just the fields whose bits are set, so fields that failed to parse keep their old value
// in the destination.
void VRFilterPageSynthetic::CopyFields(const VRfilter& from, VRfilter& to, unsigned mask) {
    for (int L = 0; L < 2; ++L) {
        const LineMembers& m = kLines[L];
        if (mask & Bit(L, kX)) to.*(m.x) = from.*(m.x);
        if (mask & Bit(L, kY)) to.*(m.y) = from.*(m.y);
        if (mask & Bit(L, kUse)) to.*(m.use) = from.*(m.use);
        for (int k : {kX1, kX2, kY1, kY2, kMin, kMax})
            if (mask & Bit(L, k)) to.*(m.numbers[k]) = from.*(m.numbers[k]);
    }
    if (mask & kPmcUse) to.usePmc = from.usePmc;
    if (mask & kPmcPair) {
        to.minPmc = from.minPmc;
        to.maxPmc = from.maxPmc;
    }
}

// The path of every live edit. Reading into a fresh filter keeps the defaults that ReadControls
// puts in for invalid text away from the working filter.
void VRFilterPageSynthetic::TakeEntry(unsigned mask, unsigned needed) {
    if (filling_) return;
    VRfilter fresh;
    const unsigned valid = ReadControls(fresh, mask);
    // Needed when a choice is unknown: its numbers may still parse with the former record and set
    // their bits, but must not be taken without it.
    if (!(valid & needed)) return;  // an invalid entry changes nothing
    // If a new X is valid and X1 fits its range but X2 does not, X and X1 are copied and the
    // working filter keeps its old X2.
    CopyFields(fresh, sheet_->Working(), valid);
    sheet_->ApplyToEditor();
}

// FillControls suppresses TakeEntry, so the values have to be read into the working filter
// explicitly. The editor hears of them only at the next ApplyToEditor.
void VRFilterPageSynthetic::SetPageDefaults() {
    FillControls(VRfilter());
    ReadControls(sheet_->Working(), kAll);
}

// Reads every control first, so a box with invalid text puts the default into the working filter.
// Applying must come before saving, because the editor writes its own edited filter and not the
// working one.
void VRFilterPageSynthetic::ApplyAndClose() {
    ReadControls(sheet_->Working(), kAll);
    sheet_->ApplyToEditor();
    sheet_->SaveAndClose();
}
