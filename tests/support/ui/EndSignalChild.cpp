/*
 * Runs one test of this program again in a child process, and the two sides meet through one line
 * of output: the child prints it, the parent gathers output until it appears, then sends the
 * signal and records how the child ended.
 */
#include "tests/support/ui/EndSignalChild.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>
#include <cstdio>

namespace qwtest {

namespace {
const char kReady[] = "end-signal child ready";
}

void DefaultEndSignals() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) std::signal(signal, SIG_DFL);
}

void SayEndSignalChildReady() {
    std::printf("%s\n", kReady);
    // Output to a pipe is block-buffered, so without the flush the line could stay in the child
    // while the parent waits for it.
    std::fflush(stdout);
}

TestChild::TestChild(const QString& test, const QString& marker, const QString& value, const QString& folder) {
    child_.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(marker, value);
    child_.setProcessEnvironment(env);
    if (!folder.isEmpty()) child_.setWorkingDirectory(folder);
    child_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
}

ChildEnd EndChildBySignal(const QString& test, const QString& marker, const QString& value, int signal, int ms) {
    ChildEnd end;
    TestChild started(test, marker, value);
    QProcess& child = started.Process();
    QByteArray out;
    while (!out.contains(kReady) && child.waitForReadyRead(ms)) out += child.readAll();
    end.ready = out.contains(kReady);
    // Only a child that said it was ready gets the signal; when a step here fails, normalExit
    // stays false and exitCode stays -1.
    if (end.ready && ::kill(static_cast<pid_t>(child.processId()), signal) == 0 && child.waitForFinished(ms)) {
        end.normalExit = child.exitStatus() == QProcess::NormalExit;
        end.exitCode = child.exitCode();
    }
    end.output = (out + child.readAll()).toStdString();
    return end;
}

}  // namespace qwtest
