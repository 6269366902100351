#pragma once
// The program's one way to show a message box.
//
// UI thread only: a worker never opens a box, it posts its text to its
// window (core/VyrThread.h) and the window shows it. The title is the
// application's display name unless one is given. Results use the classic
// button codes so that callers can compare against them.
//
// Tests answer boxes through SetMessageBoxAnswerer (or the guard below); no
// box is ever shown then. Without an answerer on the "offscreen" platform the
// box is not shown either: it is logged and answered with its default button,
// so a headless run can never block on one.
#include <QString>
#include <functional>

class QWidget;

namespace platform {

enum BoxResult : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

enum class BoxIcon { None, Information, Warning, Question, Error };
// The first button of each set is the default one.
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QString title;
    QString text;
    BoxIcon icon = BoxIcon::None;
    BoxButtons buttons = BoxButtons::Ok;
};

// Shows a modal box and returns the button pressed (IDOK, IDYES, ...);
// closing the box with Esc or the title bar gives IDCANCEL (IDNO for YesNo,
// IDOK for Ok).
int ShowMessageBox(QWidget* parent, const QString& text, BoxIcon icon = BoxIcon::None,
                   BoxButtons buttons = BoxButtons::Ok, const QString& title = QString());

// Replaces showing: every later ShowMessageBox calls answerer instead and
// returns its result. An empty function restores the real boxes. UI thread.
using MessageBoxAnswerer = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxAnswerer(MessageBoxAnswerer answerer);

// While nobody can be there to answer (the program ends on a request from
// outside, see QuitRequests) no box is shown, by the answerer either: tell
// gets the request and the box is answered as by Esc. An empty function
// shows boxes again. UI thread.
using UnansweredBoxTeller = std::function<void(const MessageBoxRequest&)>;
void SetNobodyToAnswer(UnansweredBoxTeller tell);

// Installs an answerer for its lifetime and restores none afterwards.
class MessageBoxAnswerGuard {
public:
    explicit MessageBoxAnswerGuard(MessageBoxAnswerer answerer) { SetMessageBoxAnswerer(std::move(answerer)); }
    ~MessageBoxAnswerGuard() { SetMessageBoxAnswerer({}); }
    MessageBoxAnswerGuard(const MessageBoxAnswerGuard&) = delete;
    MessageBoxAnswerGuard& operator=(const MessageBoxAnswerGuard&) = delete;
};

}  // namespace platform
