// A record of a known kind whose length is fixed, its bytes all there, whose
// only fault is its closing 0xFF does not lose the download's place in the
// data: its line ends the data, and decoding goes on just after it. A
// sector header that begins inside such a record's bytes, at any of them,
// is damage, as one over an interval code is.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cardreader/CardDownload.h"
#include "cardreader/DownloadRecorder.h"
#include "cardreader/FixedRecords.h"
#include "formats/DatIntervalCode.h"
#include "formats/vyrFile.h"
#include "platform/CpuFeatures.h"
#include "tests/cardreader/DamagedCards.h"
#include "tests/support/CardImage.h"
#include "tests/support/ScratchDir.h"

// A namespace of its own: the card tests are built together.
namespace record_ends {

using damaged_sectors::At;
using damaged_sectors::Card;
using damaged_sectors::CheckAgainstTruth;
using damaged_sectors::CheckCallFilesAgainstTruth;
using damaged_sectors::CountLines;
using damaged_sectors::CountLinesEnding;
using damaged_sectors::DamagedCard;
using damaged_sectors::Download;
using damaged_sectors::kHour;
using damaged_sectors::kSecond;
using damaged_sectors::Placing;
using damaged_sectors::Sink;
using qwtest::CardSector;

constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kTick = 1250;  // the module clock's resolution

// A card written sector by sector as the module writes it, with the time
// of every interval it holds: each sector opens with its header and a clock
// record of the time it starts at (in a CRC card the CRC-mode setting after
// it), and holds whatever records are put there, then a gap and a call
// whose intervals add up to whole ticks of the clock, so that every clock
// record and restart carries its time exactly.
class TrueCard {
public:
    explicit TrueCard(bool crc) : crc_(crc) {}

    std::vector<CardSector> sectors;
    std::vector<Sink::Crossing> truth;  // every interval written, at the time it ends
    std::int64_t t = 0;                 // where the next interval starts
    std::int64_t begun = 10 * kHour;    // the first recording's start: 2000-01-01 22:00

    std::uint8_t Type() const { return crc_ ? 0xF1 : 0xFF; }
    // A new sector at the data time, numbered by its place in the card
    // file; the cursor after its opening records.
    CardSector& Open() {
        const auto number = static_cast<std::uint32_t>(sectors.size() + 1);
        sectors.push_back(CardSector::Data(number, Type(), false).At(6).Record(0xF6, t).At(crc_ ? 19 : 15));
        return sectors.back();
    }
    // Recording (re)starts at `at` (whole ticks).
    void Restart(CardSector& s, std::int64_t at) {
        t = at;
        previous_ = 0;
        s.Record(0xF1, at);
    }
    // A gap of `gap` us, then a call of `count` intervals lengthening from
    // `first` us on, the last of them making the whole a number of ticks.
    void GapAndCall(CardSector& s, std::int64_t gap, int count, std::int64_t first) {
        Add(s, gap, true);
        std::int64_t sum = gap;
        for (int k = 0; k + 1 < count; ++k) {
            Add(s, first + 3 * k, k == 0);
            sum += first + 3 * k;
        }
        const std::int64_t last = first + 3 * (count - 1);
        Add(s, last + (kTick - (sum + last) % kTick) % kTick, true);
    }

    // The first sector: a recording starts at `at` (22:00 of the clock's
    // first day), with the firmware version `firmware` after the restart
    // where one is given, and a gap and a call.
    void Begin(std::int64_t at = 10 * kHour, const char* firmware = nullptr) {
        t = begun = at;
        CardSector& s = Open();
        Restart(s, t);
        if (firmware) s.Version(firmware);
        GapAndCall(s, 400 * kTick, 30, 300);
    }
    // Two good sectors, of a gap and a call each, as after every place a
    // test damages.
    void TwoGoodSectors() {
        for (int k = 0; k < 2; ++k) GapAndCall(Open(), 160 * kTick, 20, 280 + 10 * k);
    }
    // The card's last sector, a call and a power-down; returns the time of
    // the clock record before it.
    std::int64_t End() {
        const std::int64_t before = t;
        CardSector& s = Open();
        GapAndCall(s, 100 * kTick, 20, 300);
        s.Record(0xF5, t);
        return before;
    }
    // A gap of `gap` us, then a call of the intervals `us` (each a one-byte
    // change from the one before where it fits), the last lengthened to
    // make the whole a number of ticks. Returns where each interval's code
    // begins.
    std::vector<int> Call(CardSector& s, std::int64_t gap, const std::vector<std::int64_t>& us) {
        std::vector<int> at;
        Add(s, gap, true);
        std::int64_t sum = gap;
        for (std::size_t k = 0; k < us.size(); ++k) {
            at.push_back(s.pos);
            std::int64_t v = us[k];
            if (k + 1 == us.size()) v += (kTick - (sum + v) % kTick) % kTick;
            Add(s, v, k == 0 || k + 1 == us.size());
            sum += v;
        }
        return at;
    }

private:
    // An interval as the module codes it: a one-byte change from the one
    // before where it fits, unless it must be whole; else its value in the
    // fewest bytes.
    void Add(CardSector& s, std::int64_t us, bool whole) {
        const std::int64_t change = us - previous_;
        if (!whole && change >= -64 && change <= 63)
            s.Put({static_cast<int>(change & 0x7F)});
        else
            s.Interval(static_cast<std::uint32_t>(us), us < (1 << 12) ? 2 : us < (1 << 19) ? 3 : 4);
        previous_ = us;
        t += us;
        truth.push_back({At(t).GetValue(), us});
    }

