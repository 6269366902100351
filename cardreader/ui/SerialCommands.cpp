/*
 * Connects the dialog's serial buttons to one port and to the command object that uses it. A
 * module command goes through Run, which returns at once while another is active: the wait for a
 * reply serves window events, so further clicks can arrive inside a running handler. OnOpenPort
 * gives the port the callback that serves those events. Texts from the commands come back through
 * ShowStatus.
 */
#include "cardreader/ui/SerialCommands.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPushButton>

#include "cardreader/ModuleCommands.h"
#include "cardreader/ui/CPontrixDlg.h"

SerialCommands::SerialCommands(CPontrixDlg* dialog) : QObject(dialog), dlg_(dialog) {
    setObjectName(QStringLiteral("serialCommands"));
    commands_ = std::make_unique<ModuleCommands>(port_, [this](const std::string& t) { ShowStatus(t); });
    auto hook = [this](int id, void (SerialCommands::*fn)()) {
        if (auto* b = qobject_cast<QPushButton*>(dlg_->Control(id))) connect(b, &QPushButton::clicked, this, fn);
        dlg_->SetOperationAvailable(id, true);
    };
    hook(CPontrixDlg::kOpenPort, &SerialCommands::OnOpenPort);
    hook(CPontrixDlg::kClosePort, &SerialCommands::OnClosePort);
    hook(CPontrixDlg::kVersion, &SerialCommands::OnGetModuleVersion);
    hook(CPontrixDlg::kGetId, &SerialCommands::OnGetModuleId);
    hook(CPontrixDlg::kCheckTime, &SerialCommands::OnCheckModuleTime);
    hook(CPontrixDlg::kSetTime, &SerialCommands::OnSetModuleTime);
    // Quit ends a command's wait; the dialog's run ends once it has returned.
    connect(dlg_, &QDialog::finished, this, [this] { port_.Stop(); });
}

// The port stays open until Close or the next Open; the system releases it
// with the process.
SerialCommands::~SerialCommands() = default;

// Destroys the present command object, so it must not be called while a command runs.
void SerialCommands::SetClockForTesting(std::function<VRT64()> now) {
    commands_ = std::make_unique<ModuleCommands>(
        port_, [this](const std::string& t) { ShowStatus(t); }, std::move(now));
}

void SerialCommands::ShowStatus(const std::string& text) {
    dlg_->SetStatusLine(QString::fromLatin1(text.c_str()));
    // Paints at once; an ordinary update would wait for the event loop, which a running handler
    // holds up.
    if (QWidget* w = dlg_->Control(CPontrixDlg::kStatusLine)) w->repaint();
}

void SerialCommands::OnOpenPort() {
    dlg_->ReadControls();
    // Stays -1 when no list entry is current, and init receives it like that.
    int port = -1;
    if (auto* list = qobject_cast<QListWidget*>(dlg_->Control(CPontrixDlg::kPortList)); list && list->currentItem())
        port = list->currentItem()->data(Qt::UserRole).toInt();
    const int failed = port_.init([] { QCoreApplication::processEvents(QEventLoop::AllEvents); }, port, 115200);
    ShowStatus(failed ? port_.GetLastErrorText() + " [trying to open port]" : std::string("Comm port ready"));
}

void SerialCommands::OnClosePort() {
    // The click can arrive inside a command's wait, so the wait is told to end before the port is
    // closed.
    port_.Stop();
    port_.close();
    ShowStatus("Comm port stopped, closed by user");
}

void SerialCommands::Run(void (ModuleCommands::*command)()) {
    if (busy_) return;
    busy_ = 1;
    ((*commands_).*command)();
    busy_ = 0;
}

void SerialCommands::OnGetModuleVersion() { Run(&ModuleCommands::GetVersion); }

void SerialCommands::OnGetModuleId() { Run(&ModuleCommands::GetId); }

void SerialCommands::OnCheckModuleTime() { Run(&ModuleCommands::CheckTime); }

void SerialCommands::OnSetModuleTime() {
    dlg_->ReadControls();
    Run(&ModuleCommands::SetTime);
}
