/*
 * Lets the user edit the ordered steps of a scan file, each an action, a filter and an output
 * label. The texts of rows_ hold the steps while the dialog is open; current_ carries one step at
 * a time between a row (LoadRow, SetRow) and the editor widgets (ReadEditor, ShowCurrent).
 * OpenScan reads the file through scan_ into the rows, and CollectRows puts the rows back into
 * scan_ just before a write. A change in the editor goes straight into the selected row, except
 * while showing_ is set. OK validates and saves before the dialog closes.
 */
#include "filtering/ui/ScannerDLG.h"

#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/ui/MainFrameCommandIds.h"
#include "app/ui/MainWindowTools.h"
#include "core/PathString.h"
#include "core/RegularFile.h"
#include "core/VRconfiguration.h"
#include "core/ui/TextInputBox.h"
#include "display/ui/CallViewServices.h"
#include "platform/ui/MessageBox.h"

namespace {

QString Q(const std::string& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }
std::string S(const QString& s) { return QFile::encodeName(s).toStdString(); }

std::string FolderOf(const std::string& path) { return PathString::FolderPart(path); }

std::string NameOf(const std::string& path) { return PathString::NamePart(path); }

// "a.b.vrs" gives "a.b": only the last extension goes, and a name without a dot comes back whole.
std::string BaseOf(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// ext has to be given in lower case and without the dot, as only the name is lowered: "A.VRF"
// matches "vrf".
bool HasExtension(const std::string& name, const char* ext) {
    const std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && PathString::ToLowerAscii(name.substr(dot + 1)) == ext;
}

// The ".vrf" files of a folder (any case), sorted.
std::vector<std::string> FilterFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    if (folder.empty()) return names;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (const std::string name = it->path().filename().string(); HasExtension(name, "vrf")) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// The order and the words both count. ReadEditor stores the list row plus one, so "Subset" in row
// 2 becomes action 3, and ShowCurrent finds the row by an exact match with GetActionText.
constexpr const char* kActions[] = {"Reload", "Exclude", "Subset", "Keep"};

void Warn(QWidget* parent, const char* text) {
    platform::ShowMessageBox(parent, QString::fromLatin1(text), platform::BoxIcon::Warning);
}

}  // namespace

// Returns a reference to the stored function, so a caller can put another prompt in its place. The
// default one returns false when its box is cancelled and leaves the name untouched.
std::function<bool(QWidget*, QString&)>& ScannerDLG::AskName() {
    static std::function<bool(QWidget*, QString&)> ask = [](QWidget* parent, QString& name) {
        TextInputBox box(parent);
        box.title = QStringLiteral("Please enter new filename");
        if (box.exec() != QDialog::Accepted) return false;
        name = box.text;
        return true;
    };
    return ask;
}

ScannerDLG::ScannerDLG(const std::string& path, QWidget* parent) : QDialog(parent), scanPath_(path) {
    Build();
    OpenScan(scanPath_);
    setWindowTitle(QStringLiteral("Editing:   ") + Q(BaseOf(NameOf(scanPath_))));
}

void ScannerDLG::Build() {
    auto* grid = new QGridLayout(this);
    // Each button carries its number as object name, so it can be looked up with findChild.
    // Auto-default is off so that Enter does not press whichever button comes first; only OK is
    // made the default further down.
    auto button = [this, grid](const char* text, int id, int row, int column, auto handler) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        grid->addWidget(b, row, column);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    grid->addWidget(new QLabel(QStringLiteral("Path:"), this), 0, 0);
    pathLabel_ = new QLabel(this);
    pathLabel_->setObjectName(QStringLiteral("1259"));
    grid->addWidget(pathLabel_, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Scan File name"), this), 1, 0);
    nameLabel_ = new QLabel(this);
    nameLabel_->setObjectName(QStringLiteral("1266"));
    grid->addWidget(nameLabel_, 1, 1, 1, 3);

    rows_ = new QTreeWidget(this);
    rows_->setObjectName(QStringLiteral("1249"));
    rows_->setRootIsDecorated(false);
    rows_->setColumnCount(3);
    rows_->setHeaderLabels(
        {QStringLiteral("Prior Action"), QStringLiteral("Filter Name"), QStringLiteral("Output Label")});
    rows_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->addWidget(rows_, 2, 0, 1, 4);
    connect(rows_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        LoadRow(rows_->indexOfTopLevelItem(item));
        ShowCurrent();
    });

    actions_ = new QListWidget(this);
    actions_->setObjectName(QStringLiteral("1254"));
    for (const char* a : kActions) actions_->addItem(QString::fromLatin1(a));
    filters_ = new QComboBox(this);
    filters_->setObjectName(QStringLiteral("1513"));
    label_ = new QLineEdit(this);
    label_->setObjectName(QStringLiteral("1255"));
    grid->addWidget(actions_, 3, 0, 2, 1);
    grid->addWidget(filters_, 3, 1);
    grid->addWidget(label_, 3, 2);
    // Writes a user's change into the selected row at once. ShowCurrent and OpenScan change the
    // same widgets from code; without the showing_ test they would write half-set values back into
    // that row.
    const auto edited = [this] {
        if (showing_) return;
        ReadEditor();
        if (const int row = SelectedRow(); row >= 0) SetRow(row);
    };
    connect(actions_, &QListWidget::currentRowChanged, this, edited);
    connect(label_, &QLineEdit::textChanged, this, edited);
    connect(filters_, &QComboBox::currentTextChanged, this, edited);

    button("Add", 1258, 5, 0, [this] { OnAdd(); });
    button("Insert", 1265, 5, 1, [this] { OnInsert(); });
    button("Apply", 1264, 5, 2, [this] { OnApply(); });
    button("Delete", 1262, 5, 3, [this] { OnDelete(); });
    button("Previous", 1239, 6, 0, [this] { OnPrevious(); });
    button("Next", 1261, 6, 1, [this] { OnNext(); });
    button("Clear", 1237, 6, 2, [this] { OnClear(); });
    // The empty path makes OpenScan show its own file dialog. Unlike with Open, giving that dialog
    // up still empties the list.
    button("New", 1511, 7, 0, [this] { OpenScan(std::string()); });
    button("Open", 1238, 7, 1, [this] { OnOpen(); });
    button("SaveAs", 1512, 7, 2, [this] { OnSaveAs(); });
    button("OK", 1, 8, 2, [this] { accept(); })->setDefault(true);
    button("Cancel", 1515, 8, 3, [this] { reject(); });
}

int ScannerDLG::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = rows_->selectedItems();
    return selected.isEmpty() ? -1 : rows_->indexOfTopLevelItem(selected.first());
}