    bool crc_;
    std::int64_t previous_ = 0;
};

// A record of a known kind whose length is fixed (`length` bytes), as the
// module writes it at the cursor at time t, with what must follow it for
// the data to go on (a restart after a record that ends the data).
// `atClock`: the sector's own clock record at 6, written already. `after`:
// the decoder goes on after the whole record when its closing byte is
// missing (a time-stamped record), not one byte after its code byte.
// `restarts`: the record starts a recording itself.
struct Kind {
    const char* name;
    int length;
    std::function<void(TrueCard&, CardSector&)> write;
    bool atClock = false, after = false, restarts = false;
};

std::vector<Kind> Kinds() {
    const auto ending = [](std::uint8_t code) {
        return [code](TrueCard& c, CardSector& s) {
            s.Record(code, c.t);
            c.Restart(s, c.t);
        };
    };
    const auto setting = [](std::initializer_list<int> bytes) {
        const std::vector<int> kept(bytes);
        return [kept](TrueCard&, CardSector& s) {
            for (const int b : kept) s.Put({b});
        };
    };
    const auto pair = [](bool longForm) {
        return [longForm](TrueCard& c, CardSector& s) {
            s.Put({0xF7});
            if (longForm) s.Put({0x81});
            s.Stamp(c.t, false).Stamp(c.t, false).Put({0xFF});
        };
    };
    return {
        {"clock record at 6", 9, [](TrueCard&, CardSector&) {}, true, true},
        {"clock record", 9, [](TrueCard& c, CardSector& s) { s.Record(0xF6, c.t); }, false, true},
        {"restart", 9, [](TrueCard& c, CardSector& s) { c.Restart(s, c.t); }, false, true, true},
        {"data end", 9, ending(0xF2), false, true},
        {"overflow", 9, ending(0xF3), false, true},
        {"card error", 9, ending(0xF4), false, true},
        {"powerdown", 9, ending(0xF5), false, true},
        {"time pair", 16, pair(false)},
        {"time pair of the long form", 17, pair(true)},
        // Values whose bytes read as records from the record's second byte
        // on.
        {"two values", 5, setting({0xFA, 0x00, 0xF6, 0xFE, 0xFF})},
        {"division ratio", 4, setting({0xFA, 0x01, 10, 0xFF})},
        {"text", 17,
         [](TrueCard&, CardSector& s) {
             s.Put({0xFA, 0x02, 0xB0}).Text("C nights 0042").Put({0xFF});
         }},
        {"firmware version", 9, [](TrueCard&, CardSector& s) { s.Version("V31020"); }},
        {"one value", 4, setting({0xFA, 0x04, 0xFD, 0xFF})},
        {"six time bytes", 9,
         [](TrueCard& c, CardSector& s) {
             CardSector stamp;
             stamp.At(0).Stamp(c.t);
             s.Put({0xFA, 0x05, stamp.b[1], stamp.b[2], stamp.b[3], stamp.b[4], stamp.b[5], stamp.b[6], 0xFF});
         },
         false, true},
        {"CRC mode", 4, setting({0xFA, 0x10, 0x01, 0xFF})},
        {"reading time", 10, [](TrueCard& c, CardSector& s) { s.ReadingTime(c.t); }, false, true},
        {"temperature and humidity", 8, [](TrueCard&, CardSector& s) { s.TempHumidity(0, -850, 9300); }},
        {"voltage", 8, [](TrueCard&, CardSector& s) { s.Voltage(0, -12600); }},
        {"ID", 18, [](TrueCard&, CardSector& s) { s.Id(0xF1F6C0A08F000001ULL, "SITE0042"); }},
    };
}

// Where a kind's record begins in its sector: after the opening records.
int RecordAt(const Kind& kind, bool crc) { return kind.atClock ? 6 : crc ? 19 : 15; }

// What a night's call files carry, as its restart's records set them.
struct NightSettings {
    int ratio;
    std::string firmware, id;
};

// The call files the real recorder writes of `card` (name below the output
// folder: bytes), each read back by the real reader; those that start at
// `night` or later carry the night's settings.
std::map<std::string, std::string> NightsCallFiles(const std::string& card, std::int64_t night,
                                                   const NightSettings& settings, const std::string& where) {
    qwtest::ScratchDir out("record-ends-calls");
    PontrixDlgValues v;
    v.filePath = card;
    v.batCallPath = out.Folder("out") + "/";
    v.timeZone = "0";
    v.makeVireta = 1;
    v.makeStatus = 1;
    v.doSaveDataFile = 0;
    damaged_sectors::Asker ask;
    DownloadRecorder recorder;
    std::atomic<int> stop{0};
    {
        CardDownload engine(v, ask, &recorder);
        EXPECT_EQ(engine.Run(stop), "Finished") << where;
    }
    std::map<std::string, std::string> files;
    int ofNight = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path() + "out")) {
        if (e.path().extension() != ".zc") continue;
        const std::string path = e.path().string();
        files[path.substr(out.path().size())] = qwtest::ReadFile(path);
        vyrFile f;
        EXPECT_EQ(f.LoadFile(e.path().parent_path().string() + "/", e.path().filename().string()), 0) << path;
        if (f.GetStartTime().GetValue() < At(night).GetValue()) continue;
        ++ofNight;
        EXPECT_EQ(f.GetDivRatio(), settings.ratio) << where << ": " << path;
        EXPECT_NE(f.GetNote().find(settings.firmware), std::string::npos) << where << ": " << path;
        EXPECT_EQ(f.GetTape(), settings.id) << where << ": " << path;
    }
    EXPECT_GT(ofNight, 0) << where;
    return files;
}

// A night's card whose sector 2 opens with a clock record whose closing
// byte is wrong, and the records after it are whole and genuine
// (the night's restart at 20:55:00, firmware, ID, division ratio 10, a time
// pair), then calls. The clock record's line ends the data, and the records
// after it are read: the night starts at 20:55:00 with its own restart, and
// its call files carry the firmware, the ID and the ratio 10.
TEST(CardRecordEnds, AClockRecordLackingItsEndLosesNoneOfTheNight) {
    constexpr std::int64_t kNight1 = 8 * kHour + 40 * 60 * kSecond;         // 2000-01-01 20:40
    constexpr std::int64_t kNight2 = kDay + 8 * kHour + 55 * 60 * kSecond;  // 2000-01-02 20:55
    TrueCard c(false);
    c.t = kNight1;
    CardSector* s = &c.Open();
    c.Restart(*s, kNight1);
    c.GapAndCall(*s, 500 * kTick, 30, 300);
    s->Record(0xF5, c.t);
    c.t = kNight2;
    s = &c.Open();
    s->b[14] = 0x7F;  // the clock record's closing byte
    c.Restart(*s, kNight2);
    s->Version("V31020").Put({0xFA, 0x01, 10, 0xFF}).Id(0x4B4F52564F000001ULL, "SITE0042");
    s->Put({0xF7}).Stamp(kNight2, false).Stamp(kNight2, false).Put({0xFF});
    c.GapAndCall(*s, 2 * kSecond, 40, 250);
    for (int k = 0; k < 2; ++k) {
        s = &c.Open();
        c.GapAndCall(*s, 160 * kTick, 40, 260 + 20 * k);
    }
    s->Record(0xF2, c.t);

    qwtest::ScratchDir dir("record-ends");
    const std::string card = Card(dir, c.sectors);
    Download r(card);
    EXPECT_EQ(r.result, "Finished");
    EXPECT_TRUE(r.ask.questions.empty());
    // Each pass reports the clock record where the decoder goes on.
    EXPECT_EQ(CountLinesEnding(r.status, "Bad Command, Sector 2 Offset 15"), 2) << r.status;
    EXPECT_EQ(r.Lines("Bad "), 2) << r.status;
    EXPECT_EQ(r.Lines("Restart after damaged sector"), 0) << r.status;
    EXPECT_EQ(CountLinesEnding(r.status, "2000/01/02 20:55:00.000000  Restart"), 1) << r.status;
    EXPECT_EQ(r.Lines("Firmware version V31020"), 1) << r.status;
    EXPECT_EQ(r.Lines("Divratio set to 10"), 1) << r.status;
    EXPECT_EQ(r.Lines("ID "), 1) << r.status;
    // The night's recording starts at its own restart, as a restart, and
    // holds every interval at its true time.
    ASSERT_EQ(r.sink.recordings.size(), 2u) << r.status;
    EXPECT_EQ(r.sink.restarts[1].GetValue(), At(kNight2).GetValue());
    EXPECT_EQ(r.sink.recordings[1].cause, RestartCause::Record);
    std::vector<Sink::Crossing> read = r.sink.recordings[0].crossings;
    read.insert(read.end(), r.sink.recordings[1].crossings.begin(), r.sink.recordings[1].crossings.end());
    ASSERT_EQ(read.size(), c.truth.size());
    for (std::size_t k = 0; k < read.size(); ++k)
        EXPECT_TRUE(read[k].t == c.truth[k].t && read[k].v == c.truth[k].v) << "interval " << k;
    CheckCallFilesAgainstTruth(card, c.truth, 0, "the night's card");
    EXPECT_FALSE(NightsCallFiles(card, kNight2, {10, "V31020", "SITE0042"}, "the night's card").empty());
}

// A card whose second sector holds, after its opening records, the record
// of `kind`, then a restart and a call, and one more sector of a call:
// `whole` as written, `broken` the record's closing 0xFF changed.
struct RecordThenRestart {
    TrueCard c;
    std::vector<CardSector> broken;
    std::int64_t restart = 0;  // the restart's time
    int at = 0;                // the record's offset in its sector

    RecordThenRestart(const Kind& kind, bool crc, std::int64_t begin = 10 * kHour) : c(crc) {
        c.Begin(begin);
        CardSector* s = &c.Open();
        kind.write(c, *s);
        restart = c.t + 8 * kTick;
        c.Restart(*s, restart);
        c.GapAndCall(*s, 200 * kTick, 30, 320);
        s = &c.Open();
        c.GapAndCall(*s, 200 * kTick, 30, 340);
        s->Record(0xF2, c.t);
        broken = c.sectors;
        at = RecordAt(kind, crc);
        broken[1].b[static_cast<std::size_t>(at + kind.length - 1)] = 0x7F;
    }
};

