/*
 * Turns the dialog's choices into a label count and writes the resulting table to a text file. The
 * constructor fills the controls from theConfiguration and the destructor stores them back,
 * however the dialog was closed. OnRun copies the controls into LabelCountOptions on the UI
 * thread, since the worker must not touch widgets, and StartJob then runs both counting and
 * writing on the worker. The worker leaves its results in a shared Outcome, from which the closing
 * step picks the message. Radio groups are stored by index, so reordering buttons changes the
 * meaning of saved settings.
 */
#include "tools/ui/LabelCounter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/FileReplace.h"
#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "tools/LabelCounting.h"
#include "core/TextRules.h"

namespace {

// For the label only: the text may be shortened, so the job takes its folder from start_.
QString Short(const std::string& bytes) {
    PathString text(FolderJobDlg::Bytes(FolderJobDlg::Shown(bytes)));
    return FolderJobDlg::Shown(text.ShortenForDisplay(45));
}

// N is deduced from both arrays, so a list of names that does not match the buttons in length
// fails to compile.
template <int N>
void MakeRadios(QWidget* owner, QGroupBox* box, QRadioButton* (&buttons)[N], const char* const (&names)[N], int checked,
                bool vertical) {
    QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    auto* group = new QButtonGroup(owner);
    for (int i = 0; i < N; ++i) {
        buttons[i] = new QRadioButton(QString::fromLatin1(names[i]));
        group->addButton(buttons[i]);
        layout->addWidget(buttons[i]);
    }
    // A stored value out of range picks the nearest end: with eight buttons, 12 checks index 7 and
    // -1 checks index 0.
    buttons[std::clamp(checked, 0, N - 1)]->setChecked(true);
}

// Zero stands for a time that was never set and is replaced by the present moment.
VRT64 RoundedToMinute(VRT64 t) {
    if (t == 0) t.SetToNow();
    return t.RoundToSpan(VRT64::Minute);
}

}  // namespace

// Copies the fields one by one, so the hour shown in the picker is the hour stored, with no time
// zone conversion.
VRT64 LabelCounter::FromPickerTime(const QDateTimeEdit* picker) {
    const QDateTime dt = picker->dateTime();
    VRT64 t;
    t.SetDateTime(dt.date().year(), dt.date().month(), dt.date().day(), dt.time().hour(), dt.time().minute(),
                  dt.time().second(), 0);
    return t;
}

void LabelCounter::SetPickerTime(QDateTimeEdit* picker, const VRT64& t) {
    // These defaults, the start of 2000, stay for fields that sscanf cannot read. A text such as
    // "2021 06 03 21 45" sets all five; seconds are not carried over.
    int y = 2000, mo = 1, d = 1, h = 0, mi = 0;
    std::sscanf(t.Format("YYYY MM DD hh mm").c_str(), "%d %d %d %d %d", &y, &mo, &d, &h, &mi);
    picker->setDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC));
}

