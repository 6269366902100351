#pragma once
// "KORVO file conversion:": turns one storage-module or logger file into
// one text file beside it (KORVOconverter), for the source and target kinds
// its menu command fixed. The conversion runs inside the Run handler on the
// UI thread, serving the window between bytes or lines, so the same button,
// now reading "Stop", ends it. The chosen source is remembered per kind in
// the settings.
//
// Controls by template id: 1000 source text, 1001 status text, 1702
// "Source", 1006 "Run"/"Stop", 1 "Quit". UI thread only.
#include <QDialog>
#include <functional>
#include <string>

#include "devices/KORVOconverter.h"

class QLabel;
class QPushButton;

class KORVOconverterDlg : public QDialog {
    Q_OBJECT
public:
    enum Id : int { kSourceText = 1000, kStatusText = 1001, kSource = 1702, kRun = 1006, kQuit = 1 };

    KORVOconverterDlg(int sourceKind, int targetKind, QWidget* parent = nullptr);

    // The five commands of the main window's Tools menu.
    static void RegisterCommands();

    void OnSource();
    void OnRun();

    QWidget* Control(int id) const;
    QString SourceText() const;
    QString StatusText() const;
    const std::string& SourcePath() const { return sourcePath_; }
    bool IsRunning() const { return running_; }
    // Replaces the open-file dialog (tests): gets the starting path, returns
    // the chosen one or an empty text for Cancel.
    void SetFileChooserForTesting(std::function<QString(const QString&)> chooser);

private:
    std::string& SavedPath();
    void SetStatus(const std::string& text);
    void ShowSource();

    int source_;
    int target_;
    std::string sourcePath_;
    bool running_ = false;
    bool stop_ = false;
    QLabel* sourceText_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* sourceButton_ = nullptr;
    QPushButton* runButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    std::function<QString(const QString&)> chooser_;
};