// The broken card of `card` downloaded as the whole one: each pass gives
// the record's line (the offset where the decoder stands after it), the
// data end there, and the download goes on just after the record, with the
// same restarts (less the record's own, where it is a restart) and the
// same intervals at the same times; nothing is damage.
void CheckReadPast(const Kind& kind, const RecordThenRestart& card, const std::string& where) {
    const TrueCard& c = card.c;
    qwtest::ScratchDir dir("record-ends");
    Download whole(Card(dir, c.sectors));
    qwtest::ScratchDir dir2("record-ends");
    const std::string brokenCard = Card(dir2, card.broken);
    Download r(brokenCard);
    const std::string status = where + "\n" + r.status;
    EXPECT_EQ(r.result, "Finished") << where;
    EXPECT_TRUE(r.ask.questions.empty()) << where;
    const int offset = card.at + (kind.after ? kind.length : 1);
    EXPECT_EQ(CountLinesEnding(r.status, "Bad Command, Sector 2 Offset " + std::to_string(offset)), 2) << status;
    EXPECT_EQ(r.Lines("Bad "), 2) << status;
    EXPECT_EQ(r.Lines("Restart after damaged sector"), 0) << status;
    EXPECT_EQ(r.sink.intervals, whole.sink.intervals) << status;
    std::vector<VRT64> restarts = whole.sink.restarts;
    if (kind.restarts) restarts.erase(restarts.begin() + 1);
    EXPECT_EQ(r.sink.restarts, restarts) << status;
    if (r.sink.restarts.empty()) return;
    EXPECT_EQ(r.sink.restarts.back().GetValue(), At(card.restart).GetValue()) << status;
    // The restart's recording: a gap and a call in each of two sectors.
    const std::vector<Sink::Crossing>& last = r.sink.recordings.back().crossings;
    EXPECT_EQ(last.size(), 62u) << status;
    int wrong = 0;
    for (std::size_t k = 0; k < last.size() && k < 62; ++k)
        wrong += last[k].t != c.truth[31 + k].t || last[k].v != c.truth[31 + k].v;
    EXPECT_EQ(wrong, 0) << where;
    // Without recordings, where the data clock takes whole stretches of
    // codes worked out ahead, the status file is the same.
    const Download quiet(brokenCard, false);
    EXPECT_TRUE(quiet.Decoded() == r.Decoded()) << where;
}

// Each record of a known kind whose length is fixed, in the sector after
// the first, lacking only its closing 0xFF, with a restart after it, on
// plain and CRC cards, is read past (CheckReadPast). Most records hold
// bytes that read as records from their second byte on, where the decoder
// stands after most of them.
TEST(CardRecordEnds, ARecordLackingOnlyItsEndIsReadPast) {
    for (const bool crc : {false, true})
        for (const Kind& kind : Kinds())
            CheckReadPast(kind, RecordThenRestart(kind, crc), std::string(kind.name) + (crc ? ", CRC" : ", plain"));
}

// Records lacking only their closing 0xFF whose values the module would
// not write where they stand: read past (CheckReadPast) in a sector whose
// CRC holds, which is as the module wrote it; damage in a sector without a
// CRC, where one changed byte could have made them.
TEST(CardRecordEnds, ARecordLackingItsEndInASectorWhoseCrcHoldsIsReadPastWhateverItsValues) {
    // A season of 2024, where a day and 300 days before the clock record
    // are times a record can hold (on a card of 2000 both are the epoch).
    constexpr std::int64_t kSeason = 8888 * kDay + 10 * kHour;
    const std::vector<Kind> kinds = {
        {"restart a day before the sector's clock record", 9,
         [](TrueCard& c, CardSector& s) { s.Record(0xF1, c.t - kDay); }, false, true, true},
        {"time pair of two times 300 days before the sector's clock record", 16,
         [](TrueCard& c, CardSector& s) {
             s.Put({0xF7}).Stamp(c.t - 300 * kDay, false).Stamp(c.t - 300 * kDay, false).Put({0xFF});
         }},
        {"ID of a control character", 18, [](TrueCard&, CardSector& s) { s.Id(0xF1F6C0A08F000001ULL, "SITE\t042"); }},
    };
    for (const Kind& kind : kinds) {
        for (const bool crc : {false, true}) {
            const std::string where = std::string(kind.name) + (crc ? ", CRC" : ", plain");
            const RecordThenRestart card(kind, crc, kSeason);
            ASSERT_FALSE(FixedRecords::AsWritten(*FixedRecords::Of(card.broken[1].b.data() + card.at, 32),
                                                 card.broken[1].b.data(), card.at))
                << where;
            if (crc) {
                CheckReadPast(kind, card, where);
                continue;
            }
            qwtest::ScratchDir dir("record-ends");
            const Download r(Card(dir, card.broken));
            EXPECT_EQ(r.result, "Finished") << where;
            EXPECT_EQ(CountLines(r.status, "Bad Command, Sector 2 Offset "), 2) << where << "\n" << r.status;
            EXPECT_EQ(r.Lines("Restart after damaged sector"), 1) << where << "\n" << r.status;
        }
    }
}

// A night recorded while the module's clock stood near its epoch (from
// 2000-01-02 05:00) ends in a sector whose last records are a time pair
// tying that clock to the true time, the night's restart at the true time
// (2024-05-02 20:30:00), its firmware, division ratio 16 and ID, and a
// call; the recording goes on in two sectors of 2024. One of the pair's
// times is the module's clock, as the sector's clock record is, and the
// other the true time a minute before the restart, 24 years later: the
// first far off (of 2000) or the second. With the pair lacking only its
// 0xFF, on plain and CRC cards, the pair is the module's: its line ends
// the data, the records after it are read, and the call files are those
// of the card with the pair whole, the night's with its ratio, firmware
// and ID, every one at its true time.
TEST(CardRecordEnds, ATimePairWithOneTimeFarOffLackingItsEndKeepsTheNightAfterIt) {
    constexpr std::int64_t kModuleNight = 17 * kHour;                                 // 2000-01-02 05:00
    constexpr std::int64_t kTrueNight = 8888 * kDay + 8 * kHour + 30 * 60 * kSecond;  // 2024-05-02 20:30
    for (const bool crc : {false, true}) {
        for (const bool firstFarOff : {true, false}) {
            const std::string where =
                std::string(firstFarOff ? "first time" : "second time") + " far off, " + (crc ? "CRC" : "plain");
            TrueCard c(crc);
            c.t = kModuleNight;
            CardSector* s = &c.Open();
            c.Restart(*s, kModuleNight);
            s->Version("V31020").Put({0xFA, 0x01, 8, 0xFF}).Id(0x4B4F52564F000001ULL, "SITE0042");
            c.GapAndCall(*s, 400 * kTick, 30, 300);
            s = &c.Open();
            c.GapAndCall(*s, 300 * kTick, 30, 320);
            const int pairAt = s->pos;
            const std::int64_t far = kTrueNight - 60 * kSecond;
            s->Put({0xF7}).Stamp(firstFarOff ? c.t : far, false).Stamp(firstFarOff ? far : c.t, false).Put({0xFF});
            c.Restart(*s, kTrueNight);
            s->Version("V31021").Put({0xFA, 0x01, 16, 0xFF}).Id(0x4B4F52564F000001ULL, "SITE0043");
            c.GapAndCall(*s, 2 * kSecond, 40, 250);
            for (int k = 0; k < 2; ++k) c.GapAndCall(c.Open(), 160 * kTick, 40, 260 + 20 * k);
            c.sectors.back().Record(0xF2, c.t);
            std::vector<CardSector> broken = c.sectors;
            broken[1].b[static_cast<std::size_t>(pairAt + 15)] = 0x7F;

            qwtest::ScratchDir dir("record-ends-pair");
            const std::string wholeCard = Card(dir, c.sectors);
            qwtest::ScratchDir dir2("record-ends-pair");
            const std::string brokenCard = Card(dir2, broken);
            Download whole(wholeCard), r(brokenCard);
            const std::string status = where + "\n" + r.status;
            EXPECT_EQ(r.result, "Finished") << where;
            EXPECT_TRUE(r.ask.questions.empty()) << where;
            EXPECT_EQ(CountLinesEnding(r.status, "Bad Command, Sector 2 Offset " + std::to_string(pairAt + 1)), 2)
                << status;
            EXPECT_EQ(r.Lines("Bad "), 2) << status;
            EXPECT_EQ(r.Lines("Restart after damaged sector"), 0) << status;
            EXPECT_EQ(CountLinesEnding(r.status, "2024/05/02 20:30:00.000000  Restart"), 1) << status;
            EXPECT_EQ(r.Lines("Firmware version V31021"), 1) << status;
            EXPECT_EQ(r.Lines("Divratio set to 16"), 1) << status;
            EXPECT_EQ(r.sink.restarts, whole.sink.restarts) << status;
            EXPECT_EQ(r.sink.intervals, whole.sink.intervals) << status;

            const NightSettings night{16, "V31021", "SITE0043"};
            const auto files = NightsCallFiles(brokenCard, kTrueNight, night, where);
            EXPECT_TRUE(files == NightsCallFiles(wholeCard, kTrueNight, night, where + ", whole")) << where;
            CheckCallFilesAgainstTruth(brokenCard, c.truth, 0, where);
        }
    }
}

