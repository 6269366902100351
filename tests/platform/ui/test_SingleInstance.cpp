// The hand-over of a later start's file to the running instance. The whole
// program's hand-over is tested beside the application; here the two sides
// of one socket, the running one on this thread's event loop and the later
// start on a thread of its own, as in another process.
#include "platform/ui/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/InstanceRequest.h"
#include "tests/support/ScratchDir.h"

namespace {

// How long a later start waits for an answer the test lets come: long, as a
// sanitized build beside other work is slow; only a broken hand-over waits
// it out.
constexpr int kAnswerMs = 10000;

const std::string kName = "QuenfelW-test";

// A running instance that counts the times it came to the front and the
// files it opened.
struct Running {
    explicit Running(const QString& folder) : instance(kName, folder) {}
    bool Listen() {
        return instance.Listen(
            [this] {
                ++raised;
                return true;
            },
            [this](const QString& file) { opened.push_back(file.toStdString()); });
    }
    // Every request it read (at least requests of them) has ended, opened
    // or dropped, and what it posted on the way has run.
    bool Settled(int requests) {
        const bool ended = raised >= requests && instance.findChildren<QLocalSocket*>().isEmpty();
        if (ended) QCoreApplication::sendPostedEvents();
        return ended;
    }
    SingleInstance instance;
    int raised = 0;
    std::vector<std::string> opened;
};

// A later start that asks the running one (socket in folder) to open file,
// from a thread of its own. With held, the running one's event loop is held
// (this thread only waits for the thread) until the later start has
// decided: the running one is busy until then. Else the running one answers
// while the later start waits. True when the file was left to the running
// one.
bool Ask(const QString& folder, const QString& file, int timeoutMs, bool held) {
    SingleInstance later(kName, folder);
    std::atomic<int> answer{-1};
    std::thread other([&] { answer = later.AskRunningInstance(timeoutMs, file) ? 1 : 0; });
    if (!held) static_cast<void>(QTest::qWaitFor([&] { return answer >= 0; }, 2 * timeoutMs));
    other.join();
    return answer == 1;
}

class Handover : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(first.instance.TryLock());
        ASSERT_TRUE(first.Listen()) << first.instance.ListenError().toStdString();
    }
    qwtest::ScratchDir dir;
    const QString run = QString::fromStdString(dir.Folder("run"));
    const QString file = QString::fromStdString(dir.path() + "N0101.12#");
    Running first{run};
};

// However late the running one reads a request, exactly one of the two
// opens the file: the later start when it gave up first, the running one
// when its answer came while the later start still waited.
TEST_F(Handover, AFileHandedOverOpensInExactlyOneOfTheTwo) {
    // Busy (drawing, a modal box, a slow disk) until the later start gave up:
    // it opens the file itself, and the running one, reading the request
    // late, comes to the front but does not open it.
    EXPECT_FALSE(Ask(run, file, 200, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(1); }, kAnswerMs));
    EXPECT_EQ(first.raised, 1);
    EXPECT_TRUE(first.opened.empty()) << "opened as well by the start that gave up";

    // The answer in time: the file is the running one's alone.
    EXPECT_TRUE(Ask(run, file, kAnswerMs, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(2); }, kAnswerMs));
    EXPECT_EQ(first.opened, std::vector<std::string>{file.toStdString()});

    // Without a file, the answer is all: nothing waits for a go-ahead.
    EXPECT_TRUE(Ask(run, QString(), kAnswerMs, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(3); }, kAnswerMs));
    EXPECT_EQ(first.raised, 3);
    EXPECT_EQ(first.opened.size(), 1u);
}

// What a later start does once the answer has come, written out byte by
// byte: only the go-ahead leaves the file to the running one; a start that
// gave up just as the answer came closes without it.
TEST_F(Handover, OnlyTheGoAheadAfterTheAnswerOpensTheFile) {
    const QByteArray request =
        QByteArray::fromStdString(platform::InstanceRequestText(QFile::encodeName(file).toStdString()));
    const QByteArray goAhead = QByteArray::fromStdString(platform::InstanceGoAhead());
    const struct {
        const char* what;
        QByteArray then;  // sent after the answer, before the connection ends
        bool opens;
    } cases[] = {
        {"the go-ahead, and gone at once", goAhead, true},  // read before the end is seen
        {"gave up just as the answer came", {}, false},
        {"half the go-ahead", goAhead.left(1), false},  // a start that died while sending it
        {"another line", "no\n", false},
        {"more than the go-ahead", goAhead + goAhead, false},
    };
    int requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        first.opened.clear();
        QLocalSocket later;
        later.connectToServer(first.instance.SocketPath());
        ASSERT_TRUE(later.waitForConnected(kAnswerMs));
        later.write(request);
        later.flush();
        QByteArray reply;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                reply += later.readAll();
                return reply.endsWith('\n');
            },
            kAnswerMs));
        EXPECT_EQ(reply, SingleInstance::HandshakeText());
        later.write(c.then);
        later.flush();
        later.abort();
        ++requests;
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(requests); }, kAnswerMs));
        EXPECT_EQ(first.opened, c.opens ? std::vector<std::string>{file.toStdString()} : std::vector<std::string>{});
    }
}

}  // namespace