LabelCounter::LabelCounter(QWidget* parent) : FolderJobDlg(parent) {
    setWindowTitle(QStringLiteral("Label Counting Settings"));
    const VRconfiguration& c = theConfiguration;
    PathString start(c.LabelCounterInFolder);
    start.AddTrailingBackslash();
    start_ = start;

    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(new QLabel(QStringLiteral("Start from Folder:")));
    startText_ = new QLabel(Short(start_));
    folderRow->addWidget(startText_, 1);
    change_ = new QPushButton(QStringLiteral("Change"));
    change_->setAutoDefault(false);
    folderRow->addWidget(change_);
    Body()->addLayout(folderRow);

    auto* grid = new QGridLayout;
    auto* levelBox = new QGroupBox(QStringLiteral("Number of folder fields"));
    static const char* const kLevels[5] = {"0", "1", "2", "3", "4"};
    MakeRadios(this, levelBox, levels_, kLevels, std::clamp<int>(c.LabelCounterLevels, 0, 4), true);
    grid->addWidget(levelBox, 0, 0, 2, 1);
    auto* formatBox = new QGroupBox(QStringLiteral("Output Format"));
    static const char* const kFormats[8] = {"File", "1 min", "5 min", "10 min", "15 min", "30 min", "1 hour", "Night"};
    MakeRadios(this, formatBox, formats_, kFormats, c.LabelCounterFormat, true);
    grid->addWidget(formatBox, 0, 1, 2, 1);
    auto* dayBox = new QGroupBox(QStringLiteral("Time"));
    static const char* const kDays[2] = {"By night", "By day"};
    MakeRadios(this, dayBox, days_, kDays, c.LabelCounterTime, true);
    grid->addWidget(dayBox, 0, 2);
    auto* dummyBox = new QGroupBox(QStringLiteral("Dummy  Lines"));
    static const char* const kDummies[3] = {"None", "Only if no labels", "Always"};
    MakeRadios(this, dummyBox, dummies_, kDummies, c.LabelCounterDummy, true);
    grid->addWidget(dummyBox, 1, 2);
    Body()->addLayout(grid);

    auto* periodBox = new QGroupBox;
    auto* period = new QGridLayout(periodBox);
    periodLabel_ = new QLabel(QStringLiteral("Total Period"));
    use_ = new QCheckBox(QStringLiteral("Use"));
    use_->setChecked(c.LabelCounterUseTotalPeriod != 0);
    fromLabel_ = new QLabel(QStringLiteral("From"));
    toLabel_ = new QLabel(QStringLiteral("To"));
    from_ = new QDateTimeEdit;
    to_ = new QDateTimeEdit;
    // In local time the picker could shift or refuse an hour skipped by a daylight saving change.
    // The times set by SetPickerTime are marked UTC to match.
    from_->setTimeSpec(Qt::UTC);
    to_->setTimeSpec(Qt::UTC);
    SetPickerTime(from_, RoundedToMinute(c.LabelCounterFromTime));
    SetPickerTime(to_, RoundedToMinute(c.LabelCounterToTime));
    period->addWidget(periodLabel_, 0, 0);
    period->addWidget(use_, 0, 1);
    period->addWidget(fromLabel_, 1, 0);
    period->addWidget(from_, 1, 1);
    period->addWidget(toLabel_, 2, 0);
    period->addWidget(to_, 2, 1);
    Body()->addWidget(periodBox);

    // The group boxes were created without a parent and became children of the dialog only when
    // their layout joined Body(), so this search must come after that. Connecting after the
    // initial checks also keeps UpdateEnabled from running on a half-built dialog.
    for (auto* b : findChildren<QRadioButton*>())
        connect(b, &QRadioButton::toggled, this, &LabelCounter::UpdateEnabled);
    connect(use_, &QCheckBox::toggled, this, &LabelCounter::UpdateEnabled);
    connect(change_, &QPushButton::clicked, this, &LabelCounter::OnChange);
    UpdateEnabled();
}

LabelCounter::~LabelCounter() {
    // The job holds this, so the worker is stopped while the LabelCounter part still exists; the
    // base destructor would do it only afterwards. The controls are still alive for StoreSettings.
    StopWorker();
    StoreSettings();
}

void LabelCounter::RegisterCommand() {
    MainWindowTools::Register({{.first = cmd::kCountLabels, .text = "Count &Labels", .menu = "&Tools"}, 170, [] {
                                   // The dialog lives on the stack, so its destructor stores the
                                   // settings as soon as exec returns.
                                   LabelCounter dlg;
                                   dlg.exec();
                               }});
}

// count must be the length of the array, which a plain pointer no longer tells. With nothing
// checked the result is 0, a valid index in each group.
int LabelCounter::Checked(QRadioButton* const* buttons, int count) const {
    for (int i = 0; i < count; ++i)
        if (buttons[i]->isChecked()) return i;
    return 0;
}

void LabelCounter::StoreSettings() {
    VRconfiguration& c = theConfiguration;
    c.LabelCounterInFolder = start_;
    c.LabelCounterLevels = Checked(levels_, 5);
    c.LabelCounterFormat = Checked(formats_, 8);
    c.LabelCounterTime = Checked(days_, 2);
    c.LabelCounterDummy = Checked(dummies_, 3);
    c.LabelCounterUseTotalPeriod = use_->isChecked() ? 1 : 0;
    c.LabelCounterFromTime = RoundedToMinute(FromPickerTime(from_));
    c.LabelCounterToTime = RoundedToMinute(FromPickerTime(to_));
}

