/*
 * Checks that call recordings packed into ZCA files, each with its .zcd and .zch companions, come
 * back byte for byte when converted the other way. Recordings are written into a scratch folder,
 * converted into a second folder and from there into a third, and the first and last are compared
 * as maps from relative name to contents. Further cases cover reruns, equal names, a stop, a
 * blocked output and a reordered store. One converter object often serves both directions, so its
 * lists and error text are read right after the call they belong to.
 */
#include "zca/ZCAconverter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "formats/ZCHfile.h"
#include <memory>
#include "tests/support/RecordingMaker.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"
#include "tests/zca/ZcaTestSupport.h"

using namespace zcatest;
namespace fs = std::filesystem;

namespace {

// name relative to the folder -> bytes, of every regular file below it.
std::map<std::string, std::string> Files(const std::string& folder, const std::string& extension = {}) {
    // Keys are relative to the folder, so two trees in different places compare equal when names
    // and bytes match. The extension is compared with its dot, as in ".zca". Folders get no entry,
    // so an empty subfolder makes no difference.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        if (!extension.empty() && e.path().extension() != extension) continue;
        out[fs::relative(e.path(), folder).string()] = qwtest::ReadFile(e.path().string());
    }
    return out;
}

// The file names of a map without their folders.
std::map<std::string, std::string> Flat(const std::map<std::string, std::string>& files) {
    // Equal file names from different subfolders would overwrite each other here, so this suits
    // only trees whose file names all differ.
    std::map<std::string, std::string> out;
    for (const auto& [name, bytes] : files) out[fs::path(name).filename().string()] = bytes;
    return out;
}

// A call recording of a few sweeps with cleared dots here and there.
void Recording(const std::string& path, const VRT64& start, int seed) {
    // The seed changes the first sweep and the gap after it, for example Sweep(43, ...) and
    // Gap(33000) for seed 3, so that recordings mixed up by a conversion show as different bytes.
    qwtest::DotTrain t;
    t.Sweep(40 + seed, 50, 1.02).Gap(30000 + 1000 * seed).Add(5, 90, 1).Sweep(30, 60, 1.015).Gap(20000);
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    ASSERT_EQ(qwtest::WriteTrain(path, t, 8, start), "") << path;
}

// The same with an extra header block after the 336-byte header (the data
// offset word at 282 pointing past it).
void RecordingWithExtra(const std::string& path, const VRT64& start, const std::string& extra) {
    Recording(path, start, 7);
    std::string bytes = qwtest::ReadFile(path);
    bytes.insert(336, extra);
    // The word is stored low byte first. The 28 characters of extra text used below give 336 + 28
    // = 364 = 0x16C, so 0x6C goes to byte 282 and 0x01 to byte 283.
    const int offset = 336 + int(extra.size());
    bytes[282] = char(offset & 0xFF);
    bytes[283] = char(offset >> 8);
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // converter opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

VRT64 At(int day, int hour, int minute, int second) { return VRT64(2024, 7, day, hour, minute, second, 0); }

}  // namespace

TEST(ZCAconverter, ZcToZcaAndBackGivesTheSameFiles) {
    qwtest::ScratchDir dir("conv");
    const std::string src = dir.Folder("site") + "/";
    // Two nights in the top folder (a file after noon starts the second),
    // and a subfolder of its own.
    Recording(dir.File("site/P7032105.zc"), At(3, 21, 5, 0), 0);
    Recording(dir.File("site/P7032106.zc"), At(3, 21, 6, 0), 1);
    Recording(dir.File("site/P7040130.zc"), At(4, 1, 30, 0), 2);
    Recording(dir.File("site/P7041305.zc"), At(4, 13, 5, 0), 3);
    Recording(dir.File("site/east/P7032200.zc"), At(3, 22, 0, 0), 4);
    Recording(dir.File("site/east/P7032201.zc"), At(3, 22, 1, 0), 5);
    RecordingWithExtra(dir.File("site/east/P7032202.zc"), At(3, 22, 2, 0), "GPS 51.5 N 0.1 W\r\nmore data.");

    EXPECT_TRUE(ZCAconverter::Look(src).zc);
    EXPECT_FALSE(ZCAconverter::Look(src).zca);

    ZCAconverter c;
    const std::string zcaFolder = dir.Folder("zca") + "/";
    ASSERT_EQ(c.ConvertZcToZca(src, zcaFolder), ZCAconverter::kDone) << c.GetErrorText();
    EXPECT_TRUE(c.GetSkippedFiles().empty());
    const auto zcas = Files(zcaFolder, ".zca");
    // The recordings of 21:05, 21:06 and 01:30 share one file, 13:05 gets its own, and the three
    // in the subfolder make the third. Each is named after its first recording.
    EXPECT_EQ(zcas.size(), 3u);
    for (const char* name : {"P7032105_zc", "P7041305_zc", "P7032200_zc"})
        for (const char* ext : {".zca", ".zcd", ".zch"}) EXPECT_TRUE(fs::exists(zcaFolder + name + ext)) << name << ext;
    EXPECT_FALSE(ZCAconverter::Look(zcaFolder).zc);
    EXPECT_TRUE(ZCAconverter::Look(zcaFolder).zca);

    const std::string back = dir.Folder("back") + "/";
    ASSERT_EQ(c.ConvertZcaToZc(zcaFolder, back), ZCAconverter::kDone) << c.GetErrorText();
    EXPECT_EQ(c.GetWrittenFiles().size(), 7u);
    // The way back writes into one folder without subfolders, so the source names are flattened
    // first. The seven names differ, so none is lost.
    EXPECT_EQ(Files(back), Flat(Files(src)));
}

