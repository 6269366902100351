#pragma once
// Answers a modal window that a test's command opens: the window runs its
// own event loop, so the test acts on it from a timer that polls for it.
#include <QApplication>
#include <QTimer>

#include <functional>
#include <memory>

namespace qwtest {

// Calls act once on the first visible modal window of type T, polled every
// 10 ms while the caller runs the command that opens it. Keep the returned
// timer for as long as the command runs: polling ends when act has run or
// when the timer goes, so a window that never showed is not answered in a
// later test.
template <class T>
[[nodiscard]] std::unique_ptr<QTimer> WhenShown(std::function<void(T*)> act) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* poll = timer.get();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!w || !w->isVisible()) return;
        poll->stop();
        act(w);
    });
    poll->start();
    return timer;
}

}  // namespace qwtest
