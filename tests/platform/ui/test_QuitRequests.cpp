// Requests from outside to end the program, carried out as a close of its
// main window. The whole programs ended by each signal are tested beside
// their applications; here the rules of the requests themselves.
#include "platform/ui/QuitRequests.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/ui/PumpUntil.h"

namespace {

// A main window that counts its closes and may refuse them.
class Window : public QWidget {
public:
    int closes = 0;
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        e->setAccepted(!refuse);
    }
};

bool IsDefault(int signal) {
    struct sigaction now {};
    ::sigaction(signal, nullptr, &now);
    return !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_DFL;
}

}  // namespace

// A signal before the window is known closes it once the event loop runs (a
// window closed before the loop would leave the loop running for good); a
// refused close is tried again at the next request; the old dispositions
// come back with the object.
TEST(QuitRequests, SignalsCloseTheWindowFromTheEventLoop) {
    // As a program finds them, whatever the test runner left ignored.
    const auto oldTerm = std::signal(SIGTERM, SIG_DFL);
    const auto oldHup = std::signal(SIGHUP, SIG_DFL);
    Window w;
    w.refuse = true;
    w.show();
    {
        platform::QuitRequests quit;
        ASSERT_EQ(::raise(SIGTERM), 0);  // served by the handler: the test goes on
        EXPECT_TRUE(qwtest::PumpUntil([&] { return quit.Requested(); }));
        quit.CloseOnRequest(&w);
        EXPECT_EQ(w.closes, 0);
        EXPECT_TRUE(qwtest::PumpUntil([&] { return w.closes == 1; }));
        EXPECT_TRUE(w.isVisible()) << "refused";

        w.refuse = false;
        ASSERT_EQ(::raise(SIGHUP), 0);
        EXPECT_TRUE(qwtest::PumpUntil([&] { return w.closes == 2; }));
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_TRUE(IsDefault(SIGTERM));
    EXPECT_TRUE(IsDefault(SIGHUP));
    std::signal(SIGTERM, oldTerm);
    std::signal(SIGHUP, oldHup);
}

// A signal ignored when the program started (SIGHUP under nohup) stays
// ignored.
TEST(QuitRequests, AnIgnoredSignalStaysIgnored) {
    const auto old = std::signal(SIGHUP, SIG_IGN);
    Window w;
    w.show();
    {
        platform::QuitRequests quit;
        quit.CloseOnRequest(&w);
        EXPECT_EQ(std::signal(SIGHUP, SIG_IGN), SIG_IGN) << "left as it was";
        ASSERT_EQ(::raise(SIGHUP), 0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(quit.Requested());
        EXPECT_EQ(w.closes, 0);
    }
    std::signal(SIGHUP, old);
}
