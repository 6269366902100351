/*
 * Lets the user pick where the download goes and how it is stored, writing each choice straight
 * into the sheet, where the run page reads it. On entry the page works out whether the source lies
 * on a removable drive, and both the text and the erase box follow from that. The widgets only
 * mirror the sheet, so its values are the ones that count for the run.
 */
#include "devices/ui/FnDLpage02.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/FolderChooser.h"
#include "devices/ui/FennickDownloadSheet.h"

namespace {

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

FnDLpage02::FnDLpage02(FennickDownloadSheet* sheet) : QWizardPage(sheet), sheet_(sheet) {
    setTitle(QStringLiteral("Choose destination folder for Vireta Fennick data"));
    auto* top = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    status_ = new QLabel(QStringLiteral("None chosen"), this);
    browse_ = new QPushButton(QStringLiteral("Browse"), this);
    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    auto* ol = new QVBoxLayout(options);
    folderPerNight_ = new QCheckBox(QStringLiteral("Folder per night"), options);
    erase_ = new QCheckBox(QStringLiteral("Erase SD card"), options);
    ol->addWidget(folderPerNight_);
    ol->addWidget(erase_);
    top->addWidget(text_);
    auto* row = new QHBoxLayout;
    row->addWidget(browse_);
    row->addWidget(status_, 1);
    top->addLayout(row);
    top->addWidget(options);
    top->addStretch(1);
    connect(browse_, &QPushButton::clicked, this, &FnDLpage02::OnBrowse);
    // clicked, unlike toggled, is sent for the user's clicks and not for setChecked, so filling
    // the boxes in initializePage writes nothing back to the sheet.
    connect(folderPerNight_, &QCheckBox::clicked, this, [this](bool on) { sheet_->folderPerNight = on; });
    connect(erase_, &QCheckBox::clicked, this, [this](bool on) { sheet_->erase = on ? 1 : 0; });
}

QWidget* FnDLpage02::Control(int id) const {
    switch (id) {
    case kText: return text_;
    case kStatus: return status_;
    case kBrowse: return browse_;
    case kFolderPerNight: return folderPerNight_;
    case kErase: return erase_;
    default: return nullptr;
    }
}

QString FnDLpage02::Text() const { return text_->text(); }
QString FnDLpage02::StatusText() const { return status_->text(); }

// QWizard calls this on each Next into the page, also after Back and a new source, so the drive
// kind is worked out again. That must come first, as the erase box and the text use it.
void FnDLpage02::initializePage() {
    sheet_->sourceRemovable = platform::RemovableDrives::IsOnRemovable(sheet_->sourcePath, sheet_->driveSources);
    folderPerNight_->setChecked(sheet_->folderPerNight);
    erase_->setChecked(sheet_->erase != 0);
    // Disabling the box leaves its tick and the sheet's erase value as they are; the run page
    // passes the drive kind to the engine along with that value.
    erase_->setEnabled(sheet_->sourceRemovable);
    const QString source = FromPath(sheet_->sourcePath);
    text_->setText(
        sheet_->sourceRemovable
            ? QStringLiteral("Now choose output folder to hold Vireta Fennick data\n\nInput is from %1\n  Files may be "
                             "erased, as this is a removable drive\n\nClick Next to continue when destination is "
                             "chosen")
                  .arg(source)
            : QStringLiteral("Now choose output folder to hold Vireta Fennick data\n\nInput is from %1\n  No files "
                             "will be erased, as this is not a removable drive\n\nClick Next to continue when "
                             "destination is chosen")
                  .arg(source));
    if (sheet_->outputPath.empty()) sheet_->outputPath = FennickDownloadSheet::DefaultOutputPath();
    status_->setText(FromPath(sheet_->outputPath));
}

void FnDLpage02::OnBrowse() {
    const QString start = FromPath(sheet_->outputPath);
    QString chosen;
    if (sheet_->folderChooser) {
        chosen = sheet_->folderChooser(start);
    } else {
        FolderChooser chooser(this);
        chooser.title = QStringLiteral("Select folder to store output");
        chooser.selectedPath = start;
        if (chooser.exec() == QDialog::Accepted) chosen = chooser.selectedPath;
    }
    // Cancel keeps the current folder, and past this point back() has a character to look at.
    if (chosen.isEmpty()) return;
    std::string path = QFile::encodeName(chosen).toStdString();
    if (path.back() != '/') path += '/';
    sheet_->outputPath = path;
    status_->setText(FromPath(path));
}