TEST(ZCAconverter, RerunWritesFreshCompanionsAndEqualNamesStayApart) {
    qwtest::ScratchDir dir("conv");
    const std::string src = dir.Folder("site") + "/";
    Recording(dir.File("site/a/P7032105.zc"), At(3, 21, 5, 0), 0);
    Recording(dir.File("site/a/P7032107.zc"), At(3, 21, 7, 0), 1);
    // Same name and start time as the first recording in folder a, but another seed, so the two
    // can be told apart by their bytes.
    Recording(dir.File("site/b/P7032105.zc"), At(3, 21, 5, 0), 2);
    const std::string out = dir.Folder("zca") + "/";
    ZCAconverter c;
    ASSERT_EQ(c.ConvertZcToZca(src, out), ZCAconverter::kDone) << c.GetErrorText();
    const auto first = Files(out);
    ASSERT_EQ(c.ConvertZcToZca(src, out), ZCAconverter::kDone) << c.GetErrorText();
    EXPECT_EQ(Files(out), first);  // nothing appended to the earlier companions
    EXPECT_EQ(first.size(), 6u);
    ZCHfile store;
    ASSERT_TRUE(store.Open(out + "P7032105_zc.zch"));
    // One record for each of folder a's two recordings; a store continued by the second run would
    // hold more.
    EXPECT_EQ(store.GetRecordCount(), 2);
    store.Close();
    ASSERT_TRUE(fs::exists(out + "P7032105_zc_2.zca"));

    // Each gives back the files of its own folder.
    const std::string second = dir.Folder("zca2") + "/";
    // The converter takes a whole folder, and both sets hold a P7032105.zc. Moving the second set,
    // companions included, lets each be unpacked into its own folder.
    for (const char* ext : {".zca", ".zcd", ".zch"})
        fs::rename(out + "P7032105_zc_2" + ext, second + "P7032105_zc_2" + ext);
    ASSERT_EQ(c.ConvertZcaToZc(out, dir.Folder("back/a")), ZCAconverter::kDone);
    ASSERT_EQ(c.ConvertZcaToZc(second, dir.Folder("back/b")), ZCAconverter::kDone);
    EXPECT_EQ(Files(dir.path() + "back"), Files(src));
}

TEST(ZCAconverter, AFileStartingBeforeThePreviousOneEndsStartsANewZcaFile) {
    qwtest::ScratchDir dir("conv");
    const std::string src = dir.Folder("site") + "/";
    // Name order is not time order here: the second file by name starts
    // before the first one by name.
    Recording(dir.File("site/A.zc"), At(3, 21, 5, 0), 0);
    // This starts at 21:04:59, one second before A.zc, so it cannot follow A.zc in the same ZCA
    // file.
    Recording(dir.File("site/B.zc"), At(3, 21, 4, 59), 1);
    const std::string out = dir.Folder("zca") + "/";
    ZCAconverter c;
    ASSERT_EQ(c.ConvertZcToZca(src, out), ZCAconverter::kDone);
    EXPECT_EQ(Files(out, ".zca").size(), 2u);
    ASSERT_EQ(c.ConvertZcaToZc(out, dir.Folder("back")), ZCAconverter::kDone);
    EXPECT_EQ(Files(dir.path() + "back"), Files(src));
}

