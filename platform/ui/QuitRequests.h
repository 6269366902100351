#pragma once
// Requests from outside to end the program — SIGTERM (a desktop logout, a
// system shutdown, `kill`), SIGINT (Ctrl+C in a terminal), SIGHUP (the
// terminal gone) and the desktop session's end — carried out as the user's
// own close of the program's main window, so that the program ends the way
// it always does and writes its settings.
//
// The signal handlers only write the signal's number to a pipe (all they may
// do safely); a socket notifier reads it on the UI thread, where the window
// is closed. A signal whose disposition was "ignore" when this object was
// made (SIGHUP under nohup) stays ignored. Each handler serves once: a second
// signal of the same kind, while the close is stuck, ends the program as the
// signal always did.
//
// A request may come while a box or dialog of the start-up waits, before
// the window is known: its nested event loop ends then (answered as by Esc)
// and the window is closed once the program's event loop runs.
//
// From a request on, nobody may be there to answer: no message box is shown
// (ShowMessageBox). What a box would have said -- above all what could not
// be saved -- goes to standard error and to the program's log instead. A
// close the window refuses leaves the program running, and boxes are shown
// again.
//
// One object at a time, made and destroyed on the UI thread after the
// QApplication; the destructor puts the previous dispositions back.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

class QSocketNotifier;

namespace platform {

class QuitRequests : public QObject {
    Q_OBJECT
public:
    // Writes a line to the program's log (it may drop the line).
    using ProgramLog = std::function<void(const std::string&)>;

    explicit QuitRequests(ProgramLog log = {}, QObject* parent = nullptr);
    ~QuitRequests() override;
    QuitRequests(const QuitRequests&) = delete;
    QuitRequests& operator=(const QuitRequests&) = delete;

    // The window whose close ends the program (QuenfelW's main frame,
    // pontrix's dialog). A request that came before it is carried out at
    // once.
    void CloseOnRequest(QWidget* window);
    // True once a request has come.
    bool Requested() const { return requested_; }

private:
    void OnRequest();
    void CloseWindow();
    // Boxes are not shown (on) or shown again (off).
    void TellInsteadOfBoxes(bool on);

    ProgramLog log_;

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    QPointer<QWidget> window_;
    bool requested_ = false;
    bool closed_ = false;  // the window's close has been carried out
};

}  // namespace platform