// Selecting an item from code does not raise itemClicked, so the row is loaded and shown here as a
// click would do it. A row out of range changes nothing.
void ScannerDLG::SelectRow(int row) {
    if (QTreeWidgetItem* item = rows_->topLevelItem(row)) {
        rows_->clearSelection();
        item->setSelected(true);
        rows_->scrollToItem(item);
        LoadRow(row);
        ShowCurrent();
    }
}

void ScannerDLG::SetEditor(const QString& action, const QString& filter, const QString& label) {
    const QList<QListWidgetItem*> found = actions_->findItems(action, Qt::MatchExactly);
    actions_->setCurrentRow(found.isEmpty() ? -1 : actions_->row(found.first()));
    filters_->setCurrentIndex(filters_->findText(filter));
    label_->setText(label);
}

void ScannerDLG::ReadEditor() {
    current_.FilterFile = S(filters_->currentText());
    const int a = actions_->currentRow();
    current_.Action = a >= 0 && a < 4 ? a + 1 : VRfilteraction::kActionNone;
    current_.OutputLabel = S(label_->text());
    current_.LabelMode = VRfilteraction::kLabelNone;
}

bool ScannerDLG::CheckEditor() {
    ReadEditor();
    if (current_.FilterFile.empty()) {
        Warn(this, "Incomplete - no filter specified");
        return false;
    }
    if (current_.Action < 1 || current_.Action > 4) {
        Warn(this, "Incomplete - no preAction specified");
        return false;
    }
    return true;
}

