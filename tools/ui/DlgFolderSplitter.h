#pragma once
// "Splitting Folder": copies or moves the ZC call files of a folder into one
// sub-folder per night (tools/FolderSplitter). DLGunsplitter is the same
// dialog gathering them back. Commands 32871 and 33419 (Tools > Folder) ask
// for the folder first and keep the folder and the Copy/Move choice for the
// life of the program. UI thread only, except the job.
#include <string>

#include "tools/ui/FolderJobDlg.h"

class QLabel;
class QRadioButton;

class DlgFolderSplitter : public FolderJobDlg {
    Q_OBJECT
public:
    // folder: the folder to work on; move: the starting Copy/Move choice.
    DlgFolderSplitter(const std::string& folder, bool move, QWidget* parent = nullptr);

    // Registers both commands with the main frame.
    static void RegisterCommands();

    QRadioButton* CopyButton() const { return copy_; }
    QRadioButton* MoveButton() const { return move_; }
    bool MoveChosen() const;
    const std::string& Folder() const { return folder_; }

public slots:
    void OnRun() override;

protected:
    DlgFolderSplitter(bool unsplit, const std::string& folder, bool move, QWidget* parent);

private:
    bool unsplit_ = false;
    std::string folder_;
    QLabel* folderText_ = nullptr;
    QRadioButton *copy_ = nullptr, *move_ = nullptr;
};