TEST(ZCAconverter, ZcaWithoutStoreIsCutIntoCallsAndManyChannelsAreSkipped) {
    qwtest::ScratchDir dir("conv");
    const std::string src = dir.Folder("zca") + "/";
    std::vector<Rec> calls;
    // Each call has 60 dots 60 us apart, the first running from 100 to 3640 us. The next begins at
    // 2'000'100 us, leaving almost two seconds of silence to cut at.
    for (int call = 0; call < 3; ++call)
        for (int k = 0; k < 60; ++k) calls.push_back({int64_t(call) * 2'000'000 + 100 + k * 60, {1}});
    WriteZca(src + "night.zca", 1, At(3, 22, 0, 0), calls);
    WriteZca(src + "array.zca", 2, At(3, 22, 0, 0), {{100, {1, 2}}});
    ZCAconverter c;
    ASSERT_EQ(c.ConvertZcaToZc(src, dir.Folder("out")), ZCAconverter::kDone) << c.GetErrorText();
    EXPECT_FALSE(c.GetWrittenFiles().empty());
    // A file with two channels is listed as skipped, and the run still ends with kDone.
    ASSERT_EQ(c.GetSkippedFiles().size(), 1u);
    EXPECT_EQ(fs::path(c.GetSkippedFiles()[0]).filename(), "array.zca");
}

TEST(ZCAconverter, StopDropsTheNightBeingWritten) {
    qwtest::ScratchDir dir("conv");
    const std::string src = dir.Folder("site") + "/";
    for (int i = 0; i < 4; ++i)
        Recording(dir.File("site/P70321" + std::to_string(10 + i) + ".zc"), At(3, 21, 10 + i, 0), i);
    const std::string out = dir.Folder("zca") + "/";
    std::atomic<bool> stop{false};
    ZCAconverter c;
    c.SetStopFlag(&stop);
    // The flag is set anew at each progress call and stays false until done reaches 2, so the stop
    // falls after work has begun but before all four recordings are through.
    c.SetProgress([&](double done, double) { stop = done >= 2; });
    EXPECT_EQ(c.ConvertZcToZca(src, out), ZCAconverter::kStopped);
    EXPECT_TRUE(Files(out).empty());  // no half night, no temporary file
}

TEST(ZCAconverter, UnreadableOutputEndsWithTheFileErrorMessage) {
    qwtest::ScratchDir dir("conv");
    const std::string src = dir.Folder("site") + "/";
    Recording(dir.File("site/P7032105.zc"), At(3, 21, 5, 0), 0);
    dir.Folder("zca/P7032105_zc.zca");  // a folder where the file should go
    ZCAconverter c;
    EXPECT_EQ(c.ConvertZcToZca(src, dir.path() + "zca"), ZCAconverter::kFailed);
    EXPECT_EQ(c.GetErrorText(), "File error - operation failed");
    // The companions must not stay behind when the ZCA file itself cannot be put in place.
    EXPECT_FALSE(fs::exists(dir.path() + "zca/P7032105_zc.zch"));
}

TEST(ZCAconverter, StoreOutOfRecordOrderStillGivesEachFileWithItsClearedDots) {
    qwtest::ScratchDir dir("conv");
    const std::string src = dir.Folder("site") + "/";
    Recording(dir.File("site/P7032105.zc"), At(3, 21, 5, 0), 0);
    Recording(dir.File("site/P7032106.zc"), At(3, 21, 6, 0), 1);
    const std::string out = dir.Folder("zca") + "/";
    ZCAconverter c;
    ASSERT_EQ(c.ConvertZcToZca(src, out), ZCAconverter::kDone);
    // The store rewritten with its records in reverse order.
    const std::string storePath = out + "P7032105_zc.zch";
    // Each span is kept with its record, so that reversing the order below does not tie a record
    // to another recording's dots.
    std::vector<std::pair<ZCHspan, std::unique_ptr<ZCHrecord>>> records;
    {
        ZCHfile store;
        ASSERT_TRUE(store.Open(storePath));
        for (bool more = store.ReadFirstRecord(); more; more = store.ReadNextRecord()) {
            auto r = std::make_unique<ZCHrecord>();
            ZCHspan span;
            ASSERT_TRUE(store.GetRecord(*r) && store.GetSpan(span));
            records.emplace_back(span, std::move(r));
        }
    }
    ASSERT_EQ(records.size(), 2u);
    // With the old store gone, Open starts a new one, which then holds just the two records
    // written below.
    fs::remove(storePath);
    {
        ZCHfile store;
        ASSERT_TRUE(store.Open(storePath));
        ASSERT_TRUE(store.WriteRecord(records[1].first, *records[1].second, false));
        ASSERT_TRUE(store.WriteRecord(records[0].first, *records[0].second, true));
    }
    ASSERT_EQ(c.ConvertZcaToZc(out, dir.Folder("back")), ZCAconverter::kDone);
    EXPECT_EQ(Files(dir.path() + "back"), Files(src));
}