void ScannerDLG::ShowCurrent() {
    // Without the guard, setting the filter would run the edit handler, and ReadEditor would
    // replace current_.OutputLabel with the label still showing from the previous step.
    showing_ = true;
    filters_->setCurrentIndex(filters_->findText(Q(current_.FilterFile)));
    label_->setText(Q(current_.OutputLabel));
    std::string action;
    current_.GetActionText(action);
    const QList<QListWidgetItem*> found = actions_->findItems(Q(action), Qt::MatchExactly);
    actions_->setCurrentRow(found.isEmpty() ? -1 : actions_->row(found.first()));
    showing_ = false;
}

// Rebuilds current_ from the three texts of a row: action, filter, label. Reset comes first so
// that nothing of the previous step is left. A missing row leaves current_ as it was.
void ScannerDLG::LoadRow(int row) {
    QTreeWidgetItem* item = rows_->topLevelItem(row);
    if (!item) return;
    current_.Reset();
    current_.FilterFile = S(item->text(1));
    current_.SetActionFromText(S(item->text(0)));
    current_.OutputLabel = S(item->text(2));
    current_.LabelMode = VRfilteraction::kLabelNone;
}

void ScannerDLG::SetRow(int row) {
    QTreeWidgetItem* item = rows_->topLevelItem(row);
    if (!item) return;
    std::string action;
    current_.GetActionText(action);
    item->setText(0, Q(action));
    item->setText(1, Q(current_.FilterFile));
    item->setText(2, Q(current_.OutputLabel));
}

void ScannerDLG::FillList() {
    rows_->clear();
    for (int i = 0; i < scan_.GetCount(); ++i) {
        const VRfilteraction& step = scan_.GetAt(i);
        // Steps that are not valid get no row, so a row number need not equal the step's index in
        // scan_.
        if (!step.IsValid()) continue;
        std::string action;
        step.GetActionText(action);
        new QTreeWidgetItem(rows_, {Q(action), Q(step.FilterFile), Q(step.OutputLabel)});
    }
}

// Rebuilds scan_ from the rows, so the order and edits on screen are what gets written. current_
// is used for each row in turn and ends up holding the last one.
void ScannerDLG::CollectRows() {
    scan_.RemoveAll();
    for (int i = 0; i < rows_->topLevelItemCount(); ++i) {
        LoadRow(i);
        scan_.Add(current_);
    }
}

void ScannerDLG::ShowPath(const std::string& path) {
    pathLabel_->setText(Q(FolderOf(path)));
    nameLabel_->setText(Q(NameOf(path)));
}

// Opens a scan or, with an empty path, asks for one. Settles folder_, scanName_ and path first,
// since the filter list comes from that folder, and only then reads the steps. After a cancelled
// dialog, folder_ comes from the last scan file in the configuration and the editor starts blank.
void ScannerDLG::OpenScan(const std::string& given) {
    std::string path = given;
    folder_ = FolderOf(path);
    scanName_ = NameOf(path);
    if (path.empty()) {
        FileDialogRequest request;
        request.defaultExtension = QStringLiteral("vrs");
        request.initialPath = Q(theConfiguration.VRscanScanFile);
        request.filter = QStringLiteral("Scan & Filter Files (*.vrs *.vrf *.VRS *.VRF)");
        request.parent = this;
        scanName_.clear();
        const QString chosen = CallViewServices::RunFileDialog(request);
        if (!chosen.isEmpty()) {
            path = S(chosen);
            folder_ = FolderOf(path);
            scanName_ = NameOf(path);
            scanPath_ = path;
        }
    }
    // Another kind of file, such as a filter, stands for the scan of the same base name beside it:
    // "bats.vrf" becomes "bats.vrs". Names are joined to folder_ without adding a slash, so the
    // folder part has to end with one.
    if (!scanName_.empty() && !HasExtension(scanName_, "vrs")) {
        scanName_ = BaseOf(scanName_) + ".vrs";
        path = folder_ + scanName_;
    }
    // Only a path with a folder is remembered; a bare name is taken to lie in the remembered
    // folder.
    if (!folder_.empty()) {
        theConfiguration.VRscanScanFile = path;
    } else {
        folder_ = FolderOf(theConfiguration.VRscanScanFile);
        path = folder_ + scanName_;
    }
    // Emptying and refilling the box changes its text, which would run the edit handler on rows
    // still shown from the previous scan.
    showing_ = true;
    filters_->clear();
    for (const std::string& name : FilterFilesIn(folder_)) filters_->addItem(Q(name));
    showing_ = false;
    ShowPath(path);
    scan_.RemoveAll();
    rows_->clear();
    if (!scanName_.empty()) {
        scan_.SetPath(path);
        scan_.Read();  // a file that cannot be read leaves no rows
        FillList();
        if (const int n = rows_->topLevelItemCount(); n > 0) {
            SelectRow(n - 1);
            return;
        }
    }
    current_.Reset();
    ShowCurrent();
}

