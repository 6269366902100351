// Requests from outside to end the program, carried out as a close of its
// main window. The whole programs ended by each signal are tested beside
// their applications; here the rules of the requests themselves.
#include "platform/ui/QuitRequests.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/ui/MessageBox.h"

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
        {
            // The program goes on: its boxes are shown again.
            int asked = 0;
            platform::MessageBoxAnswerGuard answer([&](const platform::MessageBoxRequest&) {
                ++asked;
                return int(platform::IDOK);
            });
            platform::ShowMessageBox(nullptr, QStringLiteral("still here"));
            EXPECT_EQ(asked, 1);
        }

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

// A request while a box of the start-up waits, before the window is known,
// ends the box's event loop; from then on no box is shown, by the test's
// answerer either: each is answered as by Esc and its text goes to the
// program's log (and to standard error). Once the object is gone boxes are
// shown again.
TEST(QuitRequests, ARequestEndsTheBoxThatWaitsAndShowsNoMore) {
    const auto oldTerm = std::signal(SIGTERM, SIG_DFL);
    int asked = 0;
    int loopEnd = -1;
    platform::MessageBoxAnswerGuard answer([&](const platform::MessageBoxRequest&) {
        if (++asked > 1) return int(platform::IDOK);
        // A box nobody answers: the request comes while it waits; the
        // bound only keeps a broken request from hanging the test.
        QEventLoop loop;
        QTimer::singleShot(0, [] { ::raise(SIGTERM); });
        QTimer::singleShot(20000, &loop, [&] { loop.exit(1); });
        loopEnd = loop.exec();
        return int(platform::IDOK);
    });
    std::vector<std::string> log;
    {
        platform::QuitRequests quit([&](const std::string& line) { log.push_back(line); });
        platform::ShowMessageBox(nullptr, QStringLiteral("Cannot open x"));
        EXPECT_EQ(loopEnd, 0) << "ended by the request";
        EXPECT_TRUE(quit.Requested());
        EXPECT_EQ(
            platform::ShowMessageBox(nullptr, QStringLiteral("The settings could not be saved in\n/x.cfg"),
                                     platform::BoxIcon::Warning, platform::BoxButtons::YesNo, QStringLiteral("Prog")),
            platform::IDNO);
        EXPECT_EQ(asked, 1) << "not shown";
        EXPECT_EQ(log, std::vector<std::string>{"Prog: The settings could not be saved in /x.cfg"});
    }
    platform::ShowMessageBox(nullptr, QStringLiteral("shown"));
    EXPECT_EQ(asked, 2);
    std::signal(SIGTERM, oldTerm);
}