// A place of a generated card damaged on purpose: its sector (in
// TrueCard::sectors), the byte the damage begins at, what it is, and (where
// a byte is changed into one) the code written there.
struct Victim {
    std::size_t sector;
    int at;
    std::string what;
    std::uint8_t code = 0;
};

// The card `c` whole and as `damaged` at the `victims`, downloaded at every
// vector level and held to the truth (`card` has what else is known of
// them): each place ends a recording, which goes on from the next sector
// with the data at their true times, and both passes report each where
// they meet it, and nothing else. The call files the real recorder writes
// of the damaged card alike.
void CheckVictims(const TrueCard& c, const std::vector<CardSector>& damaged, const std::vector<Victim>& victims,
                  std::int64_t lastClock, const std::string& name, DamagedCard& card, Placing& placing) {
    qwtest::ScratchDir dir("record-ends-whole");
    card.whole = Card(dir, c.sectors);
    qwtest::ScratchDir dir2("record-ends-damaged");
    card.damaged = Card(dir2, damaged);
    card.truth = c.truth;
    card.sectors = c.sectors.size() + 1;
    card.places = static_cast<int>(victims.size());
    card.span = " " + At(c.begun).Format("YYMMDD-hhmm") + " " + At(lastClock).Format("YYMMDD-hhmm") + " ";
    platform::ScopedVectorLevel vectors;
    for (const int level : {platform::kVectorNone, platform::kVectorAvx2, platform::kVectorAvx512}) {
        vectors.Set(level);
        const std::string where = name + ", level " + std::to_string(level);
        std::string status;
        ASSERT_NO_FATAL_FAILURE(CheckAgainstTruth(card, where, placing, status));
        for (const Victim& v : victims)
            EXPECT_EQ(CountLines(status, "Bad Command, Sector " + std::to_string(v.sector + 1) + " Offset "), 2)
                << where << ": " << v.what;
        EXPECT_EQ(CountLines(status, "Bad "), 2 * card.places) << where;
    }
    CheckCallFilesAgainstTruth(card.damaged, card.truth, card.places, name);
}

// Generated plain and CRC cards that hold every record of a known kind
// whose length is fixed, each in many sectors (each followed by two good
// ones), with a sector header (the next sector's, of the card's type)
// written from one of the record's bytes on in each, as if the module had
// begun a sector there: from every byte of every kind. A header over the
// record's later bytes leaves it without its closing 0xFF, or leaves the
// 0xFF where it was (a header inside a long record, or one whose type byte
// 0xFF stands where the 0xFF stood); either way each pass reports it, the
// recording ends there as damage and goes on from the next sector with the
// data at their true times, at every vector level; no value read inside
// the record moves a clock or asks a question.
TEST(CardRecordEnds, AHeaderOverAnyByteOfARecordIsDamage) {
    Placing placing;
    for (const bool crc : {false, true}) {
        TrueCard c(crc);
        c.t = 10 * kHour;
        CardSector* s = &c.Open();
        c.Restart(*s, c.t);
        s->Version("V31020").Put({0xFA, 0x01, 8, 0xFF}).Id(0x4B4F52564F000001ULL, "SITE0042");
        c.GapAndCall(*s, 400 * kTick, 30, 300);
        std::vector<Victim> victims;
        DamagedCard card;
        for (const Kind& kind : Kinds()) {
            for (int byte = 0; byte < kind.length; ++byte) {
                s = &c.Open();
                kind.write(c, *s);
                c.GapAndCall(*s, 200 * kTick, 20, 300 + 2 * byte);
                victims.push_back({c.sectors.size() - 1, RecordAt(kind, crc) + byte,
                                   std::string(kind.name) + " from its byte " + std::to_string(byte)});
                if (kind.atClock) card.unopened.insert(c.sectors.size());
                c.TwoGoodSectors();
            }
        }
        const std::int64_t lastClock = c.End();

        std::vector<CardSector> damaged = c.sectors;
        for (const Victim& v : victims) {
            CardSector& d = damaged[v.sector];
            d.At(v.at).Put({0xF0}).U32(static_cast<std::uint32_t>(v.sector + 2)).Put({c.Type()});
            if (crc) d.SealCrc();
        }
        CheckVictims(c, damaged, victims, lastClock, crc ? "CRC" : "plain", card, placing);
    }
    EXPECT_GT(placing.byNext, 0);
}

// The intervals of a call around a byte that a change turns into a
// record's code: the call's first interval, 24 more, the one whose code
// byte is changed (`victim`, its index), then the one whose code stands
// where the record's second byte would (a setting's sub-code, or a longer
// code's 0x81 for the long time pair, when `second` is not -1), then 40
// more. Jittery: the changes of a call measured amid noise (-5 to +4 us
// each); else a smooth sweep of +3 us a crossing, whose bytes read as a
// time of small, valid fields.
std::vector<std::int64_t> CallAround(bool jittery, int second, int& victim) {
    static constexpr int kJitter[] = {-5, 4, 0, 3, -2, 0, 4, -3, -1, 2, 3, -5};
    std::vector<std::int64_t> us{300};
    int step = 0;
    const auto next = [&] { us.push_back(us.back() + (jittery ? kJitter[step++ % std::size(kJitter)] : 3)); };
    for (int k = 0; k < 24; ++k) next();
    victim = static_cast<int>(us.size());
    next();
    if (second == 0x81)
        us.push_back(200);  // a two-byte code, 0x81 0x48
    else if (second >= 0)
        us.push_back(us.back() + second);
    for (int k = 0; k < 40; ++k) next();
    return us;
}

