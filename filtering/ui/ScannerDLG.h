#pragma once
// The scan-file editor: the steps of one ".vrs" scan file as rows (prior
// action, filter file of the scan's folder, output label), the step being
// edited below them, and New / Open / SaveAs. OK checks the steps and
// writes the file; when the steps are refused or the file cannot be
// written the editor says why and stays open (SaveAs is offered for a file
// that cannot be written); Cancel closes without writing.
//
// Modal, UI thread only.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "filtering/VRfilteraction.h"
#include "filtering/VRfilterscan.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTreeWidget;

class ScannerDLG : public QDialog {
    Q_OBJECT
public:
    // path: the scan file to open; empty asks for one (New).
    explicit ScannerDLG(const std::string& path, QWidget* parent = nullptr);

    // Runs the editor on path (when it names a readable regular file, else
    // on a new scan; a FIFO is never waited on); after OK the editor's path
    // becomes FilterPath and its folder FilterFolder. True after OK.
    static bool EditScanFile(const std::string& path);
    // Puts EditScanFile behind the main window's scan-file command and the
    // call views' New Scan and Edit Scan.
    static void RegisterCommand();

    // Asks for a file name ("Please enter new filename"); false on Cancel.
    // Tests replace it.
    static std::function<bool(QWidget* parent, QString& name)>& AskName();

    const std::string& GetScanPath() const { return scanPath_; }
    const VRfilterscan& Scan() const { return scan_; }
    QTreeWidget* Rows() const { return rows_; }

    // The commands of the buttons.
    void OpenScan(const std::string& path);
    void OnAdd();
    void OnInsert();
    void OnApply();
    void OnDelete();
    void OnPrevious();
    void OnNext();
    void OnClear();
    void OnOpen();
    bool OnSaveAs();
    // The editor's fields (tests drive them as the user does).
    void SelectRow(int row);
    void SetEditor(const QString& action, const QString& filter, const QString& label);

public slots:
    void accept() override;

private:
    void Build();
    void ReadEditor();
    bool CheckEditor();
    void ShowCurrent();
    void LoadRow(int row);
    void SetRow(int row);
    void FillList();
    void CollectRows();
    void ShowPath(const std::string& path);
    int SelectedRow() const;
    bool Validate();
    bool Save();
    bool WriteOrOfferSaveAs();

    std::string scanPath_;
    std::string folder_;
    std::string scanName_;
    VRfilterscan scan_;
    VRfilteraction current_;
    bool showing_ = false;

    QTreeWidget* rows_ = nullptr;
    QListWidget* actions_ = nullptr;
    QLineEdit* label_ = nullptr;
    QComboBox* filters_ = nullptr;
    QLabel* pathLabel_ = nullptr;
    QLabel* nameLabel_ = nullptr;
};
