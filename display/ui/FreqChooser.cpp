/*
 * Edits a frequency range in whole kHz while its members hold millihertz. The range text links the
 * parts: FormatRange writes it, and ParseRange reads it back into the controls, both for the
 * caller's values at first show and for a click on a recent range. ReadControls carries the
 * controls into the members, and accept goes on only if it finds no problem. OK and Cancel both
 * end in done, where CloseList updates the recent ranges in the configuration. FormatRange and
 * ParseRange must therefore keep to the same layout.
 */
#include "display/ui/FreqChooser.h"

#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <climits>
#include <cstdio>

namespace {

constexpr std::int64_t kMilliHzPerKHz = 1000000;

// Whole kHz of a digits-only text (empty: 0); -1 when it has more digits
// than any frequency could.
std::int64_t KiloHertz(const QString& text) {
    const QString t = text.trimmed();
    // Twelve digits stay far below the limit of a 64-bit integer, so the sum below cannot
    // overflow.
    if (t.size() > 12) return -1;
    std::int64_t v = 0;
    for (QChar c : t) {
        if (!c.isDigit()) break;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::string Bytes(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace

FreqChooser::FreqChooser(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Choose Custom Frequency Range"));
    auto* group = new QGroupBox(QStringLiteral("New Frequency Range"), this);
    lower_ = new QLineEdit(group);
    lower_->setObjectName(QStringLiteral("edit1309"));
    upper_ = new QLineEdit(group);
    upper_->setObjectName(QStringLiteral("edit1310"));
    // Typing is held to digits, so no sign or decimal point gets in. An empty field is allowed and
    // counts as 0 in ReadControls, which accepts that for the lower end only.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    lower_->setValidator(digits);
    upper_->setValidator(digits);
    log_ = new QRadioButton(QStringLiteral("Log"), group);
    log_->setObjectName(QStringLiteral("radio1311"));
    lin_ = new QRadioButton(QStringLiteral("Lin"), group);
    lin_->setObjectName(QStringLiteral("radio1312"));
    auto* scale = new QButtonGroup(this);
    scale->addButton(log_, 0);
    scale->addButton(lin_, 1);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Lower"), group), 0, 0);
    grid->addWidget(lower_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("kHz"), group), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Upper"), group), 1, 0);
    grid->addWidget(upper_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("kHz"), group), 1, 2);
    grid->addWidget(log_, 2, 1);
    grid->addWidget(lin_, 2, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    const int ids[4] = {1314, 1317, 1318, 1319};
    for (int i = 0; i < 4; ++i) {
        recent_[i] = new QLabel(this);
        recent_[i]->setObjectName(QStringLiteral("static%1").arg(ids[i]));
        recent_[i]->setCursor(Qt::PointingHandCursor);
        recent_[i]->setMinimumWidth(260);
        // A QLabel has no click signal, so the dialog watches the labels' mouse events in
        // eventFilter.
        recent_[i]->installEventFilter(this);
        layout->addWidget(recent_[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &FreqChooser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FreqChooser::reject);
    layout->addWidget(buttons);
}

// The dialog works on its own copies. The caller's three values are written only after OK, so
// Cancel leaves them untouched.
bool FreqChooser::Choose(QWidget* parent, int& freqIsLog, int& fmin, int& fmax) {
    FreqChooser dialog(parent);
    dialog.IsLog = freqIsLog;
    dialog.LowerFreq = fmin;
    dialog.UpperFreq = fmax;
    if (dialog.exec() != QDialog::Accepted) return false;
    freqIsLog = dialog.IsLog;
    fmin = dialog.LowerFreq;
    fmax = dialog.UpperFreq;
    return true;
}

// Integer division drops any part of a kHz. 4000000 and 220000000 with log scale give "Frequency
// Range:   4 - 220 kHz Log".
QString FreqChooser::FormatRange(std::int64_t lowerMilliHz, std::int64_t upperMilliHz, bool isLog) {
    char text[96];
    std::snprintf(text, sizeof text, "Frequency Range: %3lld - %3lld kHz %s",
                  static_cast<long long>(lowerMilliHz / kMilliHzPerKHz),
                  static_cast<long long>(upperMilliHz / kMilliHzPerKHz), isLog ? "Log" : "Lin");
    return QString::fromLatin1(text);
}

void FreqChooser::showEvent(QShowEvent* e) {
    // Set up at the first show only, so showing the dialog again does not undo edits. The flag
    // also tells CloseList that the recent ranges have been loaded.
    if (!initialised_) {
        initialised_ = true;
        if (LowerFreq < 0 || LowerFreq > 300000000) LowerFreq = 4000000;
        // As unsigned, a negative value becomes huge and fails the same test as one above 300 kHz.
        // With both ends given as 0, the lower end stays 0 and the upper becomes 220 kHz.
        if (static_cast<unsigned>(UpperFreq) > 300000000u || UpperFreq <= LowerFreq) UpperFreq = 220000000;
        RecentRange[0] = Latin1(theConfiguration.CustomFreqRange1);
        RecentRange[1] = Latin1(theConfiguration.CustomFreqRange2);
        RecentRange[2] = Latin1(theConfiguration.CustomFreqRange3);
        RecentRange[3] = Latin1(theConfiguration.CustomFreqRange4);
        for (int i = 0; i < 4; ++i) recent_[i]->setText(RecentRange[i]);
        RangeText = FormatRange(LowerFreq, UpperFreq, IsLog != 0);
        // Besides filling the controls this cuts the members to whole kHz: a LowerFreq of 4500000
        // becomes 4000000.
        ParseRange(RangeText);
    }
    QDialog::showEvent(e);
}

bool FreqChooser::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease)
        for (int i = 0; i < 4; ++i)
            if (watched == recent_[i]) {
                // An empty place (nothing stored yet) leaves the controls alone.
                if (!RecentRange[i].isEmpty()) ParseRange(RecentRange[i]);
                return true;
            }
    return QDialog::eventFilter(watched, e);
}

// Cuts the text at its fixed marks: the colon, the dash, the "k" of kHz and the "L" of the scale.
// "Frequency Range:   4 - 220 kHz Log" yields "4", "220" and "Log". A scale other than exactly
// "Lin" selects Log.
void FreqChooser::ParseRange(const QString& text) {
    QString rest = text.mid(text.indexOf(QLatin1Char(':')) + 1);
    rest = rest.mid(rest.indexOf(QLatin1Char(' ')) + 1);
    const qsizetype dash = rest.indexOf(QLatin1Char('-'));
    LowerText = rest.left(dash).trimmed();
    const QString afterDash = dash < 0 ? QString() : rest.mid(dash + 1);
    const qsizetype k = afterDash.indexOf(QLatin1Char('k'));
    UpperText = afterDash.left(k).trimmed();
    const qsizetype l = rest.indexOf(QLatin1Char('L'));
    const QString scale = l < 0 ? QString() : rest.mid(l).trimmed();
    ScaleChoice = scale == QLatin1String("Lin") ? 1 : 0;
    lower_->setText(LowerText);
    upper_->setText(UpperText);
    (ScaleChoice == 1 ? lin_ : log_)->setChecked(true);
    // Brings the members into line with the new controls. A null argument means that no message
    // text is wanted.
    ReadControls(nullptr);
}

bool FreqChooser::ReadControls(QString* problem) {
    LowerText = lower_->text();
    UpperText = upper_->text();
    ScaleChoice = lin_->isChecked() ? 1 : 0;
    // The two run in opposite senses: ScaleChoice 1 is Lin, for which IsLog is 0.
    IsLog = ScaleChoice == 1 ? 0 : 1;
    const std::int64_t lower = KiloHertz(LowerText);
    const std::int64_t upper = KiloHertz(UpperText);
    // The largest whole kHz whose millihertz fit an int: 2147483647 / 1000000 = 2147, so 2148 is
    // refused.
    constexpr std::int64_t kMaxKHz = INT_MAX / kMilliHzPerKHz;
    QString why;
    if (lower < 0 || upper < 0 || lower > kMaxKHz || upper > kMaxKHz)
        why = QStringLiteral("The frequencies must be at most %1 kHz.").arg(kMaxKHz);
    else if (upper == 0)
        why = QStringLiteral("Please enter an upper frequency above 0 kHz.");
    else if (upper <= lower)
        why = QStringLiteral("The upper frequency must be above the lower frequency.");
    if (problem) *problem = why;
    // Each end is stored on its own range test, even when the pair is refused for its order. An
    // end too large to hold leaves its member at the previous value.
    if (lower >= 0 && lower <= kMaxKHz) LowerFreq = static_cast<int>(lower * kMilliHzPerKHz);
    if (upper >= 0 && upper <= kMaxKHz) UpperFreq = static_cast<int>(upper * kMilliHzPerKHz);
    return why.isEmpty();
}

void FreqChooser::accept() {
    QString problem;
    if (!ReadControls(&problem)) {
        platform::ShowMessageBox(this, problem, platform::BoxIcon::Warning);
        // Returning before QDialog::accept keeps the dialog open and done uncalled, so the recent
        // list is not touched.
        return;
    }
    QDialog::accept();
}

void FreqChooser::done(int result) {
    // Runs before the base call, so the configuration is already updated when exec() returns.
    CloseList();
    QDialog::done(result);
}

void FreqChooser::CloseList() {
    // The list is entered once per dialog. Without a first show the recent ranges were never
    // loaded, and storing them would overwrite the configuration with empty texts.
    if (closed_ || !initialised_) return;
    closed_ = true;
    ReadControls(nullptr);
    RangeText = FormatRange(LowerFreq, UpperFreq, IsLog != 0);
    bool known = false;
    for (const QString& r : RecentRange) known = known || r == RangeText;
    if (!known) {
        // Moves from the end so that no entry is overwritten before it is copied: A, B, C, D with
        // a new N become N, A, B, C. A range already in the list leaves the order as it is.
        for (int i = 3; i > 0; --i) RecentRange[i] = RecentRange[i - 1];
        RecentRange[0] = RangeText;
    }
    theConfiguration.CustomFreqRange1 = Bytes(RecentRange[0]);
    theConfiguration.CustomFreqRange2 = Bytes(RecentRange[1]);
    theConfiguration.CustomFreqRange3 = Bytes(RecentRange[2]);
    theConfiguration.CustomFreqRange4 = Bytes(RecentRange[3]);
}