void LabelCounter::UpdateEnabled() {
    const int f = Checked(formats_, 8);
    const int d = Checked(dummies_, 3);
    // Index 7 is "Night", where the period is given in whole dates; the other formats show a time
    // of day.
    const QString format = f == 7 ? QStringLiteral("dd MMM yyyy") : QStringLiteral("hhmm AP");
    from_->setDisplayFormat(format);
    to_->setDisplayFormat(format);
    // A period needs dummy lines (index 1 or 2) and an output format other than "File". With "5
    // min" and "None" the whole period is greyed out; with "Only if no labels" the box can be
    // ticked, and ticking it enables the pickers.
    const bool periodPossible = (d == 1 || d == 2) && f >= 1;
    const bool on = periodPossible && use_->isChecked();
    for (QWidget* w : {static_cast<QWidget*>(from_), static_cast<QWidget*>(to_), static_cast<QWidget*>(fromLabel_),
                       static_cast<QWidget*>(toLabel_), static_cast<QWidget*>(periodLabel_)})
        w->setEnabled(on);
    // Depends on periodPossible and not on the tick itself, otherwise unticking the box would lock
    // it.
    use_->setEnabled(periodPossible);
}

void LabelCounter::OnChange() {
    const QString chosen = PickFolder(this, QStringLiteral("Select Folder in which to count labels "), Shown(start_));
    if (chosen.isEmpty()) {
        platform::ShowMessageBox(this, QStringLiteral("Cancelled by user"), platform::BoxIcon::Warning);
        return;
    }
    PathString folder(Bytes(chosen));
    folder.AddTrailingBackslash();
    start_ = folder;
    startText_->setText(Short(start_));
}

void LabelCounter::OnRun() {
    LabelCountOptions o;
    o.startFolder = start_;
    o.levels = Checked(levels_, 5);
    o.format = Checked(formats_, 8);
    o.byDay = Checked(days_, 2) == 1;
    o.dummy = Checked(dummies_, 3);
    o.usePeriod = use_->isChecked();
    o.from = FromPickerTime(from_);
    o.to = FromPickerTime(to_);
    const std::string suggestion = LabelCounting::SuggestOutputName(theConfiguration.LabelCounterOutFolder, o.format);
    const QString chosen = ChoosePath(this, true, Shown(suggestion), QStringLiteral("Text Files (*.txt)"));
    if (chosen.isEmpty()) return;
    std::string out = Bytes(chosen);
    // A typed "/out/labels" becomes "/out/labels.txt", while "/out/labels.csv" is kept.
    if (PathString(out).GetExtension().empty()) out += ".txt";
    // Remembered before the job starts, so the next suggestion builds on this name even if the job
    // is stopped or fails.
    theConfiguration.LabelCounterOutFolder = out;

    struct Outcome {
        bool finished = false;
        int found = 0, counted = 0;
        FileReplace::Result written = FileReplace::Done;
        std::string why;  // the replacement's error: names the file and the reason
    };
    // OnRun returns before either function has run, so the result cannot live on its stack; the
    // last function to go frees it.
    auto outcome = std::make_shared<Outcome>();
    StartJob(
        [this, outcome, o, out] {
            LabelCounting counter;
            std::string table;
            // Progress turns false after Stop and is passed on to the counter. What Run leaves in
            // table is written in either case, so a stopped count also produces an output file.
            outcome->finished = counter.Run(o, table, [this](const std::string& s) { return Progress(s); });
            outcome->found = counter.FilesFound();
            outcome->counted = counter.FilesCounted();
            const std::string bytes = TextRules::WithCrLf(table);
            FileReplace file;
            outcome->written = file.Begin(out);
            if (outcome->written == FileReplace::Done) {
                file.Write(bytes.data(), bytes.size());
                outcome->written = file.Commit();
            }
            // Fetched here because file is gone when the closing step runs.
            outcome->why = file.GetLastError();
        },
        [this, outcome, folder = o.startFolder] {
            // A write error is reported ahead of everything else, even when the counting itself
            // finished.
            if (outcome->written != FileReplace::Done) {
                SetStatus(QString());
                // Refused and OpenFailed mean that writing never began; any other failure came
                // later and gets the more general heading.
                const bool opened =
                    outcome->written != FileReplace::Refused && outcome->written != FileReplace::OpenFailed;
                platform::ShowMessageBox(
                    this, (opened ? QStringLiteral("Output File Error") : QStringLiteral("Cannot open output file")) +
                              QStringLiteral("\n\n") + Shown(outcome->why));
                return;
            }
            // Tests the files found, not those counted: 12 found and 10 counted ends as "Done (10
            // files counted)", and only a finished search that found nothing names the folder.
            if (outcome->finished && outcome->found == 0) {
                SetStatus(QStringLiteral("No ZC files found in ") + Shown(folder));
            } else if (outcome->finished) {
                SetStatus(QStringLiteral("Done (%1 files counted)").arg(outcome->counted));
            } else {
                SetStatus(QStringLiteral("Stopped by user"));
            }
        });
}
