#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "core/TempFiles.h"
#include "formats/ZCAfile.h"
#include "formats/vyrFile.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/formats/NoReplaceLacking.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;
namespace fs = std::filesystem;

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;
// Module time 1 h: 2000-01-01 13:00:00.
const VRT64 kT(2000, 1, 1, 13, 0, 0, 0);

struct TestAsker : DownloadAsker {
    std::vector<std::string> questions, warnings;
    int answer = kYes;
    std::function<void(const std::string&)> onMessage;
    int Ask(const std::string& text, Buttons) override {
        questions.push_back(text);
        return answer;
    }
    void Warn(const std::string& text) override { warnings.push_back(text); }
    void Message(const std::string& text) override {
        if (onMessage) onMessage(text);
    }
};

CardSector Sec(std::uint32_t number, std::int64_t clockUs) {
    return CardSector::Data(number, 0xFF, false).At(6).Record(0xF6, clockUs);
}

// Interval codes of the shortest form.
CardSector& Gap(CardSector& s, std::int64_t us) {
    const int bytes = us < (1 << 12) ? 2 : us < (1 << 19) ? 3 : us < (1 << 26) ? 4 : 5;
    return s.Interval(static_cast<std::uint32_t>(us), bytes);
}

// A call: 20 intervals of 150 us (one code, then 19 changes of +0).
constexpr std::int64_t kCall = 20 * 150;
CardSector& Call(CardSector& s) {
    s.Interval(150, 2);
    for (int i = 0; i < 19; ++i) s.Put({0x00});
    return s;
}

CardSector& TimePair(CardSector& s, std::int64_t a, std::int64_t o) { return s.Put({0xF7}).Stamp(a, false).Stamp(o); }

struct Download {
    qwtest::ScratchDir dir{"recorder"};
    PontrixDlgValues v;
    TestAsker ask;
    std::atomic<int> stop{0};
    std::string card, out;
    DownloadRecorder recorder;

    explicit Download(const std::vector<CardSector>& sectors) {
        card = dir.File("card/CARD.DAT");
        qwtest::WriteCardImage(card, sectors);
        out = dir.Folder("out") + "/";
        v.filePath = card;
        v.batCallPath = out;
        v.timeZone = "0";
        v.makeVireta = 1;
        v.makeZCA = 1;
        v.doSaveDataFile = 0;
    }
    std::string Run() {
        CardDownload d(v, ask, &recorder);
        const std::string r = d.Run(stop);
        status = qwtest::ReadFile(d.StatusPath());
        return r;
    }
    std::vector<std::string> Files(const std::string& ext) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out))
            if (e.path().extension() == ext) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string status;
};

struct ZcFile {
    vyrFile f;
    bool ok = false;
    ZcFile(const std::string& folder, const std::string& name) { ok = f.LoadFile(folder, name) == 0; }
    std::int64_t Span() const { return f.GetTime(f.GetPointCount() - 1); }
};

struct ZcaRecords {
    VRT64 start;
    std::string channel;
    int ratio = 0;  // the channel's division ratio
    std::vector<std::int64_t> deltas;
    std::int64_t Sum() const { return std::accumulate(deltas.begin(), deltas.end(), std::int64_t{0}); }
};

ZcaRecords ReadZca(const std::string& path) {
    ZcaRecords r;
    ZCAfile z;
    z.SetFileName(path);
    EXPECT_EQ(z.Open(), 1) << path;
    r.start = z.GetStartTime();
    r.channel = z.GetChannel(1).Name;
    r.ratio = z.GetDivisionRatio(1);
    for (std::int64_t d; (d = z.ReadRecord()) > 0;) r.deltas.push_back(d);
    z.Close();
    return r;
}

// The module's division ratio record: what follows is recorded at `ratio`.
CardSector& Ratio(CardSector& s, int ratio) { return s.Put({0xFA, 0x01, ratio, 0xFF}); }

