// Entry point of the window tests: one QApplication for the whole run
// (offscreen platform unless the environment names another), then
// GoogleTest.
#include <QApplication>
#include <QTimer>
#include <clocale>
#include <gtest/gtest.h>

#include "tests/support/ui/Offscreen.h"

namespace {

// Every test starts with no quit pending. A main window that closes ends
// the program with QCoreApplication::exit; with no QApplication::exec()
// running (as in a test) the quit stays pending and ends every later event
// loop at once, a modal dialog's included. One turn of the application's
// loop takes it; the timer is the turn's own, so nothing of it is left for
// a later test.
class ClearPendingQuit : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        QTimer end;
        end.setSingleShot(true);
        QObject::connect(&end, &QTimer::timeout, [] { QCoreApplication::exit(0); });
        end.start(0);
        QCoreApplication::exec();
    }
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (ctest does it for every program before a run)
    // needs no windows; starting Qt for it costs seconds on a busy machine.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    qwtest::UseOffscreenPlatform();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClearPendingQuit);
    return RUN_ALL_TESTS();
}
