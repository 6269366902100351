// The hand-over of a later start's file to the running instance, and the
// private folder its socket may live in. The whole program's hand-over is
// tested beside the application; here the two sides of one socket, the
// running one on this thread's event loop and the later start on a thread
// of its own, as in another process.
#include "platform/ui/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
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

// A running instance that counts the connections it took, the times it
// came to the front and the files it opened.
struct Running {
    explicit Running(const QString& folder) : instance(kName, folder) {}
    bool Listen() {
        const bool listening = instance.Listen(
            [this] {
                ++raised;
                return true;
            },
            [this](const QString& file) { opened.push_back(file.toStdString()); }, [this] { return ready; });
        // Its server tells of each connection, after the instance took it.
        if (listening)
            QObject::connect(instance.findChild<QLocalServer*>(), &QLocalServer::newConnection, &instance,
                             [this] { ++accepted; });
        return listening;
    }
    // Every request it took (at least requests of them) has ended, opened
    // or dropped, and what it posted on the way has run.
    bool Settled(int requests) {
        const bool ended = accepted >= requests && instance.findChildren<QLocalSocket*>().isEmpty();
        if (ended) QCoreApplication::sendPostedEvents();
        return ended;
    }
    SingleInstance instance;
    int accepted = 0;
    int raised = 0;
    std::vector<std::string> opened;
    bool ready = true;  // whether it may take a file (its window is there)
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
// opens the file and comes to the front: the later start when it gave up
// first, the running one when its answer came while the later start still
// waited.
TEST_F(Handover, AFileHandedOverOpensInExactlyOneOfTheTwo) {
    // Busy (drawing, a modal box, a slow disk) until the later start gave up:
    // it opens the file itself in its own window, and the running one,
    // reading the request late, neither opens it nor comes to the front
    // over that window.
    EXPECT_FALSE(Ask(run, file, 200, true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(1); }, kAnswerMs));
    EXPECT_EQ(first.raised, 0) << "came to the front over the start that gave up";
    EXPECT_TRUE(first.opened.empty()) << "opened as well by the start that gave up";

    // The answer in time: the file is the running one's alone.
    EXPECT_TRUE(Ask(run, file, kAnswerMs, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(2); }, kAnswerMs));
    EXPECT_EQ(first.raised, 1);
    EXPECT_EQ(first.opened, std::vector<std::string>{file.toStdString()});

    // Without a file, the answer is all: nothing waits for a go-ahead.
    EXPECT_TRUE(Ask(run, QString(), kAnswerMs, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(3); }, kAnswerMs));
    EXPECT_EQ(first.raised, 2);
    EXPECT_EQ(first.opened.size(), 1u);

    // Ending (its window gone), it answers no request for a file: the later
    // start opens the file itself, and nothing comes to the front.
    first.ready = false;
    EXPECT_FALSE(Ask(run, file, kAnswerMs, false));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(4); }, kAnswerMs));
    EXPECT_EQ(first.raised, 2);
    EXPECT_EQ(first.opened.size(), 1u);
}

// What a later start does once the answer has come, written out byte by
// byte: only the go-ahead leaves the file to the running one, which then
// comes to the front with it; a start that gave up just as the answer came
// closes without it and shows the file in its own window.
TEST_F(Handover, OnlyTheGoAheadAfterTheAnswerOpensTheFileAndRaisesTheWindow) {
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
        first.raised = 0;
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
        EXPECT_EQ(first.raised, c.opens ? 1 : 0);
    }
}

// The private folder a socket goes to when the runtime folder is too long
// even for a short name: used only while it is a folder (not a link) of the
// user's own, closed to others. One that is not is refused by both sides:
// the running one does not listen there, and a later start does not tell a
// socket there which file it was given (it opens the file itself).
class PrivateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(top.path.empty()) << std::strerror(errno);
        SingleInstance::SetPrivateFolderForTesting(QString::fromStdString(folder), ::getuid());
    }
    void TearDown() override { SingleInstance::SetPrivateFolderForTesting(QString(), 0); }

    // Short whatever TMPDIR, so that a socket fits below it. The real
    // private folder is left to the programs that use it.
    qwtest::ShortScratchDir top;
    const std::string folder = top.path + "/private";
    qwtest::ScratchDir dir;
    // Too long for a socket's address even with the short name.
    const QString runtime = QString::fromStdString(dir.path() + std::string(110, 'r'));
};

TEST_F(PrivateFolder, OnlyAFolderOfTheUsersOwnClosedToOthersIsUsed) {
    const std::string real = top.path + "/real";
    const struct {
        const char* what;
        std::function<void()> spoil;
    } cases[] = {
        {"another user's",
         [&] { SingleInstance::SetPrivateFolderForTesting(QString::fromStdString(folder), ::getuid() + 1); }},
        {"open to its group", [&] { ASSERT_EQ(::chmod(folder.c_str(), 0770), 0); }},
        {"open to others", [&] { ASSERT_EQ(::chmod(folder.c_str(), 0705), 0); }},
        {"a link in its place",
         [&] {
             std::filesystem::rename(folder, real);
             std::filesystem::create_symlink(real, folder);
         }},
    };
    const QString file = QString::fromStdString(dir.path() + "N0101.12#");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The folder fit for use: the running one listens in it and a
            // later start hands its file over.
            Running first(runtime);
            ASSERT_TRUE(first.instance.SocketPath().startsWith(QString::fromStdString(folder + "/qw-")))
                << first.instance.SocketPath().toStdString();
            ASSERT_TRUE(first.Listen()) << first.instance.ListenError().toStdString();
            ASSERT_TRUE(Ask(runtime, file, kAnswerMs, false));

            c.spoil();
            EXPECT_FALSE(Ask(runtime, file, kAnswerMs, false)) << "told a socket in that folder";
            ASSERT_TRUE(QTest::qWaitFor([&] { return first.Settled(1); }, kAnswerMs));
            EXPECT_EQ(first.raised, 1) << "the running one heard of the second request";

            SingleInstance another(kName + "-another", runtime);
            EXPECT_FALSE(another.Listen([] { return true; })) << "listened in that folder";
            EXPECT_TRUE(another.ListenError().contains(QString::fromStdString(folder)))
                << another.ListenError().toStdString();
            EXPECT_FALSE(QFile::exists(another.SocketPath()));
        }
        SingleInstance::SetPrivateFolderForTesting(QString::fromStdString(folder), ::getuid());
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(real);
    }
}

}  // namespace