// Generated plain cards in which one byte amid a call's one-byte interval
// changes was changed into the code of each record kind whose length is
// fixed (the interval bytes after it in place of its fields, one of them
// where the record's 0xFF would be), in calls of jittery and of smooth
// changes: none of them can be a record the module wrote (a field out of
// its range, a time far from the sector's clock record, a setting or ID
// amid intervals), so each is damage, as a broken code is: both passes
// report it, the recording ends there and goes on from the next sector
// with the data at their true times, never late, at every vector level.
// A record lacking only its 0xFF whose fields could be the module's would
// end the data up to the next restart instead. (On a CRC card the changed
// byte fails the CRC first.) The smooth call's bytes read as times of
// 2002 (every field 3, the day 0x0303): on a card of 2000 they lie 256
// days or more after the sector's clock record, on a card of 2024 before
// it; a time pair both of whose times lie so is damage either way.
TEST(CardRecordEnds, AByteChangedIntoARecordsCodeAmidIntervalsIsDamage) {
    struct Dated {
        const char* name;
        std::int64_t begun;
    };
    const Dated dates[] = {{"a card of 2000", 10 * kHour}, {"a card of 2024", 8887 * kDay + 8 * kHour}};
    for (const Dated& date : dates) {
        Placing placing;
        TrueCard c(false);
        c.Begin(date.begun);
        std::vector<Victim> victims;
        for (const FixedRecords::Kind& kind : FixedRecords::kKinds) {
            for (const bool jittery : {true, false}) {
                int victim = 0;
                const std::vector<std::int64_t> us = CallAround(jittery, kind.second, victim);
                const std::vector<int> at = c.Call(c.Open(), 200 * kTick, us);
                char what[64];
                std::snprintf(what, sizeof what, "code %02X %d, %s", kind.code, kind.second,
                              jittery ? "jittery" : "smooth");
                victims.push_back({c.sectors.size() - 1, at[static_cast<std::size_t>(victim)], what, kind.code});
                c.TwoGoodSectors();
            }
        }
        const std::int64_t lastClock = c.End();

        std::vector<CardSector> damaged = c.sectors;
        for (const Victim& v : victims) {
            std::uint8_t& byte = damaged[v.sector].b[static_cast<std::size_t>(v.at)];
            ASSERT_LT(byte, 0x80) << v.what << ": a one-byte change";
            byte = v.code;
        }
        DamagedCard card;
        CheckVictims(c, damaged, victims, lastClock, std::string("codes amid intervals, ") + date.name, card, placing);
        EXPECT_GT(placing.byNext, 0) << date.name;
    }
}

// A restart record whose only fault is its closing byte, in the sector in
// which data go on after a damaged one: before the first code that gives
// an interval whole (while the one-byte changes build on intervals lost)
// and after it. Either way it ends the data as such a record does
// elsewhere: its line, nothing recorded from it up to the next restart the
// module wrote, which starts its recording exactly; what was decoded
// before it after the damage (only where a whole code came first) is
// placed by the sector's clock record, never late.
TEST(CardRecordEnds, ARestartLackingItsEndEndsDataGoingOnAfterDamageWhereverItStands) {
    for (const bool afterWholeCode : {false, true}) {
        const std::string where = afterWholeCode ? "after the first whole code" : "before it";
        TrueCard c(false);
        c.Begin();
        // Sector 2: a call cut by a broken code.
        CardSector* s = &c.Open();
        c.GapAndCall(*s, 100 * kTick, 20, 300);
        s->Put({0x81, 0x80});
        const std::int64_t resumed = c.t;  // as the module's clock stood (the rest of sector 2 is lost)
        // Sector 3: changes on lost intervals (or a whole call first), the
        // restart lacking its 0xFF, then a call after it.
        s = &c.Open();
        std::size_t placed = 0, fromWhole = 0;
        if (afterWholeCode) {
            fromWhole = c.truth.size();
            c.GapAndCall(*s, 40 * kTick, 12, 310);
            placed = c.truth.size() - fromWhole;
        } else {
            s->Put({3, 3, 3, 3});
        }
        const std::int64_t broken = c.t + 20 * kTick;
        c.Restart(*s, broken);
        s->b[static_cast<std::size_t>(s->pos - 1)] = 0x7E;
        c.GapAndCall(*s, 200 * kTick, 30, 330);
        // Sector 4: more of that recording, then a restart the module wrote
        // whole, and its call.
        s = &c.Open();
        c.GapAndCall(*s, 200 * kTick, 30, 340);
        const std::int64_t restart = c.t + 40 * kTick;
        const std::size_t fromRestart = c.truth.size();
        c.Restart(*s, restart);
        c.GapAndCall(*s, 100 * kTick, 25, 300);
        s->Record(0xF2, c.t);

        qwtest::ScratchDir dir("record-ends-resume");
        const std::string cardPath = Card(dir, c.sectors);
        Download r(cardPath);
        const std::string status = where + "\n" + r.status;
        EXPECT_EQ(r.result, "Finished") << where;
        EXPECT_EQ(CountLines(r.status, "Bad Command, Sector 3 Offset "), 2) << status;
        EXPECT_EQ(CountLines(r.status, "Sector 2 Offset "), 2) << status;
        // Nothing is recorded from the broken restart to the whole one.
        for (const Sink::Recording& rec : r.sink.recordings)
            for (const Sink::Crossing& x : rec.crossings)
                EXPECT_FALSE(x.t > At(broken).GetValue() && x.t <= At(restart).GetValue())
                    << status << "an interval ending at " << VRT64(x.t).Format("hh:mm:ss.ffffff");
        ASSERT_FALSE(r.sink.recordings.empty()) << status;
        EXPECT_EQ(r.sink.restarts.back().GetValue(), At(restart).GetValue()) << status;
        EXPECT_EQ(r.sink.recordings.back().cause, RestartCause::Record) << status;
        const std::vector<Sink::Crossing>& last = r.sink.recordings.back().crossings;
        ASSERT_EQ(last.size(), c.truth.size() - fromRestart) << status;
        for (std::size_t k = 0; k < last.size(); ++k)
            EXPECT_TRUE(last[k].t == c.truth[fromRestart + k].t && last[k].v == c.truth[fromRestart + k].v) << k;
        // Data going on after the damage: only what a whole code began,
        // from the interval after it, placed by sector 3's clock record
        // (early by the changes lost at most, never late).
        int damageRecordings = 0;
        for (std::size_t k = 0; k < r.sink.recordings.size(); ++k) {
            if (r.sink.recordings[k].cause != RestartCause::Damage) continue;
            ++damageRecordings;
            const std::vector<Sink::Crossing>& got = r.sink.recordings[k].crossings;
            ASSERT_EQ(got.size() + 1, placed) << status;
            EXPECT_EQ(r.sink.restarts[k].GetValue(), At(resumed + 40 * kTick).GetValue()) << status;
            for (std::size_t j = 0; j < got.size(); ++j)
                EXPECT_TRUE(got[j].t == c.truth[fromWhole + 1 + j].t && got[j].v == c.truth[fromWhole + 1 + j].v) << j;
        }
        EXPECT_EQ(damageRecordings, afterWholeCode ? 1 : 0) << status;
        EXPECT_EQ(r.Lines("Restart after damaged sector"), afterWholeCode ? 1 : 0) << status;
    }
}

