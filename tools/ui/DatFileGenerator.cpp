/*
 * Glues the call files of one folder through DatGluing::Run, after the user has picked the folder
 * with one of three buttons. OnChoose puts the picked folder into source_, OnRun starts the job on
 * a copy of it, and the destructor hands source_ back to the caller's string for the next dialog.
 * The job reports through a shared result, which the finishing function turns into a status text
 * and message boxes.
 */
#include "tools/ui/DatFileGenerator.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "platform/ui/MessageBox.h"
#include "tools/DatGluing.h"
#include "tools/ui/ZcTreeToolDlg.h"

DatFileGenerator::DatFileGenerator(const std::string& current, std::string& remembered, QWidget* parent)
    : FolderJobDlg(parent), current_(current), remembered_(remembered), source_(remembered) {
    setWindowTitle(QStringLiteral("Dat File Generator"));
    SetButtonTexts(QStringLiteral("Run"), QStringLiteral("Stop"), QStringLiteral("Quit"));
    auto* box = new QGroupBox(QStringLiteral("Path for source files"));
    auto* layout = new QVBoxLayout(box);
    sourceText_ = new QLabel(QStringLiteral("No File Selected"));
    layout->addWidget(sourceText_);
    auto* row = new QHBoxLayout;
    const char* names[3] = {"Current", "Last Used", "Other"};
    for (int i = 0; i < 3; ++i) {
        choice_[i] = new QPushButton(QString::fromLatin1(names[i]));
        // Qt makes push buttons in a dialog auto-default; switching that off keeps Enter from
        // pressing one of these three.
        choice_[i]->setAutoDefault(false);
        row->addWidget(choice_[i]);
        connect(choice_[i], &QPushButton::clicked, this, [this, i] { OnChoose(i); });
    }
    layout->addLayout(row);
    Body()->addWidget(box);
    SetStatus(QStringLiteral("No Source Selected"));
    OnChoose(0);
}

DatFileGenerator::~DatFileGenerator() {
    // Must come first: the job calls Progress on this object, so it has to end before the members
    // are destroyed.
    StopWorker();
    // Stored on closing, whether or not a run took place. The constructor keeps only a reference,
    // so the caller's string must outlive the dialog.
    remembered_ = source_;
}

QString DatFileGenerator::SourceText() const { return sourceText_->text(); }

void DatFileGenerator::RegisterCommand() {
    MainWindowTools::Register(
        {{.first = cmd::kGlueViretaFiles, .text = "Dat: Glue Vireta files", .menu = "&Tools|Converter"}, 70, [] {
             static std::string remembered;
             DatFileGenerator dlg(ZcTreeToolDlg::ActiveViewFolder(), remembered);
             dlg.exec();
         }});
}

void DatFileGenerator::OnChoose(int choice) {
    std::string picked;
    if (choice == 0) {
        // With no current folder the choice has no effect: source_, the label and the button texts
        // stay as they are.
        if (current_.empty()) return;
        picked = current_;
    } else if (choice == 1) {
        // Still the folder from before this dialog was opened, since remembered_ is written only
        // in the destructor.
        picked = remembered_;
    } else {
        picked = Bytes(PickFolder(this, QStringLiteral("Choose folder for files to glue"), Shown(source_)));
        // Cancelling the folder picker keeps the previous source.
        if (picked.empty()) return;
    }
    PathString folder(picked);
    folder.AddTrailingBackslash();
    source_ = folder;
    const char* names[3][2] = {{"Current", "CURRENT"}, {"Last Used", "LAST USED"}, {"Other", "OTHER"}};
    // The comparison gives 0 or 1 and so selects the capitals for the chosen button only: choice 1
    // shows "Current", "LAST USED", "Other".
    for (int i = 0; i < 3; ++i) choice_[i]->setText(QString::fromLatin1(names[i][i == choice]));
    sourceText_->setText(source_.empty() ? QStringLiteral("No File Selected") : Shown(source_));
    RunButton()->setFocus();
}

void DatFileGenerator::OnRun() {
    if (source_.empty()) {
        platform::ShowMessageBox(this, QStringLiteral("Error in Source Path"));
        return;
    }
    // Shared by the job and the finishing function, because OnRun's own variables are gone by the
    // time they are used.
    auto result = std::make_shared<DatGluing::Result>();
    // The job gets its own copy, so a later change of source_ does not affect a run in progress.
    const std::string source = source_;
    StartJob([this, result,
              source] { *result = DatGluing::Run(source, [this](const std::string& p) { return Progress(p); }); },
             [this, result] {
                 SetStatus(result->outcome == DatGluing::Outcome::Finished
                               ? QString::asprintf("Done: %d files glued", result->glued)
                               : QString());
                 if (!result->message.empty()) platform::ShowMessageBox(this, Shown(result->message));
                 // Files left out are listed in a box of their own, in addition to the result's
                 // message.
                 if (!result->skipped.empty()) {
                     std::string text = "These files could not be read and were left out:\n";
                     for (const std::string& path : result->skipped) text += path + "\n";
                     platform::ShowMessageBox(this, Shown(text), platform::BoxIcon::Warning);
                 }
             });
}
