// Both programs as a user starts them, under a file size limit (`ulimit -f`)
// smaller than the settings they write at the end, and ended by SIGTERM as a
// desktop logout ends them. The write that does not fit fails and is
// reported as on a full disk: the programs end normally, say what they
// could not save and leave no temporary file, where SIGXFSZ used to end
// them without a word. The executables of the build run as children with
// everything they keep below a scratch folder.
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "app/InstanceName.h"
#include "platform/ui/SingleInstance.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

// Below the size of either program's settings file.
constexpr rlim_t kFileSizeLimit = 256;
constexpr int kWaitMs = 60000;

struct ProgramEnd {
    bool ready = false;
    bool ended = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    std::string output;
};

// Starts program with home as its user's home and data, config, cache and
// runtime folders below it, waits until ready() holds, sends SIGTERM and
// waits for its end. A child still running at the end is killed and waited
// for by the QProcess: nothing outlives the call.
ProgramEnd RunUnderTheLimit(const QString& program, const QStringList& arguments, const std::string& home,
                            const std::function<bool()>& ready) {
    const QString h = QString::fromStdString(home);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), h);
    env.insert(QStringLiteral("XDG_DATA_HOME"), h + QStringLiteral("share"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), h + QStringLiteral("config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), h + QStringLiteral("cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), h + QStringLiteral("run"));
    std::filesystem::create_directories(home + "run");
    ::chmod((home + "run").c_str(), 0700);

    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(h);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        // The limit, and the signals as a shell leaves them to a program,
        // whatever the test runner ignores (an ignored one stays ignored
        // across exec).
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kFileSizeLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        for (const int signal : {SIGXFSZ, SIGTERM}) ::sigaction(signal, &byDefault, nullptr);
    });
    child.start(program, arguments);
    ProgramEnd end;
    QByteArray out;
    end.ready = child.waitForStarted(kWaitMs) &&
                QTest::qWaitFor(
                    [&] {
                        out += child.readAll();
                        return ready() || child.state() == QProcess::NotRunning;
                    },
                    kWaitMs) &&
                child.state() == QProcess::Running;
    if (end.ready && ::kill(static_cast<pid_t>(child.processId()), SIGTERM) == 0 && child.waitForFinished(kWaitMs)) {
        end.ended = true;
        end.status = child.exitStatus();
        end.code = child.exitCode();
    } else if (child.state() == QProcess::NotRunning) {
        end.status = child.exitStatus();
        end.code = child.exitCode();
    }
    end.output = (out + child.readAll()).toStdString();
    if (end.status == QProcess::CrashExit && end.code == SIGXFSZ) end.output += "\n[ended by SIGXFSZ]";
    return end;
}

// Whether QuenfelW, run from its build, listens for later starts with
// runFolder as its runtime folder (where the socket is depends on the
// folder's length).
bool QuenfelWListens(const std::string& runFolder) {
    std::error_code ec;
    const std::string program = std::filesystem::canonical(QW_QUENFELW, ec).string();
    const QString socket =
        SingleInstance(InstanceFileName(MakeInstanceMutexName(program)), QString::fromStdString(runFolder))
            .SocketPath();
    return std::filesystem::is_socket(socket.toStdString(), ec);
}

bool HasFileEndingIn(const std::string& folder, const std::string& end) {
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.path().filename().string().ends_with(end)) return true;
    return false;
}

}  // namespace

TEST(FileSizeLimit, TheProgramsReportTheSettingsTheyCannotWriteAndEndNormally) {
    const struct {
        const char* program;
        QStringList arguments;
        std::string settings;  // below home; written before the start
        std::string before;    // what it holds then
        const char* ready;     // "socket": the instance socket listens; else a file in the data folder ends so
        std::string told;      // what the program says on standard error
    } cases[] = {
        // No file associations: the settings are the one file written.
        {QW_QUENFELW,
         {},
         "share/Quorst/QuenfelW/default.cfg",
         "RegisterFileTypes 0\r\n",
         "socket",
         "QuenfelW: QuenfelW cannot save its settings."},
        {QW_PONTRIX,
         {QStringLiteral("-logging")},
         "share/Quorst/pontrix/default_pontrix.cfg",
         "TimeZone 3\r\n",
         "Log.txt",
         "pontrix: The settings could not be saved in\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        qwtest::ScratchDir home;
        home.Write(c.settings, c.before);
        const std::string data = std::filesystem::path(home.path() + c.settings).parent_path().string();
        const ProgramEnd end = RunUnderTheLimit(QString::fromUtf8(c.program), c.arguments, home.path(), [&] {
            return std::string(c.ready) == "socket" ? QuenfelWListens(home.path() + "run")
                                                    : HasFileEndingIn(data, c.ready);
        });
        EXPECT_TRUE(end.ready) << end.output;
        EXPECT_TRUE(end.ended) << end.output;
        EXPECT_EQ(end.status, QProcess::NormalExit) << end.output;
        EXPECT_EQ(end.code, 0) << end.output;
        EXPECT_NE(end.output.find(c.told), std::string::npos) << end.output;
        EXPECT_NE(end.output.find(std::strerror(EFBIG)), std::string::npos) << "the reason is given: " << end.output;
        EXPECT_FALSE(HasFileEndingIn(home.path(), ".qwtmp")) << "a temporary file left";
        EXPECT_EQ(qwtest::ReadFile(home.path() + c.settings), c.before) << "the settings stay as they were";
    }
}