void ScannerDLG::OnAdd() {
    if (!CheckEditor()) return;
    new QTreeWidgetItem(rows_);
    const int row = rows_->topLevelItemCount() - 1;
    SetRow(row);
    SelectRow(row);
}

void ScannerDLG::OnInsert() {
    if (!CheckEditor()) return;
    const int selected = SelectedRow();
    // The new step goes in before the selected row: with row 1 selected it becomes row 1 and the
    // old one row 2. Without a selection it goes to the end.
    const int row = selected < 0 ? rows_->topLevelItemCount() : selected;
    rows_->insertTopLevelItem(row, new QTreeWidgetItem());
    SetRow(row);
    SelectRow(row);
}

void ScannerDLG::OnApply() {
    if (!CheckEditor()) return;
    if (const int row = SelectedRow(); row >= 0) SetRow(row);
}

void ScannerDLG::OnDelete() {
    const int row = SelectedRow();
    if (row < 0) return;
    delete rows_->takeTopLevelItem(row);
    const int n = rows_->topLevelItemCount();
    // Selects the step that moved up, or the new last one: deleting row 2 of rows 0 to 2 leaves n
    // = 2 and selects min(2, 1) = 1.
    if (n > 0) SelectRow(std::min(row, n - 1));
}

void ScannerDLG::OnPrevious() {
    if (const int row = SelectedRow(); row > 0) SelectRow(row - 1);
}

void ScannerDLG::OnNext() {
    if (const int row = SelectedRow(); row >= 0 && row + 1 < rows_->topLevelItemCount()) SelectRow(row + 1);
}

void ScannerDLG::OnClear() {
    label_->clear();  // the change updates the selected row
}

void ScannerDLG::OnOpen() {
    FileDialogRequest request;
    request.defaultExtension = QStringLiteral("vrs");
    request.initialPath = Q(folder_ + scanName_);
    request.filter = QStringLiteral("Scanfiles (*.vrs *.VRS)");
    request.parent = this;
    const QString chosen = CallViewServices::RunFileDialog(request);
    if (chosen.isEmpty()) return;
    const std::string path = S(chosen);
    scanName_ = NameOf(path);
    folder_ = FolderOf(path);
    OpenScan(folder_ + scanName_);
}

// Takes only the base name of what was typed, so "x/y.txt" is saved as "y.vrs" in folder_. With no
// rows the new name is kept and shown, but nothing is written and the result is false.
bool ScannerDLG::OnSaveAs() {
    QString typed;
    if (!AskName()(this, typed) || typed.trimmed().isEmpty()) return false;
    scanName_ = BaseOf(NameOf(S(typed.trimmed()))) + ".vrs";
    const std::string path = folder_ + scanName_;
    ShowPath(path);
    scan_.SetPath(path);
    if (rows_->topLevelItemCount() == 0) return false;
    CollectRows();
    return WriteOrOfferSaveAs();
}

