/*
 * Converts a list file into a text table through ListToMap, after asking for the list, the output
 * file and one of the list's columns. The options live in one static object that outlasts the
 * dialog: the constructor shows them, OnOptionClicked writes them back, and OnRun copies what the
 * job needs. The job converts and then writes the output file; the finishing function reports a
 * failure or a stop.
 */
#include "tools/ui/DlgVNLtoMAP.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/DlgFieldChoice.h"
#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/FileReplace.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows1252.h"

namespace {

// The options, kept for the life of the program.
struct Options {
    bool date = false, time = false, number = false;
    int type = -1;    // output file type button, -1 none
    int minutes = 0;  // 1, 2 or 5; 0 before a choice
    // Each path is stored as soon as it is chosen, so it is offered again even if a later step is
    // cancelled. The field is stored only when it is not empty.
    std::string lastList, lastOutput, lastField;
};

Options& Kept() {
    static Options o;
    return o;
}

// Minutes by button index, used both to check the right button and to read it back: the third
// button, index 2, means 5.
constexpr int kMinutes[3] = {1, 2, 5};

// Empty until SetFieldChooser installs a function. It is shared by the whole program, so an
// installed chooser serves every dialog opened later.
DlgVNLtoMAP::FieldChooser& TheFieldChooser() {
    static DlgVNLtoMAP::FieldChooser chooser;
    return chooser;
}

// Returns the chosen column name, or an empty string when the dialog is cancelled. The dialog
// works with Unicode text, hence the conversion from and to Windows-1252; an installed chooser
// gets and returns the strings unconverted.
std::string AskField(QWidget* parent, const std::string& names, const std::string& preset) {
    if (TheFieldChooser()) return TheFieldChooser()(names, preset);
    DlgFieldChoice dialog(parent);
    dialog.fields = platform::FromWindows1252(names);
    dialog.chosen = platform::FromWindows1252(preset);
    if (dialog.exec() != 1) return {};
    return platform::ToWindows1252(dialog.chosen);
}

}  // namespace

DlgVNLtoMAP::DlgVNLtoMAP(QWidget* parent) : FolderJobDlg(parent) {
    setWindowTitle(QStringLiteral("List file to Map file converter"));
    const Options& o = Kept();
    auto* columns = new QGroupBox(QStringLiteral("Columns"));
    auto* columnRow = new QHBoxLayout(columns);
    date_ = new QCheckBox(QStringLiteral("Date"));
    time_ = new QCheckBox(QStringLiteral("Time"));
    number_ = new QCheckBox(QStringLiteral("Number"));
    date_->setChecked(o.date);
    time_->setChecked(o.time);
    number_->setChecked(o.number);
    for (QCheckBox* b : {date_, time_, number_}) {
        columnRow->addWidget(b);
        // OnOptionClicked reads all the buttons, and some do not exist yet at this point. The
        // clicked signal is not sent by setChecked, so setting up the controls cannot trigger it
        // too early.
        connect(b, &QCheckBox::clicked, this, &DlgVNLtoMAP::OnOptionClicked);
    }
    Body()->addWidget(columns);

    auto* types = new QGroupBox(QStringLiteral("Output filetype"));
    auto* typeRow = new QHBoxLayout(types);
    const char* typeNames[3] = {"Text - EXCEL", "Text - fixed", "Binary"};
    auto* typeGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        type_[i] = new QRadioButton(QString::fromLatin1(typeNames[i]));
        // Only the first output type can be selected by the user.
        type_[i]->setEnabled(i == 0);
        // The initial type -1 matches no index, so no button is checked until the user has chosen
        // one.
        type_[i]->setChecked(i == o.type);
        typeGroup->addButton(type_[i]);
        typeRow->addWidget(type_[i]);
        connect(type_[i], &QRadioButton::clicked, this, &DlgVNLtoMAP::OnOptionClicked);
    }
    Body()->addWidget(types);

    auto* sums = new QGroupBox(QStringLiteral("Sum time"));
    auto* sumRow = new QHBoxLayout(sums);
    const char* sumNames[3] = {"1 min", "2 mins", "5 mins"};
    auto* sumGroup = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        sum_[i] = new QRadioButton(QString::fromLatin1(sumNames[i]));
        sum_[i]->setChecked(o.minutes == kMinutes[i]);
        sumGroup->addButton(sum_[i]);
        sumRow->addWidget(sum_[i]);
        connect(sum_[i], &QRadioButton::clicked, this, &DlgVNLtoMAP::OnOptionClicked);
    }
    Body()->addWidget(sums);
    SetStatus(QStringLiteral("Ready"));
}

