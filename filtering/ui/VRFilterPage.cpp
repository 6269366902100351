/*
 * Turns a table of rows, chosen by page kind, into widgets, and moves values between those widgets
 * and the sheet's working filter. Each number or check descriptor is kept beside its widget, so
 * Fill and ReadInto are plain loops over these pairs, one in each direction. Apply runs ReadInto
 * and then hands over to the sheet, while the defaults command writes the filter fields directly.
 * The reject radios are the exception: they have no row, so their fields are handled by hand. Fill
 * has to run before the first Apply, because an unfilled page would write its unchecked boxes into
 * the filter as 0.
 */
#include "filtering/ui/VRFilterPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <climits>
#include <cmath>

#include "filtering/ui/VRFilterSheet.h"
#include "platform/ui/MessageBox.h"

namespace {

using F = VRfilter;
using Number = VRFilterPage::Number;
using Check = VRFilterPage::Check;
using Row = VRFilterPage::Row;

// Stored units per shown unit: 45.5 in a kHz box is stored as 45500000.
constexpr double kKHz = 1000000;
constexpr double kMs = 1000;
constexpr double kS = 1000000;
constexpr double kOps = 1000;
// The sign cancels on the way back: a shown 5 is stored as -5000000, and dividing by the same
// factor shows 5 again.
constexpr double kFall = -1000000;  // a fall in kHz, stored as negative mHz

// Both numbers keep lo = hi = 0, so RangeOf derives their range from the factor.
Row Limits(const char* label, int minId, int maxId, int useId, VRFilterPage::Field lo, VRFilterPage::Field hi,
           VRFilterPage::Field use, double factor) {
    return Row{label, {Number{minId, lo, factor}, Number{maxId, hi, factor}}, {Check{useId, use}}};
}

Row One(const char* label, Number n, std::vector<Check> checks = {}) { return Row{label, {n}, std::move(checks)}; }

Row Box(const char* label, Check c) { return Row{label, {}, {c}}; }

// Ids are unique within one page only. The Horseshoe page reuses ids and fields of the Body, Times
// and Sequence pages, so the same field can be edited on two pages.
std::vector<Row> RowsOf(VRFilterPage::Kind kind) {
    using K = VRFilterPage::Kind;
    const Row need = One("Need (calls)", Number{1486, &F::minNcalls, 1, true, 1, 100});
    Row callsIn = One("calls in (seconds)", Number{1487, &F::Tforcalls, kS}, {Check{1485, &F::useCallsPerTime}});
    // Set Page Defaults then resets the seconds but leaves the Use flag as the user set it; the
    // TBC row below works the same way.
    callsIn.defaultChecks = false;
    Row tbc = One("Minimum TBC allowed (between calls which passed): milliseconds", Number{1490, &F::TminTBC, kMs},
                  {Check{1488, &F::useMinTBC}});
    tbc.defaultChecks = false;
    switch (kind) {
    case K::Times: return {Limits("Dur (ms)", 1137, 1141, 1138, &F::mindur, &F::maxdur, &F::useDur, kMs)};
    case K::Slopes: return {Limits("S1 (OPS)", 1184, 1185, 1186, &F::minS1, &F::maxS1, &F::useS1, kOps)};
    case K::Frequencies:
        return {Limits("Fmin (kHz)", 1172, 1173, 1174, &F::minFmin, &F::maxFmin, &F::useFmin, kKHz),
                Limits("Fmax (kHz)", 1175, 1176, 1177, &F::minFmax, &F::maxFmax, &F::useFmax, kKHz),
                Limits("Sweep (kHz)", 1178, 1179, 1180, &F::minsweep, &F::maxsweep, &F::usesweep, kKHz),
                Limits("Fmean (kHz)", 1181, 1182, 1183, &F::minFmean, &F::maxFmean, &F::useFmean, kKHz),
                Limits("Include (kHz)", 1615, 1616, 1619, &F::mininclude, &F::maxinclude, &F::useinclude, kKHz),
                Limits("Exclude (kHz)", 1617, 1618, 1620, &F::minexclude, &F::maxexclude, &F::useexclude, kKHz)};
    case K::Body:
        return {One("Body over (microseconds)", Number{1155, &F::bodyover, 1, true, 0, 10000}),
                Limits("Fc (kHz)", 1156, 1157, 1158, &F::minFc, &F::maxFc, &F::useFc, kKHz),
                Limits("Sc (OPS)", 1187, 1188, 1189, &F::minSc, &F::maxSc, &F::useSc, kOps),
                Limits("Dc (ms)", 1482, 1483, 1484, &F::minDc, &F::maxDc, &F::useDc, kMs),
                Limits("Tc (ms)", 1159, 1160, 1161, &F::minTc, &F::maxTc, &F::useTc, kMs),
                Limits("Fk (kHz)", 1162, 1163, 1164, &F::minFk, &F::maxFk, &F::useFk, kKHz),
                Limits("Tk (ms)", 1165, 1166, 1167, &F::minTk, &F::maxTk, &F::useTk, kMs)};
    case K::Sequence: return {need, callsIn, tbc};
    case K::Horseshoe:
        return {Limits("Fc (kHz)", 1156, 1157, 1158, &F::minFc, &F::maxFc, &F::useFc, kKHz),
                Limits("Dur (ms)", 1137, 1141, 1138, &F::mindur, &F::maxdur, &F::useDur, kMs), need, callsIn, tbc};
    case K::Calls:
        return {Box("", Check{1468, &F::keepfilestatus, "Keep dot status from file"}),
                One("Smoothness", Number{1804, &F::smooth, 1, true, 0, INT_MAX}),
                Box("", Check{1805, &F::lowstart, "LowStart"}),
                Box("", Check{1806, &F::highstart, "HighStart"}),
                Box("", Check{1807, &F::alldrop, "All Drop"}),
                One("Maximum Change +ve (kHz)", Number{1810, &F::maxposchg, kKHz}, {Check{1811, &F::useMPC}}),
                One("Maximum Change -ve (kHz)", Number{1815, &F::maxnegchg, kFall}, {Check{1816, &F::useMNC}}),
                One("If gap between calls less than (ms)", Number{1820, &F::minCallGap, kMs, false, 0, 200}),
                Box("Required harmonics", Check{1830, &F::H2, "Jump to H2"}),
                Box("", Check{1831, &F::H3, "Jump to H3"}),
                One("Call fragments: shorter than (us)", Number{1456, &F::minFragmentLength, 1, true, 0, INT_MAX},
                    {Check{1462, &F::fragmentignore, "Ignore fragments if"}}),
                One("gap less than (us)", Number{1449, &F::maxFragmentGap, 1, true, 0, 2000},
                    {Check{1461, &F::fragmentjoin, "Join fragments if"}}),
                Box("Specialty Filters", Check{1609, &F::IsHorseshoeBat, "Is Horseshoe Bat"})};
    }
    return {};
}

// The shown range of a box: its own, or what the field can hold.
void RangeOf(const Number& n, double& lo, double& hi) {
    // Both bounds at 0 mean that the row has no range of its own. A range such as 0 to 200 still
    // counts, because its upper bound is not 0.
    if (n.lo != 0 || n.hi != 0) {
        lo = n.lo;
        hi = n.hi;
        return;
    }
    // Without the absolute value, the negative factor of the fall box would swap the two bounds
    // and every number would be refused.
    const double a = std::fabs(n.factor);
    // Rounded down to three decimals so that the limit reads well in the message and still fits:
    // for kHz, 2147483647 / 1000000 becomes 2147.483, which is stored as 2147483000.
    hi = std::floor(INT_MAX / a * 1000) / 1000;
    lo = -hi;
}

// ReadInto parses with the same C locale, so the decimal sign is a point whatever the user's
// system uses. A 32-bit value has at most ten digits and the factors are powers of ten, so 15
// significant digits show it in full.
QString Shown(double v) { return QLocale::c().toString(v, 'g', 15); }

}  // namespace

