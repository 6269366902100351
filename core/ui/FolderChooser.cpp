/*
 * Lets the user pick a folder in a FolderTree, by the Last and Current buttons or by making a new
 * one. selectedPath is the one result: selections the tree accepts update it through
 * OnTreeSelChanged, and the label shows a shortened copy. The public fields must be set before the
 * first show, because OnInitDialog reads them then and runs once.
 */
#include "core/ui/FolderChooser.h"

#include "core/PathString.h"
#include "core/ui/DlgNewFolder.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>

using platform::DluRect;

namespace {
// Longest path OnNewFolder accepts, its closing slash included.
constexpr int kMaxPath = 260;
constexpr int kDisplayWidth = 50;

// PathString works on bytes, so the path is encoded as a file name for it and decoded again for
// the label.
QString Shortened(const QString& path) {
    PathString p(QFile::encodeName(path).toStdString());
    p.ShortenForDisplay(kDisplayWidth);
    return QFile::decodeName(QByteArray::fromStdString(p));
}
}  // namespace

FolderChooser::FolderChooser(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Choose Directory"));
    setWindowFlags(windowFlags() & ~Qt::WindowSystemMenuHint & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(platform::DluSize(221, 252));
    display_ = new QLabel(this);
    display_->setObjectName(QStringLiteral("static3259"));
    display_->setGeometry(DluRect(7, 7, 207, 11));
    tree_ = new FolderTree(this);
    tree_->setGeometry(DluRect(7, 22, 207, 204));
    newFolder_ = new QPushButton(QStringLiteral("New Folder"), this);
    newFolder_->setGeometry(DluRect(7, 231, 43, 14));
    last_ = new QPushButton(QStringLiteral("Last"), this);
    last_->setGeometry(DluRect(58, 231, 36, 14));
    current_ = new QPushButton(QStringLiteral("Current"), this);
    current_->setGeometry(DluRect(96, 231, 36, 14));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DluRect(138, 231, 36, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(DluRect(178, 231, 36, 14));
    // Push buttons in a dialog are auto-default: with the focus on one of these three, Enter would
    // press it instead of OK.
    for (QPushButton* b : {newFolder_, last_, current_}) b->setAutoDefault(false);

    connect(newFolder_, &QPushButton::clicked, this, &FolderChooser::OnNewFolder);
    connect(last_, &QPushButton::clicked, this, &FolderChooser::OnLast);
    connect(current_, &QPushButton::clicked, this, &FolderChooser::OnCurrent);
    connect(ok, &QPushButton::clicked, this, &FolderChooser::accept);
    connect(cancel, &QPushButton::clicked, this, &FolderChooser::reject);
    connect(tree_, &FolderTree::selectionHandled, this, &FolderChooser::OnTreeSelChanged);
}

void FolderChooser::showEvent(QShowEvent* e) {
    // A later show must not fill the tree again and lose the selection.
    if (!initialised_) {
        initialised_ = true;
        OnInitDialog();
    }
    QDialog::showEvent(e);
}

void FolderChooser::OnInitDialog() {
    current_->setVisible(!currentFolder.isEmpty());
    current_->setEnabled(!currentFolder.isEmpty());
    last_->setVisible(!lastFolder.isEmpty());
    last_->setEnabled(!lastFolder.isEmpty());
    tree_->Fill(0);
    // Comes after Fill, which empties the tree and its current path.
    SelectFolder(selectedPath, true);
    ShowSelected();
    setWindowTitle(title);
}

bool FolderChooser::SelectFolder(const QString& path, bool select) {
    // The root is a single character and so needs an exception from the minimum length.
    if (path.size() < 3 && path != QLatin1String("/")) return false;
    return tree_->SelectPath(path, select);
}

void FolderChooser::ShowSelected() { display_->setText(Shortened(selectedPath)); }

void FolderChooser::OnTreeSelChanged(int accepted) {
    // On 0 the tree has refused the selection or is still walking to a path, so the last accepted
    // folder stays.
    if (!accepted) return;
    selectedPath = tree_->GetCurrentPath();
    ShowSelected();
}

void FolderChooser::OnLast() {
    // The tree's report updates selectedPath, not this method; if the folder cannot be selected,
    // the old one stays and is shown again.
    SelectFolder(lastFolder, true);
    ShowSelected();
}

void FolderChooser::OnCurrent() {
    SelectFolder(currentFolder, true);
    ShowSelected();
}

void FolderChooser::OnNewFolder() {
    DlgNewFolder ask(this);
    ask.name = QStringLiteral("New Folder");
    if (ask.exec() != QDialog::Accepted) return;
    // Trimming first makes a name of blanks count as empty. A slash is refused below because mkdir
    // makes a single level.
    const QString name = ask.name.trimmed();
    // A new folder needs a place: with nothing selected it would land in the
    // process's working folder, so nothing is made.
    if (name.isEmpty() || selectedPath.isEmpty() || name.contains(QLatin1Char('/'))) return;
    QString path = selectedPath;
    // Keeps the closing slash on selectedPath: "/home/a" and "b" give "/home/a/b/".
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += name + QLatin1Char('/');
    if (path.size() > kMaxPath) {
        platform::ShowMessageBox(this, QStringLiteral("Suggested path is too long"));
        return;
    }
    if (!QDir().mkdir(path)) return;  // a failed creation changes nothing
    // Set before the tree is asked, so the new folder is the result even if the tree cannot select
    // it.
    selectedPath = path;
    SelectFolder(path, true);
    ShowSelected();
}
