/*
 * Drives the converter dialog through its own buttons and checks the captions, status texts and
 * output size. The chosen source path lives in the global theConfiguration, which carries it from
 * one dialog instance to the next, so the first test's two blocks must run in order.
 */
#include "devices/ui/KORVOconverterDlg.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTimer>

#include <filesystem>

#include "core/VRconfiguration.h"
#include "tests/support/ScratchDir.h"

namespace {

using D = KORVOconverterDlg;

// The id must belong to a QPushButton: for any other control the cast gives null, which is
// dereferenced unchecked.
void Press(D& d, int id) { qobject_cast<QPushButton*>(d.Control(id))->click(); }

}  // namespace

TEST(KORVOconverterDlg, ChooseRunAndStop) {
    qwtest::ScratchDir dir("korvodlg");
    // Many one-byte changes: long enough for a stop to land in the middle.
    const std::string dat = dir.Write("card.dat", std::string(512, '\0') + std::string(400000, '\x01'));
    // The configuration outlives each test, and a path left in it would replace the "No starting
    // directory selected" status expected below.
    theConfiguration.KORVOConverterSourcePathDAT.clear();
    {
        D d(KORVOconverter::CfDatFile, KORVOconverter::FullDetailText);
        EXPECT_EQ(d.windowTitle(), "KORVO file converter: from CF DAT file to Full Detail Text");
        EXPECT_EQ(d.StatusText(), "No starting directory selected");
        d.SetFileChooserForTesting([&](const QString&) { return QString::fromStdString(dat); });
        Press(d, D::kSource);
        EXPECT_EQ(d.StatusText(), "Source file selected");
        EXPECT_EQ(theConfiguration.KORVOConverterSourcePathDAT, dat);

        // The button reads "Stop" while converting; pressing it stops.
        QTimer::singleShot(0, &d, [&] {
            EXPECT_EQ(qobject_cast<QPushButton*>(d.Control(D::kRun))->text(), "Stop");
            Press(d, D::kRun);
        });
        // The timer must be queued first, because this click returns only after the run has ended;
        // the callback fires from events handled during the conversion.
        Press(d, D::kRun);
        EXPECT_EQ(d.StatusText(), "Stopped by User");
        EXPECT_EQ(qobject_cast<QPushButton*>(d.Control(D::kRun))->text(), "Run");
        EXPECT_FALSE(d.IsRunning());
    }
    {
        // The saved path comes back; a full run.
        D d(KORVOconverter::CfDatFile, KORVOconverter::FullDetailText);
        EXPECT_EQ(d.SourcePath(), dat);
        EXPECT_EQ(d.StatusText(), "");
        Press(d, D::kRun);
        EXPECT_EQ(d.StatusText(), "Operation successful");
        // Each 0x01 byte accounts for 30 bytes of text, 12,000,000 in all; the 512 leading zeros
        // add nothing, nor does output from the stopped run.
        EXPECT_EQ(std::filesystem::file_size(dir.path() + "card_DATtoFULLDETAIL.txt"), 400000u * 30u);
    }
    theConfiguration.KORVOConverterSourcePathDAT.clear();
}

TEST(KORVOconverterDlg, CaptionsByKind) {
    EXPECT_EQ(D(KORVOconverter::VplPeriodFile, KORVOconverter::LegacyPeriod).windowTitle(),
              "Period file converter: from VPL period file to Legacy Period");
    EXPECT_EQ(D(KORVOconverter::MoistrixLogger, KORVOconverter::QuenfelWeather).windowTitle(),
              "Weather file converter: from Moistrix logger to Quenfel");
}
