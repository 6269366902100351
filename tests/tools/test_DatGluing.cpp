// Gluing a folder's ZC files into one DAT stream with its index: the stream
// equals one written by hand with the same intervals and gaps, the index
// lists each file, and out-of-order, unreadable and empty folders.
#include "tools/DatGluing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/DatStreamWriter.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/tools/ZcFixtures.h"

namespace fs = std::filesystem;
using zcfix::At;

namespace {

// The index entry of a fixture file (blank header texts, no position).
std::string Entry(const std::string& name, const VRT64& start, const VRT64& end, const std::string& species) {
    return "File: " + name + "\nStart: " + start.Format("YYYYMMDD hhmmssdddddd") +
           "\nEnd: " + end.Format("YYYYMMDD hhmmssdddddd") + "\nTape: " + std::string(8, ' ') +
           "\nDate: " + std::string(8, ' ') + "\nLoc: " + std::string(40, ' ') + "\nSpecies: " + species +
           std::string(50 - species.size(), ' ') + "\nSpec: " + std::string(16, ' ') +
           "\nNote: " + std::string(73, ' ') + "\nNote1: " + std::string(80, ' ') +
           "\nLat: 0.000000\nLon: 0.000000\nEle: 0\n\n";
}

}  // namespace

TEST(DatGluing, GluesInNameOrderWithGaps) {
    qwtest::ScratchDir dir;
    const VRT64 a = At(2020, 7, 1, 21, 0, 0);
    const VRT64 b = At(2020, 7, 1, 21, 0, 10);
    // Five intervals of 200 us: points at 0..1000 us; then three of 300 us.
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200701_210000.zc"), a, "Pip"));
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200701_210010.zc"), b, "Myo", 3, 300));
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("sub/20200701_220000.zc"), At(2020, 7, 1, 22, 0), "x"));
    dir.Write("notes.txt", "n");

    const DatGluing::Result r = DatGluing::Run(dir.path());
    ASSERT_EQ(r.outcome, DatGluing::Outcome::Finished) << r.message;
    EXPECT_EQ(r.glued, 2);
    EXPECT_TRUE(r.skipped.empty());
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "Glued.txt"),
              Entry("20200701_210000.zc", a, a + std::int64_t(1000), "Pip") +
                  Entry("20200701_210010.zc", b, b + std::int64_t(900), "Myo"));

    // The same stream written call by call.
    qwtest::ScratchDir expectDir;
    {
        DatStreamWriter w;
        ASSERT_EQ(w.Open(expectDir.path() + "e.DAT"), 1);
        w.SetSectorTime(a);
        w.WriteHeaderSector();
        w.SetDivRatio(8);
        w.SetTexts("Glued   ", std::string(8, ' '));
        w.SetIdCode(std::string(73, ' '));
        w.BeginRecording(a);
        for (int i = 0; i < 5; ++i) w.AddInterval(200);
        w.AddInterval(b.GetValue() - a.GetValue() - 1000);
        for (int i = 0; i < 3; ++i) w.AddInterval(300);
        w.MarkRecordingEnd(b + std::int64_t(900));
        w.Finish();
    }
    EXPECT_TRUE(qwtest::ReadFile(dir.path() + "Glued.DAT") == qwtest::ReadFile(expectDir.path() + "e.DAT"));
}

TEST(DatGluing, UnreadableFileIsSkippedAndReported) {
    qwtest::ScratchDir dir;
    const VRT64 a = At(2020, 7, 1, 21, 0, 0);
    const VRT64 c = At(2020, 7, 1, 21, 0, 20);
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200701_210000.zc"), a, "Pip"));
    const std::string bad = dir.Write("20200701_210010.zc", "not a recording");
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200701_210020.zc"), c, "Ept"));

    const DatGluing::Result r = DatGluing::Run(dir.path());
    ASSERT_EQ(r.outcome, DatGluing::Outcome::Finished) << r.message;
    EXPECT_EQ(r.glued, 2);
    EXPECT_EQ(r.skipped, std::vector<std::string>{bad});
    // The first file appears once: the unreadable one never stands in for it.
    EXPECT_EQ(qwtest::ReadFile(dir.path() + "Glued.txt"),
              Entry("20200701_210000.zc", a, a + std::int64_t(1000), "Pip") +
                  Entry("20200701_210020.zc", c, c + std::int64_t(1000), "Ept"));
}

// A start time outside the recorders' era would be glued after a gap of
// over a century, coded byte by byte: the file is skipped instead.
TEST(DatGluing, FileOfNoRecordingTimeIsSkipped) {
    qwtest::ScratchDir dir;
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200701_210000.zc"), At(2020, 7, 1, 21, 0, 0), "Pip"));
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("20200701_210010.zc"), At(2150, 7, 1, 21, 0, 10), "Ept"));
    const DatGluing::Result r = DatGluing::Run(dir.path());
    ASSERT_EQ(r.outcome, DatGluing::Outcome::Finished) << r.message;
    EXPECT_EQ(r.glued, 1);
    EXPECT_EQ(r.skipped, std::vector<std::string>{dir.path() + "20200701_210010.zc"});
    EXPECT_LT(fs::file_size(dir.path() + "Glued.DAT"), 4096u);
}

TEST(DatGluing, OutOfOrderStopsEmptyFolderAndStop) {
    qwtest::ScratchDir dir;
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("a.zc"), At(2020, 7, 1, 22, 0), "Pip"));
    ASSERT_TRUE(zcfix::WriteLabelled(dir.File("b.zc"), At(2020, 7, 1, 21, 0), "Pip"));
    DatGluing::Result r = DatGluing::Run(dir.path());
    EXPECT_EQ(r.outcome, DatGluing::Outcome::OutOfOrder);
    EXPECT_EQ(r.message, "File starts before end of last");
    EXPECT_EQ(r.glued, 1);
    EXPECT_TRUE(fs::exists(dir.path() + "Glued.DAT"));

    r = DatGluing::Run(dir.path(), [](const std::string&) { return false; });
    EXPECT_EQ(r.outcome, DatGluing::Outcome::Stopped);
    EXPECT_EQ(r.message, "Process aborted by user");

    qwtest::ScratchDir empty;
    r = DatGluing::Run(empty.path());
    EXPECT_EQ(r.outcome, DatGluing::Outcome::Finished);
    EXPECT_EQ(qwtest::ReadFile(empty.path() + "Glued.txt"), "");
    const std::string dat = qwtest::ReadFile(empty.path() + "Glued.DAT");
    EXPECT_EQ(dat.find(DatStreamWriter::kSignature), std::string::npos);  // no header sector

    EXPECT_EQ(DatGluing::Run(empty.path() + "missing").message, "Error in Source Path");
}