DlgVNLtoMAP::~DlgVNLtoMAP() {
    // The job calls Progress on this object and must have ended before destruction goes on.
    StopWorker();
    // Saves the final state once more, which also covers buttons changed by setChecked, where no
    // click was reported.
    OnOptionClicked();
}

// Passing an empty chooser brings back the normal field dialog.
void DlgVNLtoMAP::SetFieldChooser(FieldChooser chooser) { TheFieldChooser() = std::move(chooser); }

void DlgVNLtoMAP::RegisterCommand() {
    MainWindowTools::Register({{.first = cmd::kVnlToMap, .text = "VNL to MAP", .menu = "&Tools|Converter"}, 80, [] {
                                   DlgVNLtoMAP dlg;
                                   dlg.exec();
                               }});
}

void DlgVNLtoMAP::OnOptionClicked() {
    Options& o = Kept();
    o.date = date_->isChecked();
    o.time = time_->isChecked();
    o.number = number_->isChecked();
    for (int i = 0; i < 3; ++i) {
        // A group with no button checked leaves the stored value alone, so type can stay -1 and
        // minutes 0.
        if (type_[i]->isChecked()) o.type = i;
        if (sum_[i]->isChecked()) o.minutes = kMinutes[i];
    }
}

// Goes through its questions in a fixed order: the column names can be read only once the list is
// known, and the field can be chosen only from those names. Each early return comes before
// StartJob, so nothing has been converted or written by then.
void DlgVNLtoMAP::OnRun() {
    OnOptionClicked();
    Options& o = Kept();
    const QString list = ChoosePath(this, false, Shown(o.lastList), QStringLiteral("List Files (*.vnl)"));
    if (list.isEmpty()) return;
    o.lastList = Bytes(list);
    const QString out = ChoosePath(this, true, Shown(o.lastOutput), QStringLiteral("Text Files (*.txt)"));
    if (out.isEmpty()) return;
    o.lastOutput = Bytes(out);

    std::vector<std::string> columns;
    if (!ListToMap::ReadColumns(o.lastList, columns)) {
        platform::ShowMessageBox(this, QStringLiteral("File Error"));
        return;
    }
    std::string names;
    // Each name is followed by a tab, the last one included: two columns A and B give A, tab, B,
    // tab.
    for (const std::string& c : columns) names += c + '\t';
    const std::string field = AskField(this, names, o.lastField);
    // A cancelled field choice arrives here as an empty string and is reported in the same way as
    // an unreadable list.
    if (field.empty()) {
        platform::ShowMessageBox(this, QStringLiteral("File Error"));
        return;
    }
    o.lastField = field;

    // A copy for the job, so that it does not read the static options, which clicks can change.
    ListToMapOptions options;
    options.date = o.date;
    options.time = o.time;
    options.number = o.number;
    options.minutes = o.minutes;
    SetStatus(QStringLiteral("Please Wait: Reading list file"));
    // Both results begin as failures, so success is reported only if the job has set it. They are
    // shared because the job fills them and the finishing function reads them after OnRun has
    // returned.
    auto outcome = std::make_shared<ListToMap::Outcome>(ListToMap::Outcome::Failed);
    auto written = std::make_shared<bool>(false);
    const std::string listPath = o.lastList, outPath = o.lastOutput;
    StartJob(
        [this, outcome, written, listPath, outPath, field, options] {
            std::string table;
            *outcome = ListToMap::Convert(listPath, field, options, table,
                                          [this](const std::string& path) { return Progress(path); });
            // A stopped conversion is written too, with whatever the table holds by then; only a
            // failed one leaves the output file alone.
            if (*outcome != ListToMap::Outcome::Failed)
                *written = FileReplace::Replace(outPath, {{table.data(), table.size()}}) == FileReplace::Done;
        },
        [this, outcome, written] {
            SetStatus(QStringLiteral("Ready"));
            // Failure is tested first, so a stopped run whose table could not be written shows the
            // file error and not the stop. A complete run shows no box, only the status "Ready".
            if (*outcome == ListToMap::Outcome::Failed || !*written)
                platform::ShowMessageBox(this, QStringLiteral("File Error"));
            else if (*outcome == ListToMap::Outcome::Stopped)
                platform::ShowMessageBox(this, QStringLiteral("Stopped by user"));
        });
}