// A stamped record the module wrote last in its sector, the filler closing
// it, is read as it stands whatever the module's clock did before it (set
// right after running a day ahead, idle for a season, set from its epoch,
// set back at a time pair in the sector; a QX2's clock records standing
// half a second off it): the next sector's clock record follows it, or,
// after a record that ends the data, stands anywhere later (the next night
// 300 days on), or steps back (the next night a day before: the clock
// conflict's question). The card's last sector has no clock record after
// it: its record is held to its own window alone. One byte changed in a
// sector's last interval codes into a restart's code makes a restart that
// the filler closes too, its stamp the codes after the byte (ticks 92: no
// time the module writes; or a time years off the card's); and a record of
// the module's whose day byte was changed (64 days later, inside its own
// window) is contradicted by the next clock record: both passes take each
// as damage, as one lacking its 0xFF, and the data go on at the next sector.
TEST(CardRecordEnds, ARecordClosingOnTheFillerIsTheModulesWhenTheNextClockRecordFollowsIt) {
    const std::int64_t k2024 = VRT64(2024, 5, 1, 20, 30, 0, 0).GetValue() - At(0).GetValue();
    const auto year = [](int y) { return VRT64(y, 3, 1, 3, 0, 0, 0).GetValue() - At(0).GetValue(); };
    enum class Last { Restart, ReadingTime, Powerdown, DataEnd, WaveEnd, ChangedByte };
    struct Case {
        const char* name;
        Last last;
        std::int64_t begin;  // the card's first restart (module time)
        // The module's record: its time less the data time before it, or
        // (0 for none) where the restart stands apart from the card's clock;
        // a changed byte: the time its stamp reads, 0 for the call's codes.
        std::int64_t shift;
        // The module's clock stood at its epoch until that restart (or,
        // with a time pair, until the pair set it to the record's night).
        bool epoch = false;
        // A time pair before the record sets the clock back by this much
        // (forward where negative).
        std::int64_t pairBack = 0;
        // After a record that ends the data: the next night's restart,
        // opening the next sector, this long after its stamp (0: the card
        // ends with the record's sector).
        std::int64_t nextNight = 0;
        // The record's day byte raised by 64 days once written.
        bool raised = false;
        // A QX2's card whose clock records after the record stand this much
        // before the time its intervals give.
        std::int64_t early = 0;
        // The pair stands after this many intervals of the call, the rest
        // of the call after it (0: five intervals after it).
        int pairAfter = 0;
    };
    constexpr std::int64_t kBack = 15 * kSecond;
    const Case cases[] = {
        {"the module's restart", Last::Restart, k2024, 0},
        {"a restart after a clock a day ahead was set right", Last::Restart, k2024, -kDay},
        {"a restart after the module stood idle a season", Last::Restart, k2024, 300 * kDay},
        {"a restart after a clock at its epoch was set right", Last::Restart, 10 * kHour, 0, true},
        {"a reading time after a time pair set the clock back a day", Last::ReadingTime, k2024, -kDay},
        {"a QX2's restart after a clock a day ahead was set right, the clock records half a second before it",
         Last::Restart, k2024, -kDay, false, 0, 0, false, kSecond / 2},
        {"a power-down after a clock a day ahead was set right, the next night a day later", Last::Powerdown, k2024,
         -kDay, false, 0, kDay},
        {"a power-down after a time pair set the clock back, the next night 300 days later", Last::Powerdown, k2024, 0,
         false, kBack, 300 * kDay},
        {"a power-down after a time pair set the clock back, the next night a day before", Last::Powerdown, k2024, 0,
         false, kBack, -kDay},
        {"a data end after a time pair set the clock back, the next night 300 days later", Last::DataEnd, k2024, 0,
         false, kBack, 300 * kDay},
        {"a data end after a time pair set the clock back, the next night a day before", Last::DataEnd, k2024, 0, false,
         kBack, -kDay},
        // The clock set days forward near the night's end (the date put
        // right), or set from its epoch, and corrected back a day before
        // the next night.
        {"a data end after a time pair set the clock two days forward, the next night a day before", Last::DataEnd,
         k2024, 0, false, -2 * kDay, -kDay},
        {"a data end after a time pair early in its sector set the clock two days forward, the next night a day "
         "before",
         Last::DataEnd, k2024 + 30 * 60 * kSecond, 0, false, -2 * kDay, -kDay, false, 0, 20},
        {"a power-down after a time pair set the clock a day forward, the next night a day before", Last::Powerdown,
         k2024, 0, false, -kDay, -kDay},
        {"a data end after a time pair set a clock at its epoch, the next night a day before", Last::DataEnd,
         10 * kHour, 0, true, 1, -kDay},
        {"a power-down after a time pair set a clock at its epoch, the next night a day before", Last::Powerdown,
         10 * kHour, 0, true, 1, -kDay},
        {"a power-down after a time pair set the clock back, at the card's end", Last::Powerdown, k2024, 0, false,
         kBack},
        {"a data end after a time pair set the clock back, at the card's end", Last::DataEnd, k2024, 0, false, kBack},
        {"a wave end after a time pair set the clock back, at the card's end", Last::WaveEnd, k2024, 0, false, kBack},
        {"a changed byte", Last::ChangedByte, k2024, 0},
        {"a changed byte whose stamp reads 2001", Last::ChangedByte, k2024, year(2001)},
        {"a changed byte whose stamp reads 2087", Last::ChangedByte, k2024, year(2087)},
        {"a changed byte whose stamp reads 2178", Last::ChangedByte, k2024, year(2178)},
        {"a changed byte whose stamp reads 2179", Last::ChangedByte, k2024, year(2179)},
        {"a restart whose day byte was raised 64 days", Last::Restart, k2024, 0, false, 0, 0, true},
        {"a reading time whose day byte was raised 64 days", Last::ReadingTime, k2024, 0, false, 0, 0, true},
        {"a power-down whose day byte was raised 64 days, the next night a day later", Last::Powerdown, k2024, 0, false,
         0, kDay, true},
    };
    for (const Case& k : cases) {
        const std::string where = k.name;
        const bool endsData = k.last == Last::Powerdown || k.last == Last::DataEnd;
        TrueCard c(false);
        c.Begin(k.begin, k.early ? "V40505" : nullptr);
        // Sector 2: a gap and a call up to offset 510 (the filler after it),
        // the code at 503 a change of -36 (0x5C).
        CardSector* s = &c.Open();
        std::vector<std::int64_t> us;
        for (int n = 0; n < 490; ++n) us.push_back(n == 484 ? us.back() - 36 : 300 + n % 2);
        std::int64_t stamped = 0;
        int recordAt = 0;
        if (k.last == Last::ChangedByte) {
            const std::vector<int> at = c.Call(*s, 160 * kTick, us);
            ASSERT_EQ(at[484], 503);
            ASSERT_EQ(s->b[503], 0x5C);
        } else if (k.last == Last::ReadingTime) {
            us.resize(463);
            c.Call(*s, 160 * kTick, us);
            // The pair holds the clock as it stood and as it was set: the
            // stamps after it follow the clock as set.
            stamped = c.t + k.shift;
            s->Put({0xF7}).Stamp(c.t, false).Stamp(stamped, false).Put({0xFF});
            recordAt = s->pos;
            s->ReadingTime(stamped);
            c.t = stamped;
        } else {
            // A wave of 200 samples takes 210 bytes with its start.
            const int wave = k.last == Last::WaveEnd ? 210 : 0;
            // The pair, and a gap and a call of five intervals after it
            // (or the rest of the call).
            const int pair = k.pairBack ? 26 : 0;
            us.resize(static_cast<std::size_t>(480 - pair - wave));
            std::vector<std::int64_t> rest = {300, 301, 300, 301, 300};
            if (k.pairAfter) {
                rest.insert(rest.begin(), us.begin() + k.pairAfter, us.end());
                us.resize(static_cast<std::size_t>(k.pairAfter));
            }
            c.Call(*s, 160 * kTick, us);
            if (k.pairBack) {
                const std::int64_t set = k.epoch ? k2024 : c.t - k.pairBack;
                s->Put({0xF7}).Stamp(c.t, false).Stamp(set, false).Put({0xFF});
                c.t = set;
                c.Call(*s, 100 * kTick, rest);
            }
            if (k.last == Last::WaveEnd) {
                s->Record(0xFC, c.t);
                for (int n = 0; n < 200; ++n) s->Put({128 + (n % 2 ? 60 : -60)});
                s->Put({0x00});
                c.t += 15 * kTick;  // the 200 samples' 18.1 ms
            }
            stamped = k.epoch && !k.pairBack ? k2024 : c.t + k.shift;
            recordAt = s->pos;
            if (k.last == Last::Restart)
                c.Restart(*s, stamped);
            else
                s->Record(k.last == Last::Powerdown ? 0xF5 : k.last == Last::DataEnd ? 0xF2 : 0xFD, stamped);
            c.t = stamped - k.early;
        }
        ASSERT_EQ(s->pos, k.last == Last::ChangedByte ? 510 : 509) << where;
        if (k.last == Last::ReadingTime) {
            // Its readings open the next sector.
            CardSector& next = c.Open();
            next.TempHumidity(0, 1250, 6400).Voltage(0, 12600);
            c.GapAndCall(next, 160 * kTick, 20, 300);
        }
        const bool cardEnds = (endsData || k.last == Last::WaveEnd) && k.nextNight == 0;
        if (endsData && !cardEnds) {
            // The next night.
            c.t = stamped + k.nextNight;
            c.Restart(c.Open(), c.t);
            c.GapAndCall(c.sectors.back(), 160 * kTick, 20, 300);
        }
        if (!cardEnds) {
            c.TwoGoodSectors();
            c.End();
        }
        std::vector<CardSector> sectors = c.sectors;
        if (k.last == Last::ChangedByte) {
            sectors[1].b[502] = 0xF1;
            if (k.shift != 0) sectors[1].At(503).Stamp(k.shift, false);
        }
        const int dayAt = recordAt + (k.last == Last::ReadingTime ? 7 : 6);
        if (k.raised) sectors[1].b[static_cast<std::size_t>(dayAt)] += 0x40;
        qwtest::ScratchDir dir("record-ends-filler");
        const Download r(Card(dir, sectors));
        const std::string status = where + "\n" + r.status;
        EXPECT_EQ(r.result, "Finished") << where;
        if (k.last != Last::ChangedByte && !k.raised) {
            EXPECT_EQ(r.Lines("Bad "), 0) << status;
            EXPECT_EQ(r.sink.intervals.size(), c.truth.size()) << status;
            const std::size_t restarts = k.last == Last::Restart ? 2 : endsData && !cardEnds ? 2 : 1;
            EXPECT_EQ(r.sink.restarts.size(), restarts) << status;
            if (k.last == Last::Restart && r.sink.restarts.size() == 2) {
                EXPECT_EQ(r.sink.restarts[1].GetValue(), At(stamped).GetValue()) << status;
            }
            // Its own line (the card's last sector ends with a power-down).
            if (endsData) {
                const bool powerdown = k.last == Last::Powerdown;
                EXPECT_EQ(CountLinesEnding(r.status, powerdown ? "Powerdown" : "Data Ends"),
                          powerdown && !cardEnds ? 2 : 1)
                    << status;
            }
            if (k.last == Last::WaveEnd) {
                EXPECT_EQ(r.sink.waves.size(), 1u) << status;
                EXPECT_EQ(r.sink.waveEnds, 1) << status;
            }
            continue;
        }
        const int offset = k.last == Last::ChangedByte ? 511 : 509;
        EXPECT_EQ(CountLinesEnding(r.status, "Bad Command, Sector 2 Offset " + std::to_string(offset)), 2) << status;
        // No restart but the card's first and the one after the damage (or
        // the next night's, which opens the next sector), and none later
        // than the card's last clock record.
        EXPECT_EQ(r.Lines("Restart after damaged sector"), k.nextNight ? 0 : 1) << status;
        EXPECT_EQ(r.sink.restarts.size(), 2u) << status;
        if (r.sink.restarts.size() != 2u) continue;
        EXPECT_EQ(r.sink.recordings[1].cause, k.nextNight ? RestartCause::Record : RestartCause::Damage) << status;
        for (const VRT64& t : r.sink.restarts) EXPECT_LE(t.GetValue(), At(c.t).GetValue()) << status;
    }
}

