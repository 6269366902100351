#pragma once
// The serial frame of pontrix's main dialog: Open and Close the port, and
// the module commands Version, Get ID, Check and Set.
//
// The commands run on the UI thread and wait for the module's replies
// inside their handler, serving the window's events between bytes, so that
// Close ends a wait and Quit stops it. A command pressed while another runs
// returns at once.
//
// Made by the dialog as its child; UI thread only.
#include <QObject>
#include <functional>
#include <memory>

#include "cardreader/CommFile.h"
#include "core/VRT64.h"

class CPontrixDlg;
class ModuleCommands;

class SerialCommands : public QObject {
    Q_OBJECT
public:
    explicit SerialCommands(CPontrixDlg* dialog);
    ~SerialCommands() override;

    void OnOpenPort();
    void OnClosePort();
    void OnGetModuleVersion();
    void OnGetModuleId();
    void OnCheckModuleTime();
    void OnSetModuleTime();

    bool IsBusy() const { return busy_ != 0; }
    CommFile& Port() { return port_; }
    // Replaces the computer's clock (tests).
    void SetClockForTesting(std::function<VRT64()> now);

private:
    void ShowStatus(const std::string& text);
    void Run(void (ModuleCommands::*command)());

    CPontrixDlg* dlg_;
    CommFile port_;
    std::unique_ptr<ModuleCommands> commands_;
    int busy_ = 0;
};
