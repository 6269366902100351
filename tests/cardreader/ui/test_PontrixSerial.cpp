#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <string>

#include "cardreader/CFCconfiguration.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "platform/VRserial.h"
#include "tests/support/FakeStorageModule.h"

namespace {

using D = CPontrixDlg;

class PontrixSerial : public ::testing::Test {
protected:
    void SetUp() override {
        VRserial::SetDevicePattern(module.DevicePath());
        dlg.values = PontrixDlgValues::FromSettings(CFCconfiguration());
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        qobject_cast<QListWidget*>(dlg.Control(D::kPortList))->setCurrentRow(0);
        Press(D::kOpenPort);
        ASSERT_EQ(dlg.StatusLine(), "Comm port ready");
    }
    void TearDown() override { VRserial::SetDevicePattern({}); }
    void Press(int id) { qobject_cast<QPushButton*>(dlg.Control(id))->click(); }

    qwtest::FakeStorageModule module;
    D dlg;
};

}  // namespace

TEST_F(PontrixSerial, VersionAndCheckTimeAgainstTheModule) {
    // A second press while the first waits does nothing.
    QTimer::singleShot(0, &dlg, [this] { Press(D::kVersion); });
    Press(D::kVersion);
    EXPECT_EQ(dlg.StatusLine().toStdString(), "Output PIC Firmware V1.04b");
    EXPECT_EQ(module.Received(), "v");

    // The computer's time is the whole second before the 't' leaves; the
    // module reads its clock when the 't' arrives, which on a loaded machine
    // can be a tenth or two later: 2.5 s slow, less that delay.
    module.SetClockOffset(-2'500'000);
    Press(D::kCheckTime);
    const std::string status = dlg.StatusLine().toStdString();
    double slow = 0;
    ASSERT_EQ(std::sscanf(status.c_str(), "KORVO slow by %lf secs", &slow), 1) << status;
    char shown[40];
    std::snprintf(shown, sizeof shown, "KORVO slow by %.1f secs", slow);
    EXPECT_EQ(status, shown);
    EXPECT_LE(slow, 2.5) << status;
    EXPECT_GE(slow, 2.0) << status;
}

TEST_F(PontrixSerial, CloseEndsAWaitingCommand) {
    module.SetSilent(true);
    // Close is pressed once the command waits for the module's answer: the
    // 'v' has reached the module, and the command has said it was sent. That
    // status is shown between the write and the read, and the window's
    // events are served only inside the port's waits, so a check that sees
    // it runs inside the read's wait, never in the write's. The bound only
    // ends a command that never got there.
    QTimer closer;
    QElapsedTimer bound;
    bool waiting = false;
    QObject::connect(&closer, &QTimer::timeout, &dlg, [&] {
        waiting = module.Received() == "v" && dlg.StatusLine() == "Sent v command";
        if (!waiting && bound.elapsed() < 20000) return;
        closer.stop();
        Press(D::kClosePort);
    });
    bound.start();
    closer.start(1);
    Press(D::kVersion);
    EXPECT_TRUE(waiting) << "the command never waited for the answer";
    EXPECT_EQ(dlg.StatusLine().toStdString(), "CommFile::ComReadByte - ReadFile failed [expecting 'V']");
    Press(D::kVersion);
    EXPECT_EQ(dlg.StatusLine().toStdString(), "CommFile::ComWriteBytes - port not initialised [writing 'v']");
}