// A changed byte turns a one-byte interval change into the lead of a code
// of five bytes: one interval of hundreds of seconds, and the changes after
// it build on it. The interval carries the sector's time past the next
// sector's clock record: both passes name the sector and the code's offset,
// the intervals before it keep their times, the rest of the sector is not
// read, and the data go on at the next sector's clock record. Where the
// module's clock stepped back there instead, nothing is judged.
TEST(CardRecordEnds, AnIntervalPastTheNextClockRecordIsDamage) {
    TrueCard c(false);
    c.Begin();
    CardSector* s = &c.Open();  // sector 2
    const std::size_t before = c.truth.size();
    const std::vector<int> at = c.Call(*s, 160 * kTick, std::vector<std::int64_t>(60, 300));
    const std::size_t kept = before + 1 + 30;  // the gap and the call's first 30 intervals
    c.GapAndCall(*s, 160 * kTick, 40, 280);
    const std::size_t sector3 = c.truth.size();
    c.TwoGoodSectors();
    c.End();
    for (const bool steppedBack : {false, true}) {
        const std::string where = steppedBack ? "the clock stepped back" : "a lead code";
        std::vector<CardSector> sectors = c.sectors;
        std::int64_t sum = 0;
        if (steppedBack) {
            // Sector 3's clock record an hour early: the intervals of sector
            // 2 run past it, as the module counted them.
            sectors[2].At(6).Record(0xF6, c.truth[sector3 - 1].t - At(0).GetValue() - kHour);
        } else {
            std::uint8_t* b = sectors[1].b.data();
            const int code = at[30];
            b[code] = 0xEE;
            for (int k = 1; k <= 4; ++k) ASSERT_LT(b[code + k], 0x80);
            sum = DatIntervalCode::Value(0xEE, b + code + 1);
            ASSERT_GT(sum, 100 * kSecond);
        }
        qwtest::ScratchDir dir("record-ends-clock");
        const Download r(Card(dir, sectors));
        const std::string status = where + "\n" + r.status;
        EXPECT_EQ(r.result, "Finished") << where;
        if (steppedBack) {
            EXPECT_EQ(r.Lines("Bad "), 0) << status;
            EXPECT_EQ(r.Lines("Clock Conflict in Sector       3, Ignored"), 1) << status;
            EXPECT_EQ(r.sink.intervals.size(), c.truth.size()) << status;
            continue;
        }
        EXPECT_EQ(CountLinesEnding(r.status, "Bad Transition Time, Sector 2 Offset " + std::to_string(at[30])), 2)
            << status;
        EXPECT_EQ(r.Lines("Bad "), 2) << status;
        EXPECT_EQ(r.Lines("Restart after damaged sector"), 1) << status;
        ASSERT_EQ(r.sink.recordings.size(), 2u) << status;
        // The first recording up to the code, at the true times.
        const std::vector<Sink::Crossing>& first = r.sink.recordings[0].crossings;
        ASSERT_EQ(first.size(), kept) << status;
        for (std::size_t k = 0; k < kept; ++k)
            EXPECT_TRUE(first[k].t == c.truth[k].t && first[k].v == c.truth[k].v) << k;
        // The data after it from sector 3's first interval on, which a code
        // of its own length gives: placed by sector 4's clock record.
        EXPECT_EQ(r.sink.recordings[1].cause, RestartCause::Damage);
        const std::vector<Sink::Crossing>& after = r.sink.recordings[1].crossings;
        ASSERT_FALSE(after.empty()) << status;
        const std::size_t from = c.truth.size() - after.size();
        EXPECT_EQ(from, sector3 + 1) << status;
        for (std::size_t k = 0; k < after.size(); ++k)
            EXPECT_TRUE(after[k].t == c.truth[from + k].t && after[k].v == c.truth[from + k].v) << k;
    }
}

// A sector whose CRC holds is as the module wrote it, and the bound is not
// put to it: where the module's clock was set back inside a sector with
// nothing to mark it, the sector's intervals run past the next clock
// record, and in a sector without a CRC that cannot be told from damage.
TEST(CardRecordEnds, ASectorWhoseCrcHoldsIsNotHeldToTheNextClockRecord) {
    TrueCard c(true);
    c.Begin();
    CardSector& s = c.Open();  // sector 2
    c.Call(s, 160 * kTick, std::vector<std::int64_t>(60, 300));
    c.GapAndCall(s, 160 * kTick, 40, 280);
    // Set back 0.3 s: every clock record from sector 3 on reads that much
    // earlier than the intervals give, still after sector 2's.
    c.t -= 240 * kTick;
    c.TwoGoodSectors();
    c.End();
    qwtest::ScratchDir dir("record-ends-crc");
    const Download r(Card(dir, c.sectors));
    EXPECT_EQ(r.result, "Finished");
    EXPECT_EQ(r.Lines("Bad "), 0) << r.status;
    EXPECT_EQ(r.Lines("Clock Conflict"), 0) << r.status;
    EXPECT_EQ(r.sink.intervals.size(), c.truth.size()) << r.status;
}

