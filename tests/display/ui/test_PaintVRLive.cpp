// The painter's live jobs against a simulated storage module: the module
// settings job sends, reads back and reports; a module that is not there is
// reported with the link's reason.
#include "tests/display/ui/PaintVRHarness.h"

#include "platform/VRserial.h"
#include "tests/support/FakeStorageModule.h"

namespace {

using paintvrtest::PaintVRHarness;

class PaintVRLive : public ::testing::Test {
protected:
    // The device pattern is static in VRserial, so TearDown has to clear it or later tests would
    // look for this module's device.
    void SetUp() override { VRserial::SetDevicePattern(module.DevicePath()); }
    void TearDown() override { VRserial::SetDevicePattern({}); }
    // The pointer refers into harness.liveReports and holds until another report is added; it is
    // null if none arrives within 5 seconds. The wait ends at once if a report is already there,
    // so call this once per test.
    const PaintVRliveReport* Settings(int ratio, int sensitivity) {
        auto* r = new PaintVRmoduleData;
        r->port = 1;
        r->divisionRatio = ratio;
        r->sensitivity = sensitivity;
        harness.Do(PaintVR::kJobModuleSettings, r);
        harness.PumpUntil([&] { return !harness.liveReports.empty(); }, 5000);
        return harness.liveReports.empty() ? nullptr : &harness.liveReports.back();
    }
    // Declared before the harness and therefore destroyed after it, so the device outlasts the
    // painter that talks to it.
    qwtest::FakeStorageModule module;
    PaintVRHarness harness{true};
};

TEST_F(PaintVRLive, ModuleSettingsAreSentReadBackAndReported) {
    const PaintVRliveReport* r = Settings(16, 0x40);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->code, Block32Code::kModuleSettings);
    EXPECT_EQ(r->status, 0) << r->text;
    EXPECT_EQ(r->divisionRatio, 16);
    EXPECT_EQ(r->sensitivity, 0x40);
    EXPECT_TRUE(r->text.empty());
    EXPECT_EQ(module.DivRatio(), 16);
    EXPECT_EQ(module.Sensitivity(), 0x40);
}

TEST_F(PaintVRLive, AnAbsentModuleIsReportedWithTheLinksReason) {
    module.SetSilent(true);
    const PaintVRliveReport* r = Settings(16, 0x40);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 1);
    // With nothing read back, the report holds 0 as ratio and -1 as sensitivity, not the values
    // requested.
    EXPECT_EQ(r->divisionRatio, 0);
    EXPECT_EQ(r->sensitivity, -1);
    EXPECT_EQ(r->text, "KORVO not found");
}

TEST_F(PaintVRLive, AnotherSubCodeDoesNothing) {
    auto* r = new PaintVRmoduleData;
    r->subCode = static_cast<ModuleCode>(77);  // no code of this job
    harness.Do(PaintVR::kJobModuleSettings, r);
    EXPECT_TRUE(harness.liveReports.empty());
    // Neither a report nor a byte to the module: the unknown code is dropped before the link is
    // used.
    EXPECT_TRUE(module.Received().empty());
}

}  // namespace