// Checks what a save needs: some rows, some filters in the folder, and for each row a valid step
// whose filter is in the list. It stops at the first failure and reports it. LoadRow is used on
// the way, so current_ may no longer match the editor afterwards.
bool ScannerDLG::Validate() {
    if (rows_->topLevelItemCount() == 0) {
        Warn(this, "No data\n\nThe scanfile is empty\n\nScanfile will not be saved");
        return false;
    }
    if (filters_->count() == 0) {
        Warn(this,
             "No legal filters\n\nThis usually means the folder\nin which the scanfile resides\ncontains no "
             "valid filters\n\nScanfile will not be saved");
        return false;
    }
    for (int i = 0; i < rows_->topLevelItemCount(); ++i) {
        LoadRow(i);
        if (!current_.IsValid()) {
            Warn(this,
                 "Illegal action\n\nThis usually means the scanfile\ncontains illegal data.\nThe scanfile is "
                 "corrupt.\n\nScanfile will not be saved");
            return false;
        }
        // Compared in lower case: a step naming "BAT.VRF" accepts "bat.vrf" from the folder.
        const std::string wanted = PathString::ToLowerAscii(current_.FilterFile);
        bool found = false;
        for (int k = 0; k < filters_->count() && !found; ++k)
            found = PathString::ToLowerAscii(S(filters_->itemText(k))) == wanted;
        if (!found) {
            Warn(this,
                 "Illegal filters\n\nThis usually means the scanfile\nrefers to filters which aren't present\nin "
                 "the scanfile folder\n\nScanfile will not be saved");
            return false;
        }
    }
    return true;
}

// Write gives 0 for success. After a failure OnSaveAs can bring control back here, so the two take
// turns until a write succeeds or the user gives up; the result is that of the last try.
bool ScannerDLG::WriteOrOfferSaveAs() {
    const int r = scan_.Write();
    if (r == 0) return true;
    const QString why =
        r == -2 ? QStringLiteral("The file cannot be created.") : QStringLiteral("The file could not be written.");
    const QString text =
        QStringLiteral("Cannot Save Scanfile\n\n%1\n%2\n\nSave it under another name?").arg(Q(scan_.GetPath()), why);
    if (platform::ShowMessageBox(this, text, platform::BoxIcon::Warning, platform::BoxButtons::YesNo) !=
        platform::IDYES)
        return false;
    return OnSaveAs();
}

bool ScannerDLG::Save() {
    if (scanName_.empty()) {
        if (platform::ShowMessageBox(
                this, QStringLiteral("Cannot Save Scanfile\n\nNo filename chosen\n\nSave it under a name?"),
                platform::BoxIcon::Warning, platform::BoxButtons::YesNo) != platform::IDYES)
            return false;
        return OnSaveAs();
    }
    if (rows_->topLevelItemCount() == 0) {
        Warn(this, "Cannot Save Scanfile\n\nNo data to save");
        return false;
    }
    CollectRows();
    return WriteOrOfferSaveAs();
}

void ScannerDLG::accept() {
    // Steps that cannot be saved keep the editor open: nothing is lost.
    if (!Validate() || !Save()) return;
    QDialog::accept();
}

// Returns true only after OK, and only then updates the filter path and folder in the
// configuration. With an empty start the constructor itself asks for a file before the editor
// appears.
bool ScannerDLG::EditScanFile(const std::string& path) {
    std::string start;
    // A name that is no readable regular file (gone, a FIFO, a device)
    // opens a new scan rather than waiting on it or reading it.
    if (!path.empty() && RegularFile::CanRead(path)) start = path;
    ScannerDLG dlg(start);
    if (dlg.exec() != QDialog::Accepted) return false;
    const std::string result = dlg.Scan().GetPath().empty() ? dlg.GetScanPath() : dlg.Scan().GetPath();
    theConfiguration.FilterPath = result;
    theConfiguration.FilterFolder = FolderOf(result);
    return true;
}

void ScannerDLG::RegisterCommand() {
    CallViewServices::Instance().editScanFile = &ScannerDLG::EditScanFile;
    MainWindowTools::Register({{.first = cmd::kEditScanFile,
                                .text = "Edit Scan File...",
                                .tip = "Edit the steps of a scan file",
                                .menu = "&Tools"},
                               40,
                               [] {
                                   FileDialogRequest request;
                                   request.defaultExtension = QStringLiteral("vrs");
                                   request.initialPath = Q(theConfiguration.ScanFile);
                                   request.filter = QStringLiteral("Scan Files (*.vrs *.VRS)");
                                   const QString chosen = CallViewServices::RunFileDialog(request);
                                   if (!chosen.isEmpty()) theConfiguration.ScanFile = S(chosen);
                                   // A cancelled dialog passes an empty path on, and OpenScan then
                                   // asks once more.
                                   EditScanFile(chosen.isEmpty() ? std::string() : S(chosen));
                               }});
}