// The first pass reads the card a window of 1,024 sectors at a time: a
// sector at a window's end is held to the next sector's clock record as any
// other is, that record read by itself.
TEST(CardRecordEnds, AnIntervalPastTheNextClockRecordIsDamageAtAWindowsEnd) {
    for (const std::uint32_t damaged : {1000u, 1024u, 1025u}) {
        const std::string where = "sector " + std::to_string(damaged);
        TrueCard c(false);
        c.Begin();
        std::vector<int> at;
        while (c.sectors.size() < 1030) {
            CardSector& s = c.Open();
            if (c.sectors.size() == damaged)
                at = c.Call(s, 160 * kTick, std::vector<std::int64_t>(60, 300));
            else
                c.GapAndCall(s, 160 * kTick, 20, 280);
        }
        c.End();
        std::vector<CardSector> sectors = c.sectors;
        std::uint8_t* b = sectors[damaged - 1].b.data();
        b[at[30]] = 0xEE;
        ASSERT_GT(DatIntervalCode::Value(0xEE, b + at[30] + 1), 100 * kSecond);
        qwtest::ScratchDir dir("record-ends-window");
        const Download r(Card(dir, sectors));
        const std::string status = where + "\n" + r.status;
        EXPECT_EQ(r.result, "Finished") << where;
        EXPECT_EQ(CountLinesEnding(r.status, "Bad Transition Time, Sector " + std::to_string(damaged) + " Offset " +
                                                 std::to_string(at[30])),
                  2)
            << status;
        EXPECT_EQ(r.Lines("Bad "), 2) << status;
        EXPECT_EQ(r.Lines("Restart after damaged sector"), 1) << status;
    }
}

// A time pair ties the module's clock to the end of the first interval
// after it: the count of its sector goes on from the clock as set there
// (its second time; its first where the second lies out of the range of a
// set clock, the pair of a module whose setting was wrong), that interval
// not counted, so that the sector's data end where the next clock record
// says: nothing is damage and every interval is kept, however long the
// pair's own interval (a silence of 2 s). A pair whose time the next clock
// record contradicts (its second time an hour early) is damage: both passes
// name it, nothing takes its time, and the data go on through it.
TEST(CardRecordEnds, ATimePairSetsTheClockAtTheEndOfItsOwnInterval) {
    // A night of 2024: a set clock's.
    const std::int64_t k2024 = VRT64(2024, 5, 1, 20, 30, 0, 0).GetValue() - At(0).GetValue();
    const std::int64_t far = VRT64(2150, 1, 1, 0, 0, 0, 0).GetValue() - At(0).GetValue();
    struct Case {
        const char* name;
        std::int64_t own;     // the pair's own interval
        std::int64_t second;  // its second time less the true one
        bool farSecond, contradicted;
    };
    const Case cases[] = {
        {"its second time in 2150", 400, 0, true, false},
        {"a silence of 2 s after it", 2 * kSecond, 0, false, false},
        {"its second time an hour early", 400, -kHour, false, true},
    };
    for (const Case& k : cases) {
        const std::string where = k.name;
        TrueCard c(false);
        c.Begin(k2024);
        CardSector& s = c.Open();  // sector 2
        c.GapAndCall(s, 160 * kTick, 20, 300);
        const int offset = s.pos;
        const std::int64_t tied = c.t + k.own;
        s.Put({0xF7}).Stamp(tied, false).Stamp(k.farSecond ? far : tied + k.second);
        c.Call(s, k.own, std::vector<std::int64_t>(40, 290));
        c.TwoGoodSectors();
        c.End();
        qwtest::ScratchDir dir("record-ends-pair");
        const Download r(Card(dir, c.sectors));
        const std::string status = where + "\n" + r.status;
        EXPECT_EQ(r.result, "Finished") << where;
        EXPECT_EQ(CountLinesEnding(r.status, "Bad Command, Sector 2 Offset " + std::to_string(offset + 16)),
                  k.contradicted ? 2 : 0)
            << status;
        EXPECT_EQ(r.Lines("Bad "), k.contradicted ? 2 : 0) << status;
        EXPECT_EQ(r.Lines("Restart after damaged sector"), 0) << status;
        EXPECT_EQ(r.Lines("Resynch  I,O @"), k.contradicted ? 0 : 1) << status;
        EXPECT_EQ(r.sink.intervals.size(), c.truth.size()) << status;
    }
}

// A time pair closing its sector on the filler: its own interval opens the
// next sector, whose clock record took the clock as it stood (or, as some
// module may, as set), and no record in that sector reads the clock. The
// pair is held to the clock record of the sector after it, where the data
// counted from the time it set end: the clock set back or forward by any
// amount is no damage; a byte of its second time changed (16 days or an
// hour off) is, from both passes, and nothing is dated by it.
TEST(CardRecordEnds, ATimePairClosingItsSectorIsHeldToTheClockAfterItsNextSector) {
    const std::int64_t k2024 = VRT64(2024, 5, 1, 20, 30, 0, 0).GetValue() - At(0).GetValue();
    struct Case {
        const char* name;
        std::int64_t set;          // the second time less the first
        int at = 0, add = 0;       // a byte of the pair changed once written (at: from its code)
        bool recordAsSet = false;  // the next sector's clock record reads the clock as set
    };
    const Case cases[] = {
        {"the clock set back half a second", -kSecond / 2},
        {"the clock set forward two days", 2 * kDay},
        {"the clock set back a day, the next sector's record as set", -kDay, 0, 0, true},
        // The clock set to what it read: the data going on through the
        // pair on the clock as it stood end at the clock record after them.
        {"its second time's day 16 days on", 0, 13, 16},
        {"its second time's day 16 days early", 0, 13, -16},
        {"its second time an hour early", 0, 12, -1},
    };
    for (const Case& k : cases) {
        const std::string where = k.name;
        const bool damaged = k.at != 0;
        TrueCard c(false);
        c.Begin(k2024);
        CardSector& s = c.Open();  // sector 2: a call up to 494, the pair, the filler
        c.Call(s, 160 * kTick, std::vector<std::int64_t>(474, 300));
        ASSERT_EQ(s.pos, 494) << where;
        const std::int64_t own = 2 * kSecond, stood = c.t + own;
        s.Put({0xF7}).Stamp(stood, false).Stamp(stood + k.set);
        ASSERT_EQ(s.pos, 510) << where;
        s.b[static_cast<std::size_t>(494 + k.at)] = static_cast<std::uint8_t>(s.b[494 + k.at] + k.add);
        // Sector 3: the pair's own interval, then a call; its clock record
        // at the own interval's start.
        if (k.recordAsSet) c.t += k.set;
        CardSector& next = c.Open();
        c.t = stood + k.set - own;
        c.Call(next, own, std::vector<std::int64_t>(300, 290));
        c.TwoGoodSectors();
        c.End();
        qwtest::ScratchDir dir("record-ends-pair-closing");
        const Download r(Card(dir, c.sectors));
        const std::string status = where + "\n" + r.status;
        EXPECT_EQ(r.result, "Finished") << where;
        EXPECT_EQ(CountLinesEnding(r.status, "Bad Command, Sector 2 Offset 510"), damaged ? 2 : 0) << status;
        EXPECT_EQ(r.Lines("Bad "), damaged ? 2 : 0) << status;
        EXPECT_EQ(r.Lines("Resynch  I,O @"), damaged ? 0 : 1) << status;
        EXPECT_EQ(r.sink.intervals.size(), c.truth.size()) << status;
    }
}

}  // namespace record_ends