// The sheet is also the Qt parent, which owns the page. Widgets are created here but hold no
// values until Fill.
VRFilterPage::VRFilterPage(Kind kind, VRFilterSheet* sheet)
    : QWidget(sheet), kind_(kind), sheet_(sheet), rows_(RowsOf(kind)) {
    Build();
}

QString VRFilterPage::Caption() const {
    switch (kind_) {
    case Kind::Calls: return QStringLiteral("Calls");
    case Kind::Body: return QStringLiteral("Body");
    case Kind::Frequencies: return QStringLiteral("Frequencies");
    case Kind::Slopes: return QStringLiteral("Slopes");
    case Kind::Times: return QStringLiteral("Times");
    case Kind::Sequence: return QStringLiteral("Sequence");
    case Kind::Horseshoe: return QStringLiteral("Hoseshoe Bats");
    }
    return {};
}

// Grid columns: 0 caption, 1 and 2 number boxes, 3 check box. line is always the next free grid
// row.
void VRFilterPage::Build() {
    auto* grid = new QGridLayout(this);
    int line = 0;
    // Body and Horseshoe also get the Min / Max heading although some of their rows have a single
    // box, which then stands in the Min column.
    const bool limitsPage = kind_ != Kind::Calls && kind_ != Kind::Sequence;
    if (limitsPage) {
        grid->addWidget(new QLabel(QStringLiteral("Min"), this), line, 1);
        grid->addWidget(new QLabel(QStringLiteral("Max"), this), line, 2);
        ++line;
    }
    for (const Row& row : rows_) {
        auto* label = new QLabel(QString::fromLatin1(row.label), this);
        // Named after the row's first control, so that a hidden row hides its caption too.
        const int first = !row.numbers.empty()  ? row.numbers.front().id
                          : !row.checks.empty() ? row.checks.front().id
                                                : 0;
        label->setObjectName(QStringLiteral("caption%1").arg(first));
        grid->addWidget(label, line, 0);
        int column = 1;
        for (const Number& n : row.numbers) {
            auto* edit = new QLineEdit(this);
            edit->setObjectName(QString::number(n.id));
            grid->addWidget(edit, line, column++);
            // The order of boxes_ is the order on the page, so ReadInto reports the topmost
            // refused box first.
            boxes_.emplace_back(n, edit);
            // editingFinished also comes when Enter is pressed, not only when the focus leaves;
            // setText does not emit it.
            connect(edit, &QLineEdit::editingFinished, this, [this] { Apply(); });
        }
        for (const Check& c : row.checks) {
            auto* box = new QCheckBox(QString::fromLatin1(c.text), this);
            box->setObjectName(QString::number(c.id));
            // The column is fixed, so a row can carry one check box; a second would land in the
            // same cell.
            grid->addWidget(box, line, 3);
            checks_.emplace_back(c, box);
            // LowStart and HighStart exclude each other, so they need their own handler. clicked
            // comes from the user only; setChecked in Fill does not emit it.
            if (c.id == 1805 || c.id == 1806)
                connect(box, &QCheckBox::clicked, this, [this, low = c.id == 1805] { OnStartBox(low); });
            else
                connect(box, &QCheckBox::clicked, this, [this] { Apply(); });
        }
        ++line;
    }
    if (kind_ == Kind::Calls) {
        // The group makes the four radios exclusive. Their index is a bit pair: bit 0 rejects the
        // first call, bit 1 the second, so 3 is "Reject both".
        auto* group = new QButtonGroup(this);
        const char* texts[] = {"Ignore", "Reject first", "Reject second", "Reject both"};
        for (int i = 0; i < 4; ++i) {
            auto* radio = new QRadioButton(QString::fromLatin1(texts[i]), this);
            radio->setObjectName(QString::number(1821 + i));
            group->addButton(radio, i);
            // Lays the radios out two by two: 0 and 1 on one line, 2 and 3 on the next.
            grid->addWidget(radio, line, i % 2 + 1);
            if (i % 2) ++line;
            rejectRadios_.push_back(radio);
            connect(radio, &QRadioButton::clicked, this, [this, i] { OnRejectRadio(i); });
        }
        // The fragment rows are shown but not offered; the horseshoe switch
        // travels unchanged and is not shown.
        for (int id : {1456, 1449}) Box(id)->setEnabled(false);
        // EnableControls leaves these ids out, so they stay disabled after each Fill. ReadInto
        // still reads them, which carries their values through.
        for (int id : {1462, 1461}) CheckBox(id)->setEnabled(false);
        CheckBox(1609)->setVisible(false);
        CheckBox(1609)->setEnabled(false);
        findChild<QLabel*>(QStringLiteral("caption1609"))->setVisible(false);
    }
    auto* defaults = new QPushButton(QStringLiteral("Set Page Defaults"), this);
    defaults->setObjectName(QStringLiteral("1237"));
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("32978"));
    auto* applyClose = new QPushButton(QStringLiteral("Apply and Close"), this);
    applyClose->setObjectName(QStringLiteral("1238"));
    grid->addWidget(defaults, line + 1, 0);
    grid->addWidget(apply, line + 1, 1);
    grid->addWidget(applyClose, line + 1, 2);
    connect(defaults, &QPushButton::clicked, this, [this] { SetPageDefaults(); });
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(applyClose, &QPushButton::clicked, this, [this] {
        Apply();
        sheet_->SaveAndClose();
    });
}

