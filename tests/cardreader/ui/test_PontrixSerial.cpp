#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTimer>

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

    module.SetClockOffset(-2'500'000);
    Press(D::kCheckTime);
    EXPECT_EQ(dlg.StatusLine().toStdString(), "KORVO slow by 2.5 secs");
}

TEST_F(PontrixSerial, CloseEndsAWaitingCommand) {
    module.SetSilent(true);
    QTimer::singleShot(100, &dlg, [this] { Press(D::kClosePort); });
    Press(D::kVersion);
    EXPECT_EQ(dlg.StatusLine().toStdString(), "CommFile::ComReadByte - ReadFile failed [expecting 'V']");
    Press(D::kVersion);
    EXPECT_EQ(dlg.StatusLine().toStdString(), "CommFile::ComWriteBytes - port not initialised [writing 'v']");
}
