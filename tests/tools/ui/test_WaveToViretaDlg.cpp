/*
 * Drives the wave converter dialog through its own buttons and boxes and judges it by its texts,
 * its message boxes and the files it leaves. The fixture makes a short tone in a scratch folder,
 * replaces the file and folder choosers with members a test can set, and answers message boxes
 * from another member. A test sets the dialog's index fields, calls Show, clicks, and waits for
 * the run to end before it reads results. The settings are global, so they go back to their
 * defaults before and after a test.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "app/ui/CMainFrame.h"
#include "core/VRconfiguration.h"
#include "platform/ui/MessageBox.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/MenuItem.h"
#include "tests/support/ui/PumpUntil.h"
#include "tests/support/ui/WhenShown.h"
#include "tests/tools/WaveFixtures.h"
#include "tools/ui/WaveToViretaDlg.h"

namespace fs = std::filesystem;

namespace {

// The extension is compared with its dot. A missing folder gives an empty list, since the iterator
// would throw on it. The order is whatever the file system gives, so callers should not rely on
// it.
std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> out;
    if (fs::exists(folder))
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path().extension() == extension) out.push_back(e.path());
    return out;
}

class WaveDialog : public ::testing::Test {
protected:
    // Makes 0.02 s of a 40 kHz tone at 384000 samples per second, 7680 frames. Without sox the
    // test is skipped and dlg stays null, which the reset in TearDown allows.
    void SetUp() override {
        theConfiguration = VRconfiguration();
        tone = dir.path() + "rec/t40.wav";
        fs::create_directories(dir.path() + "rec");
        if (!wavefix::Sox(tone, 384000, "0.02 sine 40000 vol 0.5")) GTEST_SKIP() << "sox could not make the recording";
        dlg = std::make_unique<WaveToViretaDlg>();
        // Both lambdas read their member when the dialog asks, so a test may set nextWave or
        // nextFolder after Show.
        dlg->chooseWave = [this](const std::string&) { return nextWave; };
        dlg->chooseFolder = [this](const std::string&) { return nextFolder; };
    }
    void TearDown() override {
        dlg.reset();
        theConfiguration = VRconfiguration();
    }
    void Show() {
        dlg->show();
        ASSERT_TRUE(qwtest::PumpUntil([&] { return dlg->GetRunningThread() != nullptr; }));
    }
    bool WaitIdle() {
        return qwtest::PumpUntil([&] { return !dlg->IsRunning(); });
    }

    // Members are destroyed in reverse order: the guard goes before the answer and boxes its
    // callback uses, and the scratch folder goes last.
    qwtest::ScratchDir dir{"wavdlg"};
    std::string tone, nextWave, nextFolder;
    std::vector<QString> boxes;
    int answer = platform::IDYES;
    platform::MessageBoxAnswerGuard guard{[this](const platform::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return answer;
    }};
    std::unique_ptr<WaveToViretaDlg> dlg;
};

}  // namespace

// Open Wave shows the format and the automatic threshold; Convert Wave
// writes the ZC file beside the WAV; each run leaves its log.
TEST_F(WaveDialog, OpenAndConvertOneFile) {
    dlg->presetIndex = 4;     // "BD *1": full spectrum, real time
    dlg->divratIndex = 4;     // 8
    dlg->nameFromIndex = 1;   // "Wav name"
    dlg->thresholdIndex = 0;  // "Auto"
    Show();
    nextWave = tone;
    dlg->OpenButton()->click();
    EXPECT_EQ(dlg->OpenButton()->text(), "Stop");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dlg->OpenButton()->text(), "Open Wave");
    EXPECT_EQ(dlg->FormatText(0), "1");
    EXPECT_EQ(dlg->FormatText(1), "16");
    EXPECT_EQ(dlg->FormatText(2), "384000");
    EXPECT_EQ(dlg->FormatText(4), "00:00:00.020000");
    EXPECT_NEAR(dlg->GetThreshold(), 15000, 300);  // the tone's peak: half of full scale
    // 15000 shown as 50 percent puts the dialog's full scale near 30000, not 32768.
    EXPECT_TRUE(dlg->StatusText().startsWith("Threshold = 50.")) << dlg->StatusText().toStdString();

    dlg->ThresholdBox()->setCurrentIndex(11);  // 10 %
    dlg->ConvertButton()->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(dlg->StatusText().startsWith("Done: Time")) << dlg->StatusText().toStdString();
    const std::vector<int64_t> ev = wavefix::Events(dir.path() + "rec/t40.zc");
    ASSERT_GT(ev.size(), 10u);
    // A 40 kHz period lasts 25 us and crosses zero twice. Division by 8 keeps one crossing in
    // eight, which is one event per four periods, or 100 us.
    EXPECT_NEAR(double(ev[5] - ev[4]), 100.0, 1.0);
    // Opening is a run too, so one log comes from Open Wave and the other from Convert Wave.
    const std::vector<fs::path> logs = FilesIn(dir.path() + "rec/WTVClogs", ".txt");
    ASSERT_EQ(logs.size(), 2u);  // one per run, even within one second
    for (const fs::path& log : logs) {
        const std::string text = qwtest::ReadFile(log);
        EXPECT_NE(text.find("  Finished\n"), std::string::npos);
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    }
    EXPECT_TRUE(boxes.empty());
}

// The right channel of a one-channel file is refused with a clear message,
// and the run is marked as having errors.
TEST_F(WaveDialog, RightChannelOfMonoFileIsRefused) {
    dlg->channelIndex = 1;
    Show();
    nextWave = tone;
    dlg->OpenButton()->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].contains("one channel")) << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].startsWith("There were errors!"));
    EXPECT_TRUE(dlg->StatusText().contains("one channel"));
    // Converting after the refused open must leave no ZC file either, not even an empty one.
    dlg->ConvertButton()->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(FilesIn(dir.path() + "rec", ".zc").empty());
}

// A short recording (a few milliseconds, under 200 bytes) opens and
// converts like a long one; only a file too short to hold its chunks is
// refused.
TEST_F(WaveDialog, ShortRecordingsOpen) {
    dlg->presetIndex = 4;
    dlg->thresholdIndex = 11;
    dlg->nameFromIndex = 1;
    Show();
    std::vector<int> samples;
    // The sign changes at every sample, far above the 10 % threshold. 40 samples of 2 bytes after
    // a 44-byte header make 124 bytes, and at 48000 per second they last about 0.8 ms.
    for (int i = 0; i < 40; ++i) samples.push_back(i % 2 ? 12000 : -12000);
    const std::string wav = wavefix::WavBytes(48000, 1, 16, samples);
    ASSERT_LT(wav.size(), 200u);
    nextWave = dir.Write("rec/short.wav", wav);
    dlg->OpenButton()->click();
    ASSERT_TRUE(WaitIdle());
    // The text after << is evaluated only when the check fails, so boxes[0] is not read from an
    // empty list.
    EXPECT_TRUE(boxes.empty()) << boxes[0].toStdString();
    EXPECT_EQ(dlg->FormatText(2), "48000");
    EXPECT_EQ(dlg->FormatText(3).toStdString(), std::to_string(wav.size()));
    dlg->ConvertButton()->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(dlg->StatusText().startsWith("Done: Time")) << dlg->StatusText().toStdString();
    EXPECT_TRUE(fs::exists(dir.path() + "rec/short.zc"));

    // 30 bytes end inside the format chunk, whose 16 bytes of content run from byte 20 to byte 35.
    nextWave = dir.Write("rec/cut.wav", wav.substr(0, 30));
    dlg->OpenButton()->click();
    ASSERT_TRUE(WaitIdle());
    ASSERT_FALSE(boxes.empty());
    EXPECT_TRUE(dlg->StatusText().startsWith("Error - WAV error: ")) << dlg->StatusText().toStdString();
    // Chunks whole, but no samples: refused with the reason.
    const struct {
        const char* name;
        // The first 36 bytes end right after the format chunk, so no data chunk follows. 40 bytes
        // add the data chunk's id, and the four zero bytes after it give that chunk the length 0.
        std::string bytes;
        const char* reason;
    } empty[] = {
        {"rec/header.wav", wav.substr(0, 36), "No data chunk"},
        {"rec/silent.wav", wav.substr(0, 40) + std::string(4, '\0'), "No sample frames in data chunk"},
    };
    for (const auto& e : empty) {
        boxes.clear();
        nextWave = dir.Write(e.name, e.bytes);
        dlg->OpenButton()->click();
        ASSERT_TRUE(WaitIdle());
        EXPECT_FALSE(boxes.empty()) << e.name;
        EXPECT_EQ(dlg->StatusText().toStdString(), std::string("Error - WAV error: ") + e.reason) << e.name;
    }
}

// The presets set the mode's boxes as the dialog shows them.
TEST_F(WaveDialog, PresetsSetTheBoxes) {
    dlg->divratIndex = 2;  // "4", the saved choice that "TE *10" takes
    dlg->expansionIndex = 3;
    Show();
    struct Case {
        int preset;
        const char* divrat;
        bool divratOn;
        const char* expansion;
        bool expansionOn;
        const char* status;
    } cases[] = {
        {0, "8", false, "1", false, ", Expansion = 1.0"},  {1, "10", false, "1", false, ", Expansion = 1.0"},
        {2, "16", false, "1", false, ", Expansion = 1.0"}, {3, "4", true, "10", false, ", Expansion = 10.0"},
        {4, "4", true, "1", false, ", Expansion = 1.0"},   {5, "4", true, "1", true, ", Expansion = 1.0"},
    };
    // The cases run in order in one dialog, so each starts from what the preset before it left.
    // Presets 0 to 2 force 8, 10 and 16 on the division ratio, yet preset 3 shows 4 again: a
    // forced value must not replace the saved choice.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        dlg->PresetButton(c.preset)->click();
        EXPECT_EQ(dlg->DivratBox()->currentText(), c.divrat);
        EXPECT_EQ(dlg->DivratBox()->isEnabled(), c.divratOn);
        EXPECT_EQ(dlg->ExpansionBox()->currentText(), c.expansion);
        EXPECT_EQ(dlg->ExpansionBox()->isEnabled(), c.expansionOn);
        EXPECT_TRUE(dlg->StatusText().endsWith(c.status)) << dlg->StatusText().toStdString();
    }
}

// A tree run into a new "_ZC" tree mirrors the folders; a second run makes
// a numbered root instead of touching the first; Stop ends a run after the
// file being converted, leaving only whole files.
TEST_F(WaveDialog, TreeRunsAndStop) {
    dlg->presetIndex = 4;
    dlg->thresholdIndex = 11;
    dlg->nameFromIndex = 1;
    Show();
    const std::string src = dir.path() + "night/";
    fs::create_directories(src + "a/b");
    fs::copy_file(tone, src + "one.wav");
    fs::copy_file(tone, src + "a/b/two.wav");
    nextFolder = src;
    answer = platform::IDNO;
    dlg->TreeButton()->click();
    EXPECT_FALSE(dlg->IsRunning());
    EXPECT_FALSE(fs::exists(dir.path() + "night_ZC"));

    answer = platform::IDYES;
    dlg->TreeButton()->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(dlg->StatusText().startsWith("Done: Folders 2, Files 2, Errors 0")) << dlg->StatusText().toStdString();
    EXPECT_TRUE(fs::exists(dir.path() + "night_ZC/one.zc"));
    EXPECT_TRUE(fs::exists(dir.path() + "night_ZC/a/b/two.zc"));
    EXPECT_EQ(dlg->TreeButton()->text(), "Convert Tree");

    for (int i = 0; i < 20; ++i) fs::copy_file(tone, src + "a/many" + std::to_string(i) + ".wav");
    boxes.clear();
    dlg->TreeButton()->click();
    // The same button stops a run while one is going. No events are pumped between the two clicks,
    // and the twenty extra files keep the run from being over before the second click.
    dlg->TreeButton()->click();  // Stop
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(dlg->StatusText(), "Error - Aborted by user");
    ASSERT_FALSE(boxes.empty());
    const fs::path second = dir.path() + "night_ZC_0001";
    ASSERT_TRUE(fs::exists(second));
    const std::vector<fs::path> written = FilesIn(second, ".zc");
    // The tree holds one.wav, two.wav and the twenty copies; fewer than 22 outputs show that the
    // run was cut short.
    EXPECT_LT(written.size(), 22u);
    // Looks for leftovers of the stopped run: outside the log folder a file under another
    // extension, or a ZC file without events, would be a half-written output.
    for (const auto& e : fs::recursive_directory_iterator(second))
        if (e.is_regular_file() && e.path().parent_path().filename() != "WTVClogs") {
            EXPECT_EQ(e.path().extension(), ".zc") << e.path();
            EXPECT_FALSE(wavefix::Events(e.path().string()).empty()) << e.path();
        }
    EXPECT_EQ(FilesIn(dir.path() + "night_ZC", ".zc").size(), 2u);  // the first run's outputs untouched
}

// Tools > Converter > Wave to Vireta opens the dialog modally; Quit keeps
// the options in the settings.
TEST_F(WaveDialog, MenuOpensItAndQuitKeepsTheOptions) {
    dlg.reset();
    WaveToViretaDlg::RegisterCommand();
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_EQ(frame->OnCreate(), 0);
    QAction* command = qwtest::MenuItem(frame->menuBar(), {"&Tools", "Converter", "Wave to Vireta"});
    ASSERT_NE(command, nullptr);
    theConfiguration.WaveThresholdIndex = 99;  // corrected to 20
    bool modal = false;
    // The handler is set up before trigger(), which returns only when the modal dialog has closed.
    // Its last step must be Quit, or trigger() would not come back. It also sets modal, so a
    // dialog that never appears fails the test.
    auto quit = qwtest::WhenShown<WaveToViretaDlg>([&](WaveToViretaDlg* d) {
        modal = d->isModal();
        EXPECT_EQ(d->ThresholdBox()->currentIndex(), 20);
        d->PresetButton(3)->click();
        d->ChannelButton(1)->click();
        d->QuitButton()->click();
    });
    command->trigger();
    EXPECT_TRUE(modal);
    EXPECT_EQ(theConfiguration.WavePresetIndex, 3);
    EXPECT_EQ(theConfiguration.WaveChannelIndex, 1);
    EXPECT_EQ(theConfiguration.WaveThresholdIndex, 20);
    frame.reset();
}
