#pragma once
// "Disperse Files": sorts the labelled ZC call files of a folder (or its
// tree) into one folder per species code below a destination, by copy or
// move, or writes "Sorted.vnl" in the source folder with one 0/1 column per
// code (List File). The job (FileDispersal) runs on the UI thread a few files
// at a time from a zero timer, so the window stays live and Run, which
// reads "Stop" while a job runs, stops it.
//
// The caller sets the current file path, the last-used folders and the
// options, runs the dialog and reads the folders and options back, whatever
// the button. Paths are the file system's bytes ending with '/'.
//
// UI thread only.
#include <QDialog>
#include <QTimer>

#include <functional>
#include <string>

#include "tools/FileDispersal.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;

class FileDisperser : public QDialog {
    Q_OBJECT
public:
    FileDisperser(const std::string& currentPath, const std::string& lastSource, bool includeSubfolders,
                  const std::string& lastDestination, int action, bool ignorePrefixes, QWidget* parent = nullptr);
    ~FileDisperser() override;

    // Registers the view command 33160 ("&Disperse") that opens the dialog
    // with the view's current file and the stored dispersal settings and
    // stores them back when it closes. Called once at program start.
    static void RegisterCommand();

    // The choices (also while the dialog is open).
    std::string Source() const { return source_; }
    std::string Destination() const { return destination_; }
    bool IncludeSubfolders() const { return includeSubfolders_; }
    int Action() const { return action_; }
    bool IgnorePrefixes() const { return ignorePrefixes_; }
    bool JobRunning() const { return job_.Running(); }
    const FileDispersal& Job() const { return job_; }

    // Controls, for whoever drives the dialog.
    QPushButton* RunButton() const { return run_; }
    QPushButton* FromButton(int which) const { return from_[which]; }  // 0 Current, 1 Last Used, 2 Other
    QPushButton* ToButton(int which) const { return to_[which]; }
    QAbstractButton* ActionButton(int action) const;
    QCheckBox* SubfoldersBox() const { return subfolders_; }
    QCheckBox* PrefixesBox() const { return prefixes_; }
    QGroupBox* ToGroup() const { return toGroup_; }
    QLabel* FolderCount() const { return folderCount_; }
    QLabel* FileCount() const { return fileCount_; }

    // The folder dialog behind "Other" (a FolderChooser by default); tests
    // answer it. True with the chosen folder after OK.
    using FolderAsker = std::function<bool(QWidget* parent, const QString& title, std::string& folder)>;
    static FolderAsker& AskFolder();
    // Runs the dialog (exec by default); tests replace it.
    static std::function<int(FileDisperser&)>& DialogRunner();

public slots:
    void OnRun();
    void reject() override;

private:
    void ReadControls();
    void ShowFolders();
    void ShowCounts(bool started);
    void StepJob();
    void EndJob();
    void ChooseFolder(bool source, int which);

    std::string currentFolder_;
    std::string lastSource_;
    std::string lastDestination_;
    std::string source_;
    std::string destination_;
    bool includeSubfolders_;
    int action_;
    bool ignorePrefixes_;

    FileDispersal job_;
    QTimer stepper_;
    bool stopAsked_ = false;

    QLabel* fromText_;
    QLabel* toText_;
    QPushButton* from_[3];
    QPushButton* to_[3];
    QGroupBox* toGroup_;
    QButtonGroup* actions_;
    QCheckBox* subfolders_;
    QCheckBox* prefixes_;
    QLabel* folderCount_;
    QLabel* fileCount_;
    QPushButton* run_;
};
