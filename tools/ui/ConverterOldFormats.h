#pragma once
// The old-format fixer: rewrites, in place, the ZC call files of one folder
// whose file type is 129, 130 or 131 as type 132 (each file replaced whole).
// Works on the UI thread and handles waiting input between files, so that
// its Run button (reading "Stop" meanwhile) stops it. Command 33478
// (Ctrl+], no menu entry).
#include <QDialog>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

class ConverterOldFormats : public QDialog {
    Q_OBJECT
public:
    explicit ConverterOldFormats(QWidget* parent = nullptr);

    static void RegisterCommand();

    // Seam: how Change picks the folder (empty: cancelled).
    std::function<std::string(const std::string& start)> chooseFolder;

    const std::string& Folder() const;
    QString StatusText() const;
    QString FolderText() const;
    QPushButton* RunButton() const { return run_; }
    QPushButton* ChangeButton() const { return change_; }

public slots:
    void OnRun();
    void OnChange();

private:
    void ShowFolder();
    QLabel *folder_ = nullptr, *status_ = nullptr;
    QPushButton *run_ = nullptr, *change_ = nullptr, *quit_ = nullptr;
    bool running_ = false;
    bool stop_ = false;
};
