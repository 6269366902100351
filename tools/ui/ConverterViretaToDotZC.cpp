/*
 * Offers two renaming directions for a folder tree, or a stripped copy of the tree, and passes the
 * choice to a ZcTreeConverter. PrepareRun reads the controls into the Job and asks for
 * confirmation. RunJob then works from the Job alone, so it needs no access to the controls.
 */
#include "tools/ui/ConverterViretaToDotZC.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "platform/ui/MessageBox.h"

namespace {
std::string remembered;  // for the life of the program
}

ConverterViretaToDotZC::ConverterViretaToDotZC(QWidget* parent) : ZcTreeToolDlg(remembered, parent) {
    setWindowTitle(QStringLiteral("Convert between *.??# and *.zc naming conventions"));
    auto* box = new QGroupBox(QStringLiteral("Convert:"));
    auto* layout = new QVBoxLayout(box);
    // Both radio buttons share the group box as parent, so Qt keeps them exclusive; the strip box
    // is independent and can be ticked with either direction.
    toDotZc_ = new QRadioButton(QStringLiteral("From .??# toto .zc"));
    toOld_ = new QRadioButton(QStringLiteral("From .zc to .??#"));
    strip_ = new QCheckBox(QStringLiteral("Strip Kestavine files to old fomat (ie for EchoClass)"));
    toDotZc_->setChecked(true);
    layout->addWidget(toDotZc_);
    layout->addWidget(toOld_);
    layout->addWidget(strip_);
    Body()->addWidget(box);
}

void ConverterViretaToDotZC::RegisterCommand() {
    MainWindowTools::Register(
        {{.first = cmd::kViretaToDotZc, .text = "Vireta   *.??#    to    *.zc", .menu = "&Tools|Converter"}, 60, [] {
             ConverterViretaToDotZC dlg;
             // Read when the command is run, not when it is registered, so each dialog starts with
             // the folder of the view active at that moment.
             dlg.currentFolder = ActiveViewFolder();
             dlg.exec();
         }});
}

bool ConverterViretaToDotZC::PrepareRun(Job& job) {
    job.toDotZc = toDotZc_->isChecked();
    job.toOldStyle = toOld_->isChecked();
    job.strip = strip_->isChecked();
    const int answer =
        job.strip
            ? platform::ShowMessageBox(
                  this,
                  QStringLiteral("Please be careful!\n\nThis will copy all Vireta files\n in the starting folder and "
                                 "all subfolders\n to a new folder ending in '_STRIPPED\n It will also delete content "
                                 "from each\n of the copied files.\n\nAre you sure you want to continue ??"),
                  platform::BoxIcon::Warning, platform::BoxButtons::YesNo)
            : platform::ShowMessageBox(
                  this,
                  QStringLiteral("Please be careful!\n\nThis will rename all Vireta files\n in the starting folder\n"
                                 " and in all subfolders.\n\nAre you sure you want to continue ??"),
                  platform::BoxIcon::None, platform::BoxButtons::YesNo);
    // An answer other than Yes ends the run here, before an output folder is made.
    if (answer != platform::IDYES) return false;
    // Only the stripping run needs a folder of its own. An empty name means there is none, and the
    // run is given up rather than started without a target.
    if (job.strip) {
        job.output = MakeOutputFolder("_Stripped");
        if (job.output.empty()) return false;
    }
    return true;
}

bool ConverterViretaToDotZC::RunJob(ZcTreeConverter& converter, const Job& job) {
    return converter.ConvertTree(job.source, job.output, job.toDotZc, job.toOldStyle, job.strip);
}