// Returns null for an id that is not on this page, so callers must ask only for ids of the current
// kind.
QLineEdit* VRFilterPage::Box(int id) const {
    for (const auto& [n, edit] : boxes_)
        if (n.id == id) return edit;
    return nullptr;
}

QCheckBox* VRFilterPage::CheckBox(int id) const {
    for (const auto& [c, box] : checks_)
        if (c.id == id) return box;
    return nullptr;
}

// filling_ keeps the handlers from reading a half-filled page back into the filter.
void VRFilterPage::Fill() {
    filling_ = true;
    const VRfilter& f = sheet_->Working();
    for (const auto& [n, edit] : boxes_) edit->setText(Shown(static_cast<double>(f.*(n.field)) / n.factor));
    for (const auto& [c, box] : checks_) box->setChecked(f.*(c.field) != 0);
    if (kind_ == Kind::Calls) {
        // The reverse of OnRejectRadio: rejectsecond alone gives 2, which selects "Reject second".
        const int index = 2 * (f.rejectsecond ? 1 : 0) + (f.rejectfirst ? 1 : 0);
        rejectRadios_[static_cast<std::size_t>(index)]->setChecked(true);
        EnableControls();
    }
    filling_ = false;
}

// Writes as it goes: the check boxes first, then the numbers up to the first refused one. Fields
// already written stay changed when it returns false, and the boxes after the refused one are not
// read.
bool VRFilterPage::ReadInto(VRfilter& f) {
    for (const auto& [c, box] : checks_) f.*(c.field) = box->isChecked() ? 1 : 0;
    for (const auto& [n, edit] : boxes_) {
        const QString text = edit->text().trimmed();
        double lo = 0;
        double hi = 0;
        RangeOf(n, lo, hi);
        bool ok = false;
        double v = 0;
        if (n.integer) {
            static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
            if (whole.match(text).hasMatch()) v = QLocale::c().toDouble(text, &ok);
        } else {
            v = QLocale::c().toDouble(text, &ok);
        }
        // The range is checked on the shown value, in double, before any
        // conversion: a value that does not fit is refused, never wrapped.
        QString problem;
        // The finite test is needed before the range test: NaN compares false with both bounds and
        // would pass as in range.
        if (!ok || !std::isfinite(v))
            problem = n.integer ? QStringLiteral("Please enter an integer.") : QStringLiteral("Please enter a number.");
        else if (v < lo || v > hi)
            problem = QStringLiteral("Please enter a number between %1 and %2.").arg(Shown(lo), Shown(hi));
        if (!problem.isEmpty()) {
            platform::ShowMessageBox(this, problem, platform::BoxIcon::Warning);
            edit->setFocus();
            edit->selectAll();
            return false;
        }
        // For example, 1.2345 ms becomes 1234.5 and is stored as 1234.
        const double stored = std::trunc(v * n.factor);
        if (stored < INT_MIN || stored > INT_MAX) return false;  // cannot happen within the range above
        f.*(n.field) = static_cast<std::int32_t>(stored);
    }
    return true;
}

