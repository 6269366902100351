/*
 * Turns a box request into a button code by trying routes in a fixed order: the ending program's
 * teller, the installed answerer, a refusal off the UI thread, a logged default on the offscreen
 * platform, and last a real modal QMessageBox. The two setters fill process-wide hooks that
 * ShowMessageBox consults on each call, and an empty hook means its route is skipped. The two
 * answer helpers supply the code where neither a user nor an answerer chose one.
 */
#include "platform/ui/MessageBox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>
#include <QtDebug>
#include <vector>

namespace platform {

namespace {
MessageBoxAnswerer& Answerer() {
    static MessageBoxAnswerer answerer;
    return answerer;
}

UnansweredBoxTeller& NobodyToAnswer() {
    static UnansweredBoxTeller tell;
    return tell;
}

// Must agree with the first entry of each set in ShowMessageBox, which becomes the default button:
// YesNoCancel gives IDYES in both.
int DefaultAnswer(BoxButtons b) {
    switch (b) {
    case BoxButtons::Ok:
    case BoxButtons::OkCancel: return IDOK;
    case BoxButtons::YesNo:
    case BoxButtons::YesNoCancel: return IDYES;
    case BoxButtons::RetryCancel: return IDRETRY;
    case BoxButtons::AbortRetryIgnore: return IDABORT;
    }
    return IDOK;
}

// The default case covers the sets that hold a Cancel button; the others need a code of their own.
int EscapeAnswer(BoxButtons b) {
    switch (b) {
    case BoxButtons::Ok: return IDOK;
    case BoxButtons::YesNo: return IDNO;
    case BoxButtons::AbortRetryIgnore: return IDABORT;
    default: return IDCANCEL;
    }
}
}  // namespace

void SetMessageBoxAnswerer(MessageBoxAnswerer answerer) { Answerer() = std::move(answerer); }

void SetNobodyToAnswer(UnansweredBoxTeller tell) { NobodyToAnswer() = std::move(tell); }

int ShowMessageBox(QWidget* parent, const QString& text, BoxIcon icon, BoxButtons buttons, const QString& title) {
    MessageBoxRequest req{parent, title.isEmpty() ? QGuiApplication::applicationDisplayName() : title, text, icon,
                          buttons};
    const bool uiThread = QThread::currentThread() == qApp->thread();
    if (uiThread && NobodyToAnswer()) {
        NobodyToAnswer()(req);
        return EscapeAnswer(buttons);
    }
    // Comes before the thread check, so an answerer also serves calls from workers, on the
    // worker's own thread.
    if (Answerer()) return Answerer()(req);
    if (!uiThread) {
        qWarning("message box refused off the UI thread: %s", qPrintable(text));
        return EscapeAnswer(buttons);
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        qWarning("message box (offscreen, not shown): %s", qPrintable(text));
        return DefaultAnswer(buttons);
    }

    QMessageBox box(parent);
    box.setWindowTitle(req.title);
    box.setText(text);
    switch (icon) {
    case BoxIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    case BoxIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    case BoxIcon::Error: box.setIcon(QMessageBox::Critical); break;
    }
    struct B {
        QMessageBox::StandardButton qt;
        int id;
    };
    std::vector<B> set;
    switch (buttons) {
    case BoxButtons::Ok: set = {{QMessageBox::Ok, IDOK}}; break;
    case BoxButtons::OkCancel: set = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case BoxButtons::YesNo: set = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case BoxButtons::YesNoCancel:
        set = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case BoxButtons::RetryCancel: set = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case BoxButtons::AbortRetryIgnore:
        set = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
        break;
    }
    // The mask carries no order, so the default button is taken from the vector instead.
    QMessageBox::StandardButtons mask;
    for (const B& b : set) mask |= b.qt;
    box.setStandardButtons(mask);
    box.setDefaultButton(set.front().qt);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    // A box whose event loop was ended from outside, as QuitRequests does, may match no button and
    // then counts as Esc.
    for (const B& b : set)
        if (b.qt == pressed) return b.id;
    return EscapeAnswer(buttons);
}

}  // namespace platform
