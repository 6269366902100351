#pragma once
// The modeless "Executing Scan" window: the folder and file being worked on
// and a STOP button. The caller walks its folders on the UI thread, updates
// the texts, pumps pending events between files and ends its walk when
// stopRequested is set. UI thread only.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

class ExecDlg : public QDialog {
    Q_OBJECT
public:
    explicit ExecDlg(QWidget* parent = nullptr);

    // Builds and shows the window: both texts emptied, stopRequested 0.
    void Create();
    // Moves folderText and fileText into the window.
    void UpdateTexts();

    QPushButton* StopButton() const { return stop_; }

    int stopRequested = 0;
    QString folderText;
    QString fileText;

public slots:
    void OnStop();

private:
    QLabel* folder_ = nullptr;
    QLabel* file_ = nullptr;
    QPushButton* stop_ = nullptr;
};