void VRFilterPage::Apply() {
    // The message box and the focus changes in ReadInto can make a line edit finish again and call
    // back here; applying_ drops that nested call.
    if (filling_ || applying_) return;
    applying_ = true;
    ReadInto(sheet_->Working());
    sheet_->ApplyToEditor();
    applying_ = false;
}

// A default-constructed filter supplies the values. The boxes are not read first, so text not yet
// applied is discarded.
void VRFilterPage::SetPageDefaults() {
    const VRfilter d;
    VRfilter& w = sheet_->Working();
    for (const Row& row : rows_) {
        if (row.defaults)
            for (const Number& n : row.numbers) w.*(n.field) = d.*(n.field);
        if (row.defaultChecks)
            for (const Check& c : row.checks) w.*(c.field) = d.*(c.field);
    }
    // No row holds these two fields, so the loop above does not reach them.
    if (kind_ == Kind::Calls) {
        w.rejectfirst = d.rejectfirst;
        w.rejectsecond = d.rejectsecond;
    }
    sheet_->ApplyToEditor();
    // The fields were changed behind the widgets, which would keep showing the old values and
    // write them back on the next Apply.
    sheet_->RefreshPages();
}

// Needs the Calls page, since the ids exist only there. It looks at the working filter rather than
// the hidden check box, and Fill is its only caller.
void VRFilterPage::EnableControls() {
    const bool horseshoe = sheet_->Working().IsHorseshoeBat != 0;
    for (int id : {1805, 1806, 1807, 1811, 1816, 1830, 1831}) CheckBox(id)->setEnabled(!horseshoe);
    for (int id : {1810, 1815, 1820}) Box(id)->setEnabled(!horseshoe);
    for (QRadioButton* r : rejectRadios_) r->setEnabled(!horseshoe);
}

void VRFilterPage::OnRejectRadio(int index) {
    if (filling_) return;
    VRfilter& w = sheet_->Working();
    // Takes over the other boxes before the radio's choice is set. The second read inside Apply
    // cannot undo that choice, because ReadInto does not touch the reject fields.
    ReadInto(w);
    // Index 2 gives rejectfirst 0 and rejectsecond 1.
    w.rejectfirst = index & 1;
    w.rejectsecond = (index >> 1) & 1;
    Apply();
}

void VRFilterPage::OnStartBox(bool low) {
    if (filling_) return;
    QCheckBox* other = CheckBox(low ? 1806 : 1805);
    // The box just clicked wins: checking LowStart while HighStart is on clears HighStart. Both
    // may be off. Clearing happens before Apply, so the filter never receives both from this
    // click.
    if (CheckBox(low ? 1805 : 1806)->isChecked() && other->isChecked()) other->setChecked(false);
    Apply();
}
