/*
 * Polls a condition between short turns of event processing; one already true returns before any
 * event runs, even with ms 0.
 */
#include "tests/support/ui/PumpUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace qwtest {

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    bool ok = done();
    while (!ok && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ok = done();
    }
    return ok;
}

}  // namespace qwtest
