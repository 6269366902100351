/*
 * Finds the folder a card download reads from and keeps it in the sheet's sourcePath, which the
 * later pages use. When the wizard starts, the mounted removable drives are scanned, and a single
 * drive with card data becomes the source by itself. A double-click on a row or a file picked with
 * Browse replaces that source. Paths travel as raw bytes ending in '/' and are decoded only for
 * display. Next is let through once the folder is found to exist.
 */
#include "devices/ui/FnDLpage01.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "core/FolderTreeMachine.h"
#include "devices/ui/FennickDownloadSheet.h"

namespace {

namespace fs = std::filesystem;

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// True when the folder itself, not its subfolders, holds a regular file whose name matches
// pattern. The error_code overloads do not throw, so a missing or unreadable folder simply counts
// as having no match.
bool HasFile(const std::string& folder, const char* pattern) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        if (it->is_regular_file(ec2) && FolderTreeMachine::WildcardMatch(it->path().filename().string(), pattern))
            return true;
    }
    return false;
}

}  // namespace

FnDLpage01::FnDLpage01(FennickDownloadSheet* sheet) : QWizardPage(sheet), sheet_(sheet) {
    setTitle(QStringLiteral("Choose Vireta Fennick data source"));
    auto* top = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setWordWrap(true);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels({QStringLiteral("Drive name"), QStringLiteral("Has logs"), QStringLiteral("Has ZCA"),
                            QStringLiteral("Has Dat")});
    browse_ = new QPushButton(QStringLiteral("Browse"), this);
    status_ = new QLabel(QStringLiteral("Waiting"), this);
    top->addWidget(text_);
    top->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(browse_);
    row->addWidget(status_, 1);
    top->addLayout(row);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnDriveDoubleClick(item); });
    connect(browse_, &QPushButton::clicked, this, &FnDLpage01::OnBrowse);
}

QWidget* FnDLpage01::Control(int id) const {
    switch (id) {
    case kText: return text_;
    case kDriveList: return list_;
    case kBrowse: return browse_;
    case kStatus: return status_;
    default: return nullptr;
    }
}

QString FnDLpage01::StatusText() const { return status_->text(); }

void FnDLpage01::SetStatus(const QString& text) { status_->setText(text); }

void FnDLpage01::initializePage() {
    text_->setText(QStringLiteral(
        "Finding Vireta Fennick data\n\nAll connected SD cards will be listed in box below.\n    If only one, it "
        "will already be selected - just click Next\n    If more than one, select one by double clicking it. \n\nOr, "
        "click Browse to find data\n    and click any file in chosen folder\n\nClick Next to continue when source is "
        "chosen"));
    SetStatus(FromPath(sheet_->outputPath));
    ScanDrives();
}

// The root must end with '/', because "log/" is appended as it is: "/media/card/" gives
// "/media/card/log/", while "/media/card" would give "/media/cardlog/".
void FnDLpage01::LookForCardData(const std::string& root, bool& zca, bool& logs, bool& dat) {
    zca = HasFile(root, "*.zca");
    logs = HasFile(root, "*.csv") || HasFile(root + "log/", "*.csv");
    dat = HasFile(root, "*.dat");
}

void FnDLpage01::ScanDrives() {
    list_->clear();
    // Five shares of the list's width, two of them for the name: 500 pixels give 200, 100, 100 and
    // 100. Below 200 pixels the share stays at 40.
    const int w = std::max(40, list_->viewport()->width() / 5);
    list_->setColumnWidth(0, 2 * w);
    for (int c = 1; c < 4; ++c) list_->setColumnWidth(c, w);
    std::string chosen;
    for (const platform::RemovableDrive& d : platform::RemovableDrives::Mounted(sheet_->driveSources)) {
        bool zca = false, logs = false, dat = false;
        LookForCardData(d.root, zca, logs, dat);
        sheet_->hasZca = zca;
        sheet_->hasLogs = logs;
        sheet_->hasDat = dat;
        if (!zca && !logs && !dat) continue;
        auto yes = [](bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("---"); };
        auto* item = new QTreeWidgetItem(list_, {FromPath(d.root), yes(logs), yes(zca), yes(dat)});
        // The row keeps the root's bytes beside the decoded text, since a name that is not valid
        // in the file-name encoding would not survive the way back from display text.
        item->setData(0, Qt::UserRole, QByteArray::fromStdString(d.root));
        for (int c = 1; c < 4; ++c) item->setTextAlignment(c, Qt::AlignCenter);
        chosen = d.root;
    }
    // chosen holds the last listed root, so it may be used only when the list has exactly one row.
    // With none or several, the source already in the sheet stays, for example the stored one.
    if (list_->topLevelItemCount() == 1) {
        list_->topLevelItem(0)->setSelected(true);
        list_->setCurrentItem(list_->topLevelItem(0));
        sheet_->sourcePath = chosen;
        SetStatus(QStringLiteral("Chose drive - %1").arg(FromPath(chosen)));
    } else {
        SetStatus(FromPath(sheet_->sourcePath));
    }
}

void FnDLpage01::OnDriveDoubleClick(QTreeWidgetItem* item) {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // A selected row is taken before the one the signal names; the latter serves only when nothing
    // is selected.
    QTreeWidgetItem* row = selected.isEmpty() ? item : selected.front();
    if (!row) return;
    sheet_->sourcePath = row->data(0, Qt::UserRole).toByteArray().toStdString();
    SetStatus(QStringLiteral("Chose drive - %1").arg(FromPath(sheet_->sourcePath)));
}

void FnDLpage01::OnBrowse() {
    const QString start = FromPath(sheet_->sourcePath);
    QString chosen;
    if (sheet_->fileChooser) {
        chosen = sheet_->fileChooser(start);
    } else {
        QFileDialog dialog(this, QString(), start,
                           QStringLiteral("ZCA files (*.zca *.ZCA);;Dat files (*.dat *.DAT);;Log files (*.csv *.CSV)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().front();
    }
    if (chosen.isEmpty()) return;
    // Picking "/media/card/log/a.csv" gives "/media/card/log", then "/media/card" by the next
    // step, and "/media/card/" once the slash is added.
    fs::path folder = fs::path(QFile::encodeName(chosen).toStdString()).parent_path();
    // A file in the card's "log" folder stands for the card.
    if (folder.filename() == "log" && folder.has_parent_path()) folder = folder.parent_path();
    std::string source = folder.string();
    if (source.empty() || source.back() != '/') source += '/';
    sheet_->sourcePath = source;
    SetStatus(FromPath(source));
}

bool FnDLpage01::validatePage() {
    // Without a source the download would read whatever folder the program
    // happens to run in.
    std::error_code ec;
    if (sheet_->sourcePath.empty()) {
        SetStatus(QStringLiteral("No source chosen - double click a drive or click Browse"));
        return false;
    }
    // A source remembered from an earlier session, or a card pulled since the scan, fails here.
    // With ec the check returns false instead of throwing, and returning false keeps the wizard on
    // this page.
    if (!fs::is_directory(sheet_->sourcePath, ec)) {
        SetStatus(QStringLiteral("Source folder not found - %1").arg(FromPath(sheet_->sourcePath)));
        return false;
    }
    return true;
}
