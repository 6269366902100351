// The example recordings of scripts/make-examples.sh read back with the
// programs' own readers: the call files with their species, the array
// recording with its channels, and the card image downloaded whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "cardreader/CFCconfiguration.h"
#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "formats/ViretaFile.h"
#include "formats/ZCAfile.h"
#include "formats/ZcFileHeader.h"
#include "tests/support/ExampleRecordings.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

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

    // The card as pontrix downloads it with the Download Options as they
    // first open (what the README says a new user gets): the call file, with
    // the card's ID and firmware in its header, the status file, the copy of
    // the card and the readings, no ZCA file and no question; then with the
    // ZCA file asked for.
    for (const bool zca : {false, true}) {
        PontrixDlgValues v = PontrixDlgValues::FromSettings(CFCconfiguration{});
        v.filePath = made.cardImage;
        v.batCallPath = dir.Folder(zca ? "out-zca" : "out") + "/";
        if (zca) v.makeZCA = 1;
        NoQuestions ask;
        DownloadRecorder recorder;
        CardDownload download(v, ask, &recorder);
        std::atomic<int> stop{0};
        EXPECT_EQ(download.Run(stop), "Finished");
        EXPECT_TRUE(ask.asked.empty()) << ask.asked.front();
        std::vector<std::string> wanted = {"EXAMPLE1  260714-2130 260714-2130 status.txt",
                                           "EXAMPLE1  260714-2130 260714-2130.dat", "Moistrix.txt", "Voltage.txt",
                                           "_20260714_213000.zc"};
        if (zca) wanted.push_back("EXAMPLE1 20260714 2130 00.zca");
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(qwtest::FilesIn(v.batCallPath), wanted);
        const std::string volts = qwtest::ReadFile(v.batCallPath + "Voltage.txt");
        EXPECT_NE(volts.find("2026/07/14 21:30:00\t3.310\t"), std::string::npos) << volts;

        ViretaFile calls;
        ASSERT_EQ(calls.LoadFile(v.batCallPath + "_20260714_213000.zc"), 1) << calls.GetErrorText();
        const std::string header = calls.GetHeaderText();
        const auto field = [&](int offset, int width) {
            return header.substr(offset - ZcFileHeader::kOffTextBlock, width);
        };
        EXPECT_EQ(field(ZcFileHeader::kOffTape, ZcFileHeader::kTapeWidth), "EXAMPLE1") << header;
        EXPECT_EQ(field(ZcFileHeader::kOffSpec, ZcFileHeader::kSpecWidth), "4558414D504C4531") << header;
        EXPECT_EQ(field(ZcFileHeader::kOffNote, 6), "V30000") << header;
    }
}

}  // namespace
