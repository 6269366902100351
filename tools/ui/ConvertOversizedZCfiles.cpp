/*
 * Dialog that explains and starts the splitting of a folder tree. The command opens it on the
 * active view's folder; PrepareRun then settles the output folder and RunJob hands source and
 * output to SplitTree, which does all the file work.
 */
#include "tools/ui/ConvertOversizedZCfiles.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"

namespace {
std::string remembered;  // for the life of the program
}

ConvertOversizedZCfiles::ConvertOversizedZCfiles(QWidget* parent) : ZcTreeToolDlg(remembered, parent) {
    setWindowTitle(QStringLiteral("Fix oversized files"));
    auto* text = new QLabel(QStringLiteral(
        "This converter copies all files with *.??# or *.zc filename types into a folder ending in \"_FIXED\".\n\n"
        "Then all the copied files are checked, and any which are oversized are broken up into files of a size "
        "manageable by QuenfelW. The \"_FIXED\" folder is likely to contain more files than the source folder "
        "(though there could be less) and filenames from the source folder may not appear in the \"_FIXED\" "
        "folder."));
    text->setWordWrap(true);
    Body()->addWidget(text);
}

void ConvertOversizedZCfiles::RegisterCommand() {
    MainWindowTools::Register(
        {{.first = cmd::kFixOversizedFiles, .text = "Fix oversized files", .menu = "&Tools"}, 190, [] {
             ConvertOversizedZCfiles dlg;
             // Set before exec, so the dialog has its starting folder when it opens.
             dlg.currentFolder = ActiveViewFolder();
             dlg.exec();
         }});
}

// An empty name from MakeOutputFolder means there is nowhere to write; false tells the base class
// so.
bool ConvertOversizedZCfiles::PrepareRun(Job& job) {
    job.output = MakeOutputFolder("_Fixed");
    return !job.output.empty();
}

bool ConvertOversizedZCfiles::RunJob(ZcTreeConverter& converter, const Job& job) {
    return converter.SplitTree(job.source, job.output);
}
