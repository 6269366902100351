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
// One object at a time, made and destroyed on the UI thread after the
// QApplication; the destructor puts the previous dispositions back.
#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

namespace platform {

class QuitRequests : public QObject {
    Q_OBJECT
public:
    explicit QuitRequests(QObject* parent = nullptr);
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

    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    QPointer<QWidget> window_;
    bool requested_ = false;
    bool closed_ = false;  // the window's close has been carried out
};

}  // namespace platform