// A night: restart, ID, two calls, an idle gap, two more calls, data end.
// With ratios, the ratio record `first` follows the ID, and after the gap
// a record of a ratio no recording can hold and the record `second`.
std::vector<CardSector> Night(int first = 0, int second = 0) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    CardSector s = Sec(1, kHour);
    s.Version("V30000").Record(0xF1, kHour).Id(0x0102030405060708ULL, "BAT01XYZ");
    if (first) Ratio(s, first);
    Gap(Call(s), 50'000);
    Gap(Call(s), 50'000);
    Gap(s, 6 * kSecond);
    if (second) Ratio(Ratio(s, 65), second);
    Gap(Call(s), 50'000);
    Gap(Call(s), 50'000);
    s.Record(0xF2, kHour + 7 * kSecond);
    v.push_back(s);
    v.resize(v.size() + 1);
    return v;
}

TEST(DownloadRecorder, SyntheticCardGivesTheExpectedZcAndRawZcaFiles) {
    Download d(Night());
    d.v.zcaType = 0;  // Raw
    ASSERT_EQ(d.Run(), "Finished");
    EXPECT_TRUE(d.ask.warnings.empty());

    // Two ZC files: the idle gap cuts the calls in two.
    const auto zc = d.Files(".zc");
    ASSERT_EQ(zc.size(), 2u) << d.status;
    const std::int64_t first = 2 * (kCall + 50'000);
    const VRT64 starts[] = {kT, kT + first + 6 * kSecond};
    for (int i = 0; i < 2; ++i) {
        ZcFile f(d.out, zc[static_cast<std::size_t>(i)]);
        ASSERT_TRUE(f.ok) << zc[static_cast<std::size_t>(i)];
        // The engine starts a file at a call's first points.
        EXPECT_GE(f.f.GetStartTime(), starts[i]) << i;
        EXPECT_LE(f.f.GetStartTime(), starts[i] + kCall) << i;
        EXPECT_EQ(f.f.GetTape(), "BAT01XYZ");
        EXPECT_EQ(f.f.GetSpec(), "0102030405060708");
        EXPECT_EQ(f.f.GetNote(), "V30000" + std::string(67, ' '));
        EXPECT_EQ(f.f.GetNote1(), std::string(80, ' '));  // no clock note
    }

    // One ZCA file of the night under its final name; every interval as it came.
    EXPECT_EQ(d.Files(".zca"), (std::vector<std::string>{"BAT01XYZ 20000101 1300 00.zca"}));
    const ZcaRecords z = ReadZca(d.out + "BAT01XYZ 20000101 1300 00.zca");
    EXPECT_EQ(z.start, kT);
    EXPECT_EQ(z.channel, "BAT01XYZ" + std::string(24, ' '));
    ASSERT_EQ(z.deltas.size(), 4u * 21 + 1);
    EXPECT_EQ(z.Sum(), 2 * first + 6 * kSecond);
    EXPECT_NE(d.status.find("ZCA (Raw) File Created = " + d.out + "BAT01XYZ 20000101 1300 00.zca"), std::string::npos)
        << d.status;
}

// Each ZC file and ZCA file carries the ratio its calls were recorded at:
// the record after the restart sets the night's, and a change in the night
// ends the recordings and the ZCA file there and goes on in new ones from
// the same time, with the same texts. The dialog's ratio stays.
TEST(DownloadRecorder, EachRecordingCarriesTheRatioOfItsCalls) {
    const std::int64_t first = 2 * (kCall + 50'000) + 6 * kSecond;
    for (const int zcaType : {0, 1}) {  // Raw, and through the queue
        SCOPED_TRACE(zcaType);
        Download d(Night(16, 4));
        d.v.zcaType = zcaType;
        ASSERT_EQ(d.Run(), "Finished");
        EXPECT_TRUE(d.ask.warnings.empty());
        EXPECT_EQ(d.v.autoDivRat, 8);
        EXPECT_NE(d.status.find("  Divratio set to 16\n  Divratio 65 ignored, still 16\n  Divratio set to 4\n"),
                  std::string::npos)
            << d.status;

        const auto zc = d.Files(".zc");
        ASSERT_EQ(zc.size(), 2u) << d.status;
        const int ratios[] = {16, 4};
        for (int i = 0; i < 2; ++i) {
            ZcFile f(d.out, zc[static_cast<std::size_t>(i)]);
            ASSERT_TRUE(f.ok) << zc[static_cast<std::size_t>(i)];
            EXPECT_EQ(f.f.GetDivRatio(), ratios[i]);
            EXPECT_EQ(f.f.GetTape(), "BAT01XYZ");
            EXPECT_EQ(f.f.GetSpec(), "0102030405060708");
            EXPECT_EQ(f.f.GetNote(), "V30000" + std::string(67, ' '));
        }
        ZcFile later(d.out, zc[1]);
        EXPECT_GE(later.f.GetStartTime(), kT + first);
        EXPECT_LE(later.f.GetStartTime(), kT + first + kCall);

        // The night's ZCA file ends at the change; the next starts there.
        EXPECT_EQ(d.Files(".zca"),
                  (std::vector<std::string>{"BAT01XYZ 20000101 1300 00.zca", "BAT01XYZ 20000101 1300 06.zca"}));
        const ZcaRecords za = ReadZca(d.out + "BAT01XYZ 20000101 1300 00.zca");
        const ZcaRecords zb = ReadZca(d.out + "BAT01XYZ 20000101 1300 06.zca");
        EXPECT_EQ(za.ratio, 16);
        EXPECT_EQ(zb.ratio, 4);
        EXPECT_EQ(za.Sum(), first);
        EXPECT_EQ(zb.start, kT + first);
        EXPECT_EQ(zb.channel, "BAT01XYZ" + std::string(24, ' '));
        EXPECT_EQ(zb.Sum(), 2 * (kCall + 50'000));
    }

    // A record between a data end and a restart of the same night: the
    // recordings after the restart take it, the ZCA file of the night's
    // first part is complete and the next starts at the restart.
    std::vector<CardSector> v{CardSector::Signature(0)};
    CardSector s = Sec(1, kHour);
    s.Version("V30000").Record(0xF1, kHour).Id(0x0102030405060708ULL, "BAT01XYZ");
    Gap(Call(s), 50'000);
    Gap(Call(s), 50'000);
    Ratio(s.Record(0xF2, kHour + kSecond), 4).Record(0xF1, kHour + 10 * kSecond);
    Gap(Call(s), 50'000);
    Gap(Call(s), 50'000);
    s.Record(0xF2, kHour + 11 * kSecond);
    v.push_back(s);
    v.resize(v.size() + 1);
    Download d(v);
    d.v.zcaType = 0;
    ASSERT_EQ(d.Run(), "Finished");
    const auto zc = d.Files(".zc");
    ASSERT_EQ(zc.size(), 2u) << d.status;
    EXPECT_EQ(ZcFile(d.out, zc[0]).f.GetDivRatio(), 8);
    EXPECT_EQ(ZcFile(d.out, zc[1]).f.GetDivRatio(), 4);
    ASSERT_EQ(d.Files(".zca"),
              (std::vector<std::string>{"BAT01XYZ 20000101 1300 00.zca", "BAT01XYZ 20000101 1300 10.zca"}));
    EXPECT_EQ(ReadZca(d.out + "BAT01XYZ 20000101 1300 00.zca").ratio, 8);
    const ZcaRecords later = ReadZca(d.out + "BAT01XYZ 20000101 1300 10.zca");
    EXPECT_EQ(later.ratio, 4);
    EXPECT_EQ(later.start, kT + 10 * kSecond);
    EXPECT_EQ(later.Sum(), 2 * (kCall + 50'000));
}

// Two calls, then a gap up to 200 s of data from the restart, a
// resynchronisation with the clock `clockSpan` after the restart, two
// calls (the first interval after the record ends the 200 s), data end.
std::vector<CardSector> Resynched(std::int64_t clockSpan) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    CardSector s = Sec(1, kHour);
    s.Record(0xF1, kHour);
    Gap(Call(s), 50'000);
    Gap(Call(s), 50'000);
    Gap(s, 200 * kSecond - 2 * (kCall + 50'000) - 150);
    TimePair(s, kHour + clockSpan, kHour + clockSpan);
    Gap(Call(s), 50'000);
    Gap(Call(s), 50'000);
    Gap(s, 6 * kSecond);
    s.Record(0xF2, kHour + 300 * kSecond);
    v.push_back(s);
    v.resize(v.size() + 1);
    return v;
}

TEST(DownloadRecorder, ClockAheadOfTheDataEndsTheFileAndStartsTheNextLater) {
    Download d(Resynched(202 * kSecond));  // ratio 1.01
    d.v.zcaType = 1;                       // 5m synch
    ASSERT_EQ(d.Run(), "Finished");
    const auto zc = d.Files(".zc");
    ASSERT_EQ(zc.size(), 2u) << d.status;
    ZcFile a(d.out, zc[0]), b(d.out, zc[1]);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.f.GetStartTime(), kT);
    // The calls after the record start 2 s later than the data say.
    EXPECT_GE(b.f.GetStartTime(), kT + 202 * kSecond - 150);
    EXPECT_LE(b.f.GetStartTime(), kT + 202 * kSecond + kCall);
    const std::string note = "Interval loss up to   2.000000 s";
    EXPECT_EQ(a.f.GetNote1(), note + std::string(80 - note.size(), ' '));
    EXPECT_NE(d.status.find("Resynch  I,O @     -2.000,    +0.000"), std::string::npos) << d.status;

    // The ZCA file got the same intervals, the 2 s included.
    const auto zca = d.Files(".zca");
    ASSERT_EQ(zca.size(), 1u);
    EXPECT_EQ(zca[0], "ZCAunknown 20000101 1300 00.zca");
    EXPECT_EQ(ReadZca(d.out + zca[0]).Sum(), 202 * kSecond + 2 * (kCall + 50'000) - 150 + 6 * kSecond);
}

TEST(DownloadRecorder, ClockWithinTheWindowScalesTheDataExactly) {
    Download d(Resynched(200'400'000));  // ratio 1.002
    d.v.zcaType = 1;
    ASSERT_EQ(d.Run(), "Finished");
    const ZcaRecords z = ReadZca(d.out + d.Files(".zca").at(0));
    // Up to the first interval after the record the data cover exactly the
    // clock's span; later intervals keep the scale.
    // (two calls with their gaps, the long gap, the first interval after it).
    ASSERT_GT(z.deltas.size(), 44u);
    EXPECT_EQ(std::accumulate(z.deltas.begin(), z.deltas.begin() + 44, std::int64_t{0}), 200'400'000);
    EXPECT_EQ(z.Sum(),
              static_cast<std::int64_t>(1.002 * (200 * kSecond + 2 * (kCall + 50'000) - 150 + 6 * kSecond) + 0.5));
    const auto zc = d.Files(".zc");
    ASSERT_EQ(zc.size(), 2u);
    ZcFile b(d.out, zc[1]);
    EXPECT_GE(b.f.GetStartTime(), kT + 200'400'000 - 150);
    EXPECT_LE(b.f.GetStartTime(), kT + 200'400'000 + kCall);
    EXPECT_EQ(b.f.GetNote1(), std::string(80, ' '));
}

// Whichever way the file system gives names: its no-replace rename, hard
// links (NFS, CIFS, FUSE), or neither (vfat, exFAT).
TEST(DownloadRecorder, ZcaNamesNeverReplaceAnotherRecording) {
    for (const auto& [noFlag, noHardLinks] : {std::pair{false, false}, {true, false}, {true, true}}) {
        SCOPED_TRACE(std::to_string(noFlag) + std::to_string(noHardLinks));
        NoReplaceLacking lacking(noFlag, noHardLinks);
        Download d(Night());
        d.v.zcaType = 0;
        qwtest::WriteFile(d.out + "BAT01XYZ 20000101 1300 00.zca", "someone else's");
        ASSERT_EQ(d.Run(), "Finished");
        EXPECT_EQ(qwtest::ReadFile(d.out + "BAT01XYZ 20000101 1300 00.zca"), "someone else's");
        EXPECT_EQ(ReadZca(d.out + "BAT01XYZ 20000101 1300 00_0001.zca").start, kT);
        EXPECT_FALSE(qwtest::Exists(d.out + "ZCA.zca"));
    }
}

// On a file system with neither the no-replace rename nor hard links
// (vfat, exFAT, CIFS), every output of a download still gets its final name:
// the card copy, the status file, the ZC files and the ZCA file.
TEST(DownloadRecorder, OutputsGetTheirFinalNamesWithoutNoReplaceRenameOrHardLinks) {
    NoReplaceLacking lacking(true, true);
    Download d(Night());
    d.v.zcaType = 0;  // Raw
    d.v.doSaveDataFile = 1;
    ASSERT_EQ(d.Run(), "Finished");
    EXPECT_TRUE(d.ask.warnings.empty());
    EXPECT_TRUE(d.ask.questions.empty());
    const std::string base = "BAT01XYZ  000101-1300 000101-1300";
    EXPECT_EQ(qwtest::FilesIn(d.out),
              (std::vector<std::string>{"A1011300_00.zc", "A1011300_06.zc", base + " status.txt", base + ".dat",
                                        "BAT01XYZ 20000101 1300 00.zca"}));
    EXPECT_EQ(qwtest::ReadFile(d.out + base + ".dat"), qwtest::ReadFile(d.card).substr(0, 2 * 512));
    EXPECT_NE(d.status.find("ZCA (Raw) File Created = " + d.out + "BAT01XYZ 20000101 1300 00.zca"), std::string::npos);
    EXPECT_EQ(ZcFile(d.out, "A1011300_06.zc").f.GetTape(), "BAT01XYZ");
}

// A second burst of the same second has the same name: it is asked about
// too, though the first waits to be named, and replaces it after Yes.
TEST(DownloadRecorder, WaveDataBecomeAWavFileAskingBeforeOverwriting) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    CardSector s = Sec(1, kHour);
    s.Record(0xF1, kHour);
    Gap(Call(s), 50'000);
    s.Record(0xFC, kHour + kSecond);
    s.Put({0x80, 0x81, 0x7F, 0xC0, 0x00});  // samples 0, 1, -1, 64; then the end of wave mode
    s.Record(0xFD, kHour + kSecond + 200'000);
    Gap(Call(s), 50'000);
    s.Record(0xFC, kHour + kSecond + 500'000);
    s.Put({0x90, 0x91, 0x00});  // samples 16, 17
    s.Record(0xFD, kHour + 2 * kSecond);
    Gap(Call(s), 50'000);
    s.Record(0xF2, kHour + 3 * kSecond);
    v.push_back(s);
    v.resize(v.size() + 1);

    const std::string first("\x00\x00\x00\x01\x00\xFF\x00\x40", 8), second("\x00\x10\x00\x11", 4);
    struct Case {
        bool old;  // a file of the name is there before the download
        int answer;
        std::size_t questions;
        std::string data;  // what the file holds after the header; "old" for the old file
    };
    const Case cases[] = {
        {true, DownloadAsker::kNo, 2, "old"},
        {true, DownloadAsker::kYes, 2, second},
        {false, DownloadAsker::kNo, 1, first},
        {false, DownloadAsker::kYes, 1, second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "old file " << c.old << ", answer " << c.answer);
        Download d(v);
        d.v.makeZCA = 0;
        d.ask.answer = c.answer;
        const std::string wav = d.out + "20000101 1300 01.wav";
        if (c.old) qwtest::WriteFile(wav, "old");
        ASSERT_EQ(d.Run(), "Finished");
        EXPECT_EQ(d.ask.questions, std::vector<std::string>(c.questions, "File Already Exists\nOverwrite?"));
        EXPECT_EQ(d.Files(".wav"), std::vector<std::string>{"20000101 1300 01.wav"});
        const std::string bytes = qwtest::ReadFile(wav);
        EXPECT_EQ(c.data == "old" ? bytes : bytes.substr(std::min<std::size_t>(44, bytes.size())), c.data);
        EXPECT_NE(d.status.find("Restart after wave data"), std::string::npos);
    }
}

// One synchronisation train: ~100 us, forty ~50 us, ~1 ms.
CardSector& Train(CardSector& s) {
    s.Interval(100, 2).Put({0x4E});  // 100, then 50 as a change of -50
    for (int i = 0; i < 39; ++i) s.Put({0x00});
    return s.Interval(1000, 2);
}

// A train and intervals up to a minute from its start.
CardSector& TrainMinute(CardSector& s) {
    Train(s);
    for (int i = 0; i < 59; ++i) s.Interval(1'000'000, 4);
    return s.Interval(1'000'000 - (100 + 40 * 50 + 1000), 4);
}

TEST(DownloadRecorder, FortyTrainMinutesGoIntoTheZcaFileOnWholeMinutes) {
    const std::int64_t t = kHour + 40 * kSecond + 200'000;  // 13:00:40.2
    std::vector<CardSector> v{CardSector::Signature(0)};
    CardSector s1 = Sec(1, t);
    s1.Record(0xF1, t);
    v.push_back(TrainMinute(s1));
    CardSector s2 = Sec(2, t + 60 * kSecond);
    v.push_back(TrainMinute(s2));
    CardSector s3 = Sec(3, t + 120 * kSecond);
    Train(s3).Record(0xF2, t + 121 * kSecond);
    v.push_back(s3);
    v.resize(v.size() + 1);

    Download d(v);
    d.v.makeVireta = 0;
    d.v.zcaType = 2;  // 40T10k
    ASSERT_EQ(d.Run(), "Finished");
    EXPECT_TRUE(d.ask.warnings.empty());
    // The first pulse lay 20 s before a whole minute: the minutes start at
    // 13:01:00 and 13:02:00, one time record for both.
    EXPECT_EQ(d.Files(".zca"), (std::vector<std::string>{"ZCAunknown 20000101 1301 00.zca"})) << d.status;
    const ZcaRecords z = ReadZca(d.out + "ZCAunknown 20000101 1301 00.zca");
    EXPECT_EQ(z.start, VRT64(2000, 1, 1, 13, 1, 0, 0));
    EXPECT_EQ(z.Sum(), 120 * kSecond);
    EXPECT_EQ(z.deltas.size(), 2u * (42 + 60));
    EXPECT_EQ(d.recorder.Synch().OffsetUs(), 20 * kSecond);
    EXPECT_NE(d.status.find("40T10K synch pulse found"), std::string::npos);
}

// Stretches of calls 50 ms apart, 16 to a sector, `calls[i]` in stretch
// i; each stretch ends in an idle gap of 6 s, so each is a ZC file of its
// own. With `samples`, wave data of that many samples follow, in a sector
// of their own.
std::vector<CardSector> Stretches(const std::vector<int>& calls, int samples = 0) {
    std::vector<CardSector> v{CardSector::Signature(0)};
    std::int64_t clock = kHour;
    CardSector s = Sec(1, clock);
    s.Version("V30000").Record(0xF1, kHour).Id(0x0102030405060708ULL, "BAT01XYZ");
    int inSector = 0;
    const auto next = [&] {
        v.push_back(s);
        s = Sec(static_cast<std::uint32_t>(v.size()), clock);
        inSector = 0;
    };
    for (const int count : calls) {
        for (int c = 0; c < count; ++c) {
            if (++inSector > 16) next();
            Gap(Call(s), 50'000);
            clock += kCall + 50'000;
        }
        Gap(s, 6 * kSecond);
        clock += 6 * kSecond;
    }
    if (samples) {
        next();
        s.Record(0xFC, clock);
        for (int i = 0; i < samples; ++i) s.Put({0x80 | (i & 0x3F)});
        s.Put({0x00}).Record(0xFD, clock + kSecond);
        clock += kSecond;
        Gap(Call(s), 50'000);
    }
    s.Record(0xF2, clock + kSecond);
    v.push_back(s);
    v.resize(v.size() + 1);
    return v;
}

// Fault: a recording that could not be written (a full disk) was noted in
// the status file at most, and the run said "Finished"; the calls after a
// ZC file that failed were not recorded at all until the next restart. Each
// kind of recording lost is now named with its reason, what fits is still
// written, and the run is not "Finished". A file-size limit stands in for
// the full disk; what is smaller (the card copy and the status file where
// they are made, the smaller recordings) is written. A WAV file goes to the
// disk with others, after the download wrote it: one lost there, when the
// disk fails under it, is named too.
TEST(DownloadRecorder, RecordingsThatCannotBeWrittenAreNamedAndTheRestWritten) {
    struct Case {
        const char* what;
        std::vector<CardSector> card;
        std::function<void(Download&)> set;
        rlim_t limit;
        std::string notWritten;              // "name: why"
        std::vector<std::string> zcWritten;  // the ZC files on disk
        // The errno of a failed flush of a file, by its name, where the
        // disk fails under the files going to it together.
        std::function<int(const std::string&)> flushFault = {};
    };
    const auto zcOnlyNoStatus = [](Download& d) {
        d.v.makeZCA = 0;
        d.v.makeStatus = 0;
    };
    const Case cases[] = {
        // The Raw ZCA file holds two bytes an interval, the card one.
        {"ZCA file",
         Stretches({72, 2}),
         [](Download& d) {
             d.v.zcaType = 0;
             d.v.doSaveDataFile = 1;
         },
         4096,
         "BAT01XYZ 20000101 1300 00.zca: File too large",
         {"A1011300_00.zc", "A1011300_09.zc"}},
        // The ZC files after the one lost are written.
        {"one ZC file",
         Stretches({72, 2}),
         [](Download& d) { d.v.makeZCA = 0; },
         1536,
         "A1011300_00.zc: File too large",
         {"A1011300_09.zc"}},
        {"five ZC files",
         Stretches({18, 18, 2, 18, 18, 18, 2}),
         zcOnlyNoStatus,
         512,
         "ZC files A1011300_00.zc, A1011300_06.zc, A1011300_20.zc and 2 more: File too large",
         {"A1011300_13.zc", "A1011300_40.zc"}},
        {"WAV file",
         Stretches({2}, 400),
         zcOnlyNoStatus,
         512,
         "20000101 1300 06.wav: File too large",
         {"A1011300_00.zc"}},
        {"WAV file at the flush",
         Stretches({2}, 400),
         zcOnlyNoStatus,
         RLIM_INFINITY,
         "20000101 1300 06.wav: Input/output error",
         {"A1011300_00.zc"},
         [](const std::string& path) { return path.ends_with(".wav") ? EIO : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Download d(c.card);
        c.set(d);
        std::string result;
        {
            FileSizeLimit full(c.limit);
            ASSERT_TRUE(full.ok());
            NoReplaceFile::Batch::SetFlushFaultForTesting(c.flushFault);
            result = d.Run();
            NoReplaceFile::Batch::SetFlushFaultForTesting({});
        }
        EXPECT_EQ(result, "Not written: " + c.notWritten) << d.status;
        ASSERT_FALSE(d.ask.warnings.empty());
        EXPECT_EQ(d.ask.warnings.back(), "Not written:\n" + c.notWritten);
        EXPECT_EQ(d.Files(".zc"), c.zcWritten) << d.status;
        EXPECT_TRUE(d.Files(".zca").empty());
        EXPECT_TRUE(d.Files(".wav").empty());
        EXPECT_EQ(d.Files(".dat").size(), d.v.doSaveDataFile ? 1u : 0u);
        if (d.v.makeStatus) {
            EXPECT_NE(d.status.find("Not written:\n  " + c.notWritten + "\n"), std::string::npos) << d.status;
        }
        for (const auto& e : fs::directory_iterator(d.out))
            EXPECT_FALSE(TempFiles::IsTemporaryName(e.path().filename().string())) << e.path();
    }
}

// Where names are given by a claim, a call file that can be neither named
// nor taken back from its claim name is kept under a visible name, and the
// end of the download says where.
TEST(DownloadRecorder, ACallFileThatCannotBeNamedSaysWhereItsDataAreKept) {
    NoReplaceLacking lacking(true, true);
    // Every rename of the first file's claim fails but the one to its kept name.
    NoReplaceFile::SetClaimRenameFaultForTesting([](const std::string& from, const std::string& to) {
        const bool firstsClaim =
            from.find("A1011300_00.zc") != std::string::npos && from.find(".claim-") != std::string::npos;
        return firstsClaim && to.find(".kept") == std::string::npos ? EIO : 0;
    });
    Download d(Stretches({72, 2}));
    d.v.makeZCA = 0;
    const std::string result = d.Run();
    NoReplaceFile::SetClaimRenameFaultForTesting({});
    const std::string notWritten = "A1011300_00.zc (its data kept as A1011300_00.zc.kept): Input/output error";
    EXPECT_EQ(result, "Not written: " + notWritten);
    EXPECT_NE(d.status.find("Not written:\n  " + notWritten + "\n"), std::string::npos) << d.status;
    EXPECT_EQ(d.Files(".zc"), std::vector<std::string>{"A1011300_09.zc"});
    EXPECT_EQ(ZcFile(d.out, "A1011300_00.zc.kept").f.GetTape(), "BAT01XYZ");
    for (const auto& e : fs::directory_iterator(d.out))
        EXPECT_FALSE(TempFiles::IsTemporaryName(e.path().filename().string())) << e.path();
}

// Fault: the ZCA file of a stopped download, left under its working name,
// replaced the one an earlier stopped download had left there.
TEST(DownloadRecorder, StoppedDownloadsZcaFileReplacesNoOtherUnderItsWorkingName) {
    Download d(Stretches({200}));
    d.v.zcaType = 0;
    qwtest::WriteFile(d.out + "ZCA.zca", "an earlier run's");
    d.ask.onMessage = [&d](const std::string& m) {
        if (m.rfind("Pass 2", 0) == 0) d.stop = 1;
    };
    ASSERT_EQ(d.Run(), "Processing halted by user !");
    ASSERT_EQ(d.Files(".zca"), (std::vector<std::string>{"ZCA.zca", "ZCA_0001.zca"}));
    EXPECT_EQ(qwtest::ReadFile(d.out + "ZCA.zca").substr(0, 32), "an earlier run's");
    EXPECT_EQ(ReadZca(d.out + "ZCA_0001.zca").start, kT);
}

}  // namespace

// A card of CRC sectors written as the module writes them: each sector opens
// with its clock record, the time its first interval starts at.
class Packer {
public:
    explicit Packer(std::int64_t start) : t(start) {
        v.push_back(CardSector::Signature(0));
        Open();
        s_.Record(0xF1, t).Version("V31020").Put({0xFA, 0x01, 8, 0xFF}).Id(0x4B4F52564F000042ULL, "SITE0042");
    }
    // An interval as the module codes it: a one-byte change where it fits.
    void Interval(std::int64_t us) {
        const std::int64_t change = us - previous_;
        const bool small = change >= -64 && change <= 63;
        const int bytes = small ? 1 : us < (1 << 12) ? 2 : us < (1 << 19) ? 3 : 4;
        if (s_.pos + bytes > 510) Close();
        if (!small) firstWhole.try_emplace(number_ - 1, t);
        if (small)
            s_.Put({static_cast<int>(change & 0x7F)});
        else
            s_.Interval(static_cast<std::uint32_t>(us), bytes);
        previous_ = us;
        t += us;
    }
    // The rest of the sector stays filler; the next opens at the time reached.
    void Close() {
        s_.SealCrc();
        v.push_back(s_);
        Open();
    }
    std::vector<CardSector> Finish() {
        s_.Record(0xF5, t);
        Close();
        v.resize(v.size() + 1);
        return v;
    }
    std::uint32_t Number() const { return number_; }

    std::int64_t t;
    std::vector<CardSector> v;
    // Where the first longer code of each sector starts.
    std::map<std::uint32_t, std::int64_t> firstWhole;

private:
    void Open() {
        s_ = CardSector::Data(number_++, 0xF1, false).At(6).Record(0xF6, t).At(19);
        // (the CRC-mode setting at 15)
    }
    CardSector s_;
    std::uint32_t number_ = 1;
    std::int64_t previous_ = 0;
};

// Twelve data sectors of passes of calls at 11.6 kHz apart 114,808 us, the
// passes 6 s apart; sector 4 ends with the gap after a call, sector 5 is
// damaged. The recordings after it hold the whole card's points at their
// true time (to within the clock record's resolution, 1.25 ms), so they
// are named by it, with the card's ID and firmware texts, and with every
// point whose interval is known.
TEST(DownloadRecorder, RecordingsAfterADamagedSectorAreTheWholeCardsOwn) {
    const VRT64 epoch(2000, 1, 1, 12, 0, 0, 0);
    const std::int64_t start = (VRT64(2026, 3, 1, 21, 0, 0, 0) - epoch).GetValue();
    Packer p(start);
    std::uint32_t jitter = 7;
    while (p.Number() <= 12) {
        p.Interval(6 * kSecond);
        for (int call = 0; call < 8; ++call) {
            for (int i = 0; i < 200; ++i) {
                jitter = jitter * 1103515245u + 12345u;
                p.Interval(80 + static_cast<std::int64_t>((jitter >> 16) % 13));
            }
            p.Interval(114'808);
            if (p.Number() == 4) p.Close();  // the sector ends with the gap
        }
    }
    std::vector<CardSector> whole = p.Finish();
    std::vector<CardSector> damaged = whole;
    damaged[5].b[300] ^= 0x01;

    Download a(whole), b(damaged);
    a.v.makeZCA = b.v.makeZCA = 0;
    ASSERT_EQ(a.Run(), "Finished");
    ASSERT_EQ(b.Run(), "Finished");
    ASSERT_NE(b.status.find("Bad Checksum, sector# 5"), std::string::npos) << b.status;
    const auto names = b.Files(".zc"), truth = a.Files(".zc");
    std::string listing;
    for (const std::string& n : names) listing += n + " ";
    std::printf("recordings of the damaged card: %s\n", listing.c_str());
    int before = 0, resumed = 0, after = 0;
    std::int64_t resumedShift = 0;
    for (const std::string& name : names) {
        ZcFile f(b.out, name);
        ASSERT_TRUE(f.ok) << name;
        EXPECT_EQ(f.f.GetTape(), "SITE0042") << name;
        EXPECT_EQ(f.f.GetSpec(), "4B4F52564F000042") << name;
        EXPECT_EQ(f.f.GetNote().substr(0, 6), "V31020") << name;
        // The whole card's recording that holds the same points, at the same
        // times to within the clock record's resolution (1.25 ms).
        int from = -1;
        std::int64_t shift = 0;
        const auto whole = std::find_if(truth.begin(), truth.end(), [&](const std::string& n) {
            ZcFile w(a.out, n);
            const VRT64 t0 = f.f.GetStartTime() + f.f.GetTime(0);
            for (from = 0; from + f.f.GetPointCount() <= w.f.GetPointCount(); ++from) {
                shift = (t0 - (w.f.GetStartTime() + w.f.GetTime(from))).GetValue();
                bool same = std::llabs(shift) < 1250;
                for (int i = 1; same && i < f.f.GetPointCount(); ++i)
                    same = f.f.GetTime(i) - f.f.GetTime(0) == w.f.GetTime(from + i) - w.f.GetTime(from);
                if (same) return true;
            }
            return false;
        });
        ASSERT_NE(whole, truth.end()) << name;
        ZcFile w(a.out, *whole);
        for (int i = 0; i < f.f.GetPointCount(); ++i)
            ASSERT_EQ((f.f.GetStartTime() + f.f.GetTime(i)).GetValue(),
                      (w.f.GetStartTime() + w.f.GetTime(from + i) + shift).GetValue())
                << name << " point " << i;
        if (f.f.GetPointCount() < w.f.GetPointCount())
            std::printf("%s: points %d to %d of %s's %d, %lld us from their true time\n", name.c_str(), from,
                        from + f.f.GetPointCount() - 1, whole->c_str(), w.f.GetPointCount(),
                        static_cast<long long>(shift));
        if (from > 0) {
            // The recording after the damage: the whole one's last points,
            // from the end of the first longer code on (the one-byte changes
            // before it build on lost intervals): here the gap before a call.
            EXPECT_EQ((f.f.GetStartTime() + f.f.GetTime(0) - shift).GetValue(),
                      (epoch + p.firstWhole.at(6) + 114'808).GetValue());
            EXPECT_EQ(resumed, 0) << name;
            ++resumed;
            resumedShift = shift;
        } else {
            // Before the damage, at their time; after it, shifted alike.
            EXPECT_EQ(shift, resumed ? resumedShift : 0) << name;
            ++(resumed ? after : before);
        }
    }
    EXPECT_EQ(resumed, 1);
    EXPECT_GE(before, 1);
    EXPECT_GE(after, 2);
}
