// The example recordings of scripts/make-examples.sh read back with the
// programs' own readers: the call files with their species, the array
// recording with its channels, and the card image downloaded whole.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>

#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "formats/ViretaFile.h"
#include "formats/ZCAfile.h"
#include "tests/support/ExampleRecordings.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

struct NoQuestions : DownloadAsker {
    std::vector<std::string> asked;
    int Ask(const std::string& text, Buttons) override {
        asked.push_back(text);
        return kYes;
    }
    void Warn(const std::string& text) override { asked.push_back(text); }
    void Message(const std::string&) override {}
};

TEST(ExampleRecordings, OpenWithTheProgramsReaders) {
    qwtest::ScratchDir dir("examples");
    qwtest::ExampleRecordings made;
    ASSERT_EQ(qwtest::MakeExampleRecordings(dir.path() + "examples/", &made), "");

    ASSERT_EQ(made.callFiles.size(), 6u);
    std::multiset<std::string> species;
    for (const std::string& path : made.callFiles) {
        SCOPED_TRACE(path);
        ViretaFile f;
        ASSERT_EQ(f.LoadFile(path), 1) << f.GetErrorText();
        EXPECT_GT(f.GetPointCount(), 8 * 40);
        std::string s;
        f.GetSpeciesField(s);
        species.insert(s.substr(0, s.find_last_not_of(' ') + 1));
    }
    EXPECT_EQ(species, (std::multiset<std::string>{"Myda", "Myda", "Myda", "Pipi", "Pipi", "Pipi"}));

    ZCAfile zca;
    zca.SetFileName(made.arrayFile);
    ASSERT_EQ(zca.Open(), 1) << zca.TakeErrorText();
    EXPECT_EQ(zca.GetChannelCount(), 4);
    int perChannel[5] = {};
    std::int64_t d = 0;
    while ((d = zca.ReadRecord()) > 0)
        for (int c = 1; c <= 4; ++c) perChannel[c] += zca.RecordHasChannel(c);
    EXPECT_EQ(d, 0) << "read to the end without a fault";
    for (int c = 1; c <= 4; ++c) EXPECT_EQ(perChannel[c], 20 * 40) << "channel " << c;

    // The card as pontrix downloads it: call files, readings, no question.
    PontrixDlgValues v;
    v.filePath = made.cardImage;
    v.batCallPath = dir.Folder("out") + "/";
    v.timeZone = "0";
    NoQuestions ask;
    DownloadRecorder recorder;
    CardDownload download(v, ask, &recorder);
    std::atomic<int> stop{0};
    EXPECT_EQ(download.Run(stop), "Finished");
    EXPECT_TRUE(ask.asked.empty()) << ask.asked.front();
    int calls = 0;
    for (const auto& e : fs::recursive_directory_iterator(v.batCallPath)) calls += e.path().extension() == ".zc";
    EXPECT_GT(calls, 0);
    const std::string volts = qwtest::ReadFile(v.batCallPath + "Voltage.txt");
    EXPECT_NE(volts.find("2026/07/14 21:30:00\t3.310\t"), std::string::npos) << volts;
}

}  // namespace
