#include "platform/ui/QuitRequests.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QtDebug>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

#include "platform/ui/MessageBox.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = static_cast<int>(std::size(kSignals));

// The pipe's write end for the handlers; -1 while no object listens. A
// lock-free atomic is all a handler may read.
std::atomic<int> writeEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The dispositions this object replaced, put back by its destructor.
struct sigaction previous[kSignalCount];
bool replaced[kSignalCount] = {};

void OnEndSignal(int number) {
    const int saved = errno;
    const int fd = writeEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe already holds a request: nothing is lost.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

bool Ignored(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_IGN; }

}  // namespace

QuitRequests::QuitRequests(ProgramLog log, QObject* parent) : QObject(parent), log_(std::move(log)) {
    Q_ASSERT(writeEnd.load() < 0);
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // Without the pipe the signals keep ending the program at once.
        qWarning("no pipe for the end signals: %s", std::strerror(errno));
        pipe_[0] = pipe_[1] = -1;
    } else {
        notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            char bytes[64];
            while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
            }
            OnRequest();
        });
        writeEnd.store(pipe_[1]);
        for (int i = 0; i < kSignalCount; ++i) {
            struct sigaction now {};
            if (::sigaction(kSignals[i], nullptr, &now) != 0 || Ignored(now)) continue;
            struct sigaction mine {};
            mine.sa_handler = OnEndSignal;
            sigemptyset(&mine.sa_mask);
            mine.sa_flags = SA_RESTART | SA_RESETHAND;
            replaced[i] = ::sigaction(kSignals[i], &mine, &previous[i]) == 0;
        }
    }
#if QT_CONFIG(sessionmanager)
    // The desktop session ends: its data is committed by the program's close.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { OnRequest(); });
#endif
}

QuitRequests::~QuitRequests() {
    TellInsteadOfBoxes(false);
    for (int i = 0; i < kSignalCount; ++i)
        if (replaced[i]) {
            ::sigaction(kSignals[i], &previous[i], nullptr);
            replaced[i] = false;
        }
    writeEnd.store(-1);
    delete notifier_;
    for (int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

void QuitRequests::CloseOnRequest(QWidget* window) {
    window_ = window;
    // A request that came before the window is carried out from the event
    // loop: a window closed before the loop runs would leave it running.
    if (requested_ && !closed_) QMetaObject::invokeMethod(this, &QuitRequests::CloseWindow, Qt::QueuedConnection);
}

void QuitRequests::OnRequest() {
    requested_ = true;
    if (closed_) return;
    TellInsteadOfBoxes(true);
    if (window_) {
        CloseWindow();
    } else if (QThread::currentThread()->loopLevel() > 0) {
        // A box or dialog of the start-up waits: it ends, answered as by
        // Esc, and the start goes on without boxes to the window's close.
        QCoreApplication::exit(0);
    }
}

void QuitRequests::TellInsteadOfBoxes(bool on) {
    if (!on) {
        SetNobodyToAnswer({});
        return;
    }
    SetNobodyToAnswer([log = log_](const MessageBoxRequest& box) {
        const QByteArray text = (box.title + QStringLiteral(": ") + box.text).toUtf8();
        std::fprintf(stderr, "%s\n", text.constData());
        std::fflush(stderr);
        // One line in the log.
        if (log) log((box.title + QStringLiteral(": ") + box.text.simplified()).toStdString());
    });
}

void QuitRequests::CloseWindow() {
    if (!window_ || closed_) return;
    // A window the user has closed already is on its way out: closing it
    // again would store its emptied state over the one it stored.
    if (window_->isVisible() && !window_->close()) {
        TellInsteadOfBoxes(false);  // refused: the program goes on, a later request tries again
        return;
    }
    closed_ = true;
    // Nested event loops (a message box, a modal dialog) end too, each
    // answered as by Esc, so that nothing waits for a user who is gone.
    QCoreApplication::exit(0);
}

}  // namespace platform
