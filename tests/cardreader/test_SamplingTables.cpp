/*
 * Tests the path from a sampling strategy to table sectors on a card image and back to text
 * reports. One group writes real card files in a scratch directory: the card is checked, the
 * tables are written, and the bytes are compared with a copy taken before. The other group feeds
 * sectors to the report formatters, most of them built by hand at fixed offsets, and compares the
 * text they return. The formatters are stateful: a Begin or Format call takes a sector, then
 * repeated calls give one line or row each until an empty string. Night numbers count days from
 * 2000-01-01 and a night runs from noon to noon, so slot 0 is 12:00.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "cardreader/SamplingStrategy.h"
#include "cardreader/SamplingTableWriter.h"
#include "platform/Clock.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;
using S = SamplingStrategy;

// Replaces the platform clock for as long as the object lives, and the destructor hands back an
// empty function. Tests that write tables need it because the first night number comes from
// today's date: the default, 15 June 2026 at 14:30, is past noon and gives night 9662.
struct FixedNow {
    explicit FixedNow(platform::LocalTime t = {2026, 6, 15, 14, 30, 0, 0}) {
        platform::SetClockForTesting([t] { return t; });
    }
    ~FixedNow() { platform::SetClockForTesting({}); }
};

// Reads a little-endian 32-bit value byte by byte, so the offset need not be aligned; the sector
// number at offset 1 relies on this. The top byte is widened to unsigned first, because shifting
// it as an int could run into the sign bit.
std::int32_t I32(const std::uint8_t* b, int offset) {
    return static_cast<std::int32_t>(b[offset] | b[offset + 1] << 8 | b[offset + 2] << 16 |
                                     static_cast<std::uint32_t>(b[offset + 3]) << 24);
}

// The inverse of I32: lowest byte first, whatever the byte order of the machine running the test.
void Put32(std::uint8_t* b, int offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A card of `sectors` sectors: sector 0, `tables` old table sectors, then
// one data sector when `data`, then free sectors.
std::string MakeCard(const qwtest::ScratchDir& dir, int sectors, int tables = 0, bool data = false) {
    std::vector<CardSector> v{CardSector::Signature(0, {1, 2, 3, 0})};
    for (int i = 0; i < tables; ++i) v.push_back(CardSector::Table(static_cast<std::uint32_t>(i + 1)));
    if (data) v.push_back(CardSector::Data(1));
    // Default-constructed sectors are the free ones. The count must cover sector 0, the tables and
    // the data sector, since a smaller one would cut them off here.
    v.resize(static_cast<std::size_t>(sectors));
    // The name is fixed, so a second call with the same directory replaces the card at the same
    // path. The test of a card changed after its check depends on that.
    const std::string path = dir.File("DATA.DAT");
    qwtest::WriteCardImage(path, v);
    return path;
}

// A strategy that needs no sun position: today's night only, with the full 86400 s granted. Tests
// that want another session change the preset afterwards.
S TodayAllDay() {
    S s;
    s.SetTotalPreset(S::kTodayOnly);
    s.SetSessionPreset(1);
    s.SetCapacity(1000);
    return s;
}

// The smallest card accepted has 16897 sectors: sector 0, 512 table sectors and 16384 more. One
// sector fewer is refused. With 515 old tables the check reports 515 - 512 = 3 extra ones, which
// the writer later has to blank.
TEST(SamplingTables, TheCardMustBeLargeEnoughAndEmptyAfterItsTables) {
    qwtest::ScratchDir dir;
    const struct {
        int sectors, tables;
        bool data;
        bool ok;
        int extra;
        const char* error;
    } cases[] = {
        {16897, 0, false, true, 0, ""},
        {16896, 0, false, false, 0, "DAT file too small"},
        {16897, 515, false, true, 3, ""},
        {16897, 100, true, false, 0, "DAT file has data\n\n  Need to erase DAT file first"},
        {16897, 512, true, true, 0, ""},
    };
    for (const auto& c : cases) {
        const std::string path = MakeCard(dir, c.sectors, c.tables, c.data);
        std::uint64_t sectors = 0;
        // Starts at a value no case expects, so a successful check that forgot to set it would
        // fail the comparison.
        int extra = -1;
        std::string error;
        EXPECT_EQ(CheckCardForSampling(path, sectors, extra, error), c.ok) << c.sectors << " " << c.tables;
        EXPECT_EQ(error, c.error);
        // The two counts are compared just for accepted cards; for a refused card the test asks
        // for nothing but the message.
        if (c.ok) {
            EXPECT_EQ(sectors, static_cast<std::uint64_t>(c.sectors));
            EXPECT_EQ(extra, c.extra);
        }
    }
    std::uint64_t sectors = 0;
    int extra = 0;
    std::string error;
    EXPECT_FALSE(CheckCardForSampling(dir.File("missing.dat"), sectors, extra, error));
    EXPECT_EQ(error, "Cannot read DAT file");
}

// Starts from a card with 515 old tables, so that one write shows what is replaced, what is
// blanked and what must survive byte for byte.
TEST(SamplingTables, WritingFillsTheTablesAndLeavesTheRestOfTheCard) {
    FixedNow fixed;
    qwtest::ScratchDir dir;
    const std::string path = MakeCard(dir, 16897, 515);
    const std::vector<std::uint8_t> before = qwtest::ReadBytes(path);
    S s = TodayAllDay();
    std::string error;
    // The count and the 3 extra tables must be what the check finds on this card, because the
    // writer compares them again and refuses a mismatch.
    ASSERT_TRUE(WriteSamplingTables(path, 16897, 3, s, error)) << error;
    const std::vector<std::uint8_t> after = qwtest::ReadBytes(path);
    ASSERT_EQ(after.size(), before.size());
    const std::uint8_t* b = after.data();
    // Sector 0: the signature, start delay, begin/end and zone bytes stay;
    // the count and the default table are new.
    EXPECT_EQ(std::memcmp(b, before.data(), 32), 0);
    // Together with the comparison above, this leaves bytes 32 to 35 (the sector count) and 64 to
    // 383 (the default table) as the part of sector 0 that may change.
    EXPECT_EQ(std::memcmp(b + 36, before.data() + 36, 28), 0);
    EXPECT_EQ(std::memcmp(b + 384, before.data() + 384, 128), 0);
    EXPECT_EQ(I32(b, 32), 16897);
    // The default table carries the night before the first real one: 9661 here, while table sector
    // 1 holds 9662.
    EXPECT_EQ(I32(b, 64), 9661);
    // First data sector: sector 0 and 512 table sectors come before it, so it is 513 however many
    // old tables there were.
    EXPECT_EQ(I32(b, 68), 513);
    EXPECT_EQ(I32(b, 88), 86400);
    // Table sectors 1..512, numbered, night after night.
    for (int k = 1; k <= 512; ++k) {
        // A table sector starts with its type byte, followed at offset 1 by its own number as an
        // unaligned 32-bit value.
        ASSERT_EQ(b[k * 512], 0xF0) << k;
        ASSERT_EQ(I32(b + k * 512, 1), k);
        // Sector k holds night 9661 + k, so the run goes from 9662 in sector 1 to 10173 in sector
        // 512.
        ASSERT_EQ(I32(b + k * 512, 64), 9662 + k - 1);
    }
    // The three old table sectors beyond 512 are blanked; the rest untouched.
    for (std::size_t i = 513 * 512; i < 516 * 512; ++i) ASSERT_EQ(after[i], 0x20) << i;
    EXPECT_EQ(std::memcmp(b + 516 * 512, before.data() + 516 * 512, after.size() - 516 * 512), 0);
}

TEST(SamplingTables, AStrategyThatCannotBeComputedLeavesTheCardUntouched) {
    FixedNow fixed;
    qwtest::ScratchDir dir;
    const std::string path = MakeCard(dir, 16897);
    const std::vector<std::uint8_t> before = qwtest::ReadBytes(path);
    S s = TodayAllDay();
    // Preset 2 runs from sunset to sunrise, so unlike the all-day preset it depends on the
    // position set next.
    s.SetSessionPreset(2);
    s.SetPositionDegrees(78.2, 15.6, 1.0);  // no sunset in June
    std::string error;
    EXPECT_FALSE(WriteSamplingTables(path, 16897, 0, s, error));
    EXPECT_EQ(error, "Error initialising sampling table\n");
    // The file must be identical after the failure, which holds only if the tables are computed
    // before the first byte is written.
    EXPECT_EQ(qwtest::ReadBytes(path), before);

    // This strategy can be computed, so the errors below come from the path alone. A directory has
    // to give the same message as a missing file, even where the system lets a directory be
    // opened.
    S ok = TodayAllDay();
    EXPECT_FALSE(WriteSamplingTables(dir.File("missing.dat"), 16897, 0, ok, error));
    EXPECT_EQ(error, "Cannot read DAT file");
    EXPECT_FALSE(WriteSamplingTables(dir.path(), 16897, 0, ok, error));
    EXPECT_EQ(error, "Cannot read DAT file");
}

// Between the check before the wizard and the writing after it the card
// may have been written or swapped: it is checked again just before.
TEST(SamplingTables, TheCardIsCheckedAgainJustBeforeWriting) {
    FixedNow fixed;
    // The first check of each case sees an empty card of 16897 sectors with no extra tables. The
    // second card then differs in one respect: data on it, its size, or 3 extra tables at the same
    // size. Data gets its own message, as the user has to erase the card rather than start again.
    const struct {
        const char* what;
        int sectors, tables;
        bool data;
        const char* error;
    } cases[] = {
        {"recorded meanwhile", 16897, 100, true, "DAT file has data\n\n  Need to erase DAT file first"},
        {"a larger card", 20000, 0, false, "DAT file changed since it was checked\n\n  Start again"},
        {"old tables now", 16897, 515, false, "DAT file changed since it was checked\n\n  Start again"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qwtest::ScratchDir dir;
        std::uint64_t sectors = 0;
        int extra = 0;
        std::string error;
        ASSERT_TRUE(CheckCardForSampling(MakeCard(dir, 16897), sectors, extra, error));
        // Overwrites the card that was just checked, while `sectors` and `extra` still describe
        // the old one.
        const std::string path = MakeCard(dir, c.sectors, c.tables, c.data);
        const std::vector<std::uint8_t> before = qwtest::ReadBytes(path);
        S s = TodayAllDay();
        EXPECT_FALSE(WriteSamplingTables(path, sectors, extra, s, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(qwtest::ReadBytes(path), before);
    }
}

// Sector 0 built by hand from its layout.
std::array<std::uint8_t, 512> SignatureSector() {
    std::array<std::uint8_t, 512> b;
    // Blank filler, so a field that is not set below reads as 0x20 bytes and not as zero. Zero has
    // a meaning in several fields, such as an end time that is not set.
    b.fill(0x20);
    Put32(b.data(), 32, 16897);
    // Delay: 9662 days, 18 h 30 min after 2000-01-01 12:00 -> 16 June 2026 06:30.
    b[36] = 30;
    b[37] = 18;
    // The day count is 16 bits, low byte first: 9662 = 37 * 256 + 190.
    b[38] = 9662 & 0xFF;
    b[39] = 9662 >> 8;
    // Begin 6 h 15 min 30.5 s after noon, end not set.
    b[40] = 5;
    // The begin time is stored from its smallest unit up: tenths, seconds, minutes, hours. Counted
    // from noon, 6:15:30.5 is reported as 1815:30.50.
    b[41] = 30;
    b[42] = 15;
    b[43] = 6;
    Put32(b.data(), 44, 0);
    Put32(b.data(), 64, 9662);
    Put32(b.data(), 68, 513);
    // A date is packed with the year in the upper 16 bits, then the month and the day in one byte
    // each.
    Put32(b.data(), 72, (2026 << 16) + 6 * 256 + 15);
    Put32(b.data(), 76, 0);
    Put32(b.data(), 80, 0);
    // Microseconds; the reports print them as 37.037 milliseconds.
    Put32(b.data(), 84, 37037);
    Put32(b.data(), 88, 3720);
    Put32(b.data(), 92, 16384);
    // The slot codes fill bytes 96 to 383: 288 slots of five minutes, which make 24 hours.
    for (int i = 96; i < 384; ++i) b[i] = 0;
    // Slot 72 starts 72 * 5 = 360 minutes after noon, at 18:00. Twelve full slots of 300 s give
    // 3600 s, and the 120 s in slot 84 bring the total to the 3720 s stored above, ending at
    // 19:02.
    for (int i = 72; i <= 83; ++i) b[96 + i] = 255;
    b[96 + 84] = 120;
    return b;
}

// Drains a report. The matching Begin call must come first, and `next` advances the state inside
// `s`, so the lines can be taken once per Begin. An empty string is the end mark, never a line.
std::vector<std::string> Lines(S& s, std::string (S::*next)()) {
    std::vector<std::string> v;
    for (std::string line; !(line = (s.*next)()).empty();) v.push_back(line);
    return v;
}

// Fault: nights after the strategy's last date kept their slots, so "today
// only" granted all 512 nights and the module recorded until the card was
// full; and the sun of every one of those nights was asked for, so at 67 N
// (no sunset next June) nothing that uses the sun could be written at all.
// The tables are written onto a card and read back by the download's report.
TEST(SamplingTables, NightsAfterTheLastDateGetNoSlotAndTheirSunIsNotNeeded) {
    // In mid-September the sun sets at both latitudes used here, but the 512 table nights reach
    // into February 2028 and so cross a June without sunset at 67 N.
    FixedNow fixed({2026, 9, 15, 14, 30, 0, 0});
    qwtest::ScratchDir dir;
    // One card serves all six runs. After the first it holds exactly 512 tables, which still
    // counts as 0 extra, so the arguments of the write stay valid.
    const std::string path = MakeCard(dir, 16897);
    const struct {
        int preset;
        int nights;
    } periods[] = {{S::kTodayOnly, 1}, {S::kOneWeek, 7}, {S::kOneMonth, 30}};
    for (const double latitude : {52.0, 67.0}) {
        for (const auto& p : periods) {
            S s;
            s.SetTotalPreset(p.preset);
            s.SetSessionPreset(2);  // sunset to sunrise
            s.SetCapacity(100000);
            s.SetPositionDegrees(latitude, 20.0, 1.0);
            std::string error;
            ASSERT_TRUE(WriteSamplingTables(path, 16897, 0, s, error)) << latitude << " " << p.preset << error;

            const std::vector<std::uint8_t> card = qwtest::ReadBytes(path);
            S reader;
            SamplingReportFiles files(reader);
            ASSERT_TRUE(files.WriteSamplingReport(card.data(), dir.File("report.txt"), dir.File("table.txt")));
            // Night n lies in table sector n + 1, because sector 0 is the signature.
            for (int n = 0; n < 512; ++n) ASSERT_TRUE(files.AppendSamplingNight(card.data() + (n + 1) * 512, n));
            // A null sector ends the list of nights. It has to come before the files are read
            // back, as `files` is still alive at that point.
            ASSERT_TRUE(files.AppendSamplingNight(nullptr, 512));
            // The report's rows, one per table sector: the nights used and
            // their granted seconds; the last file sector stays where the
            // last used night left it.
            std::vector<int> used;
            const std::string report = qwtest::ReadFile(dir.File("report.txt"));
            const int first = I32(card.data() + 512, 64);  // the night of 15 September
            // Rows of unused nights have "No" in this column, so the search stops at used nights
            // alone.
            for (std::size_t at = report.find(" Yes\t"); at != std::string::npos; at = report.find(" Yes\t", at + 1)) {
                // Goes back to the start of the row, whose first six characters are the night
                // number padded with spaces. Without a newline before it, npos + 1 wraps to 0, the
                // start of the file.
                const std::size_t row = report.rfind('\n', at) + 1;
                used.push_back(std::stoi(report.substr(row, 6)) - first);
            }
            std::vector<int> expected(static_cast<std::size_t>(p.nights));
            for (int n = 0; n < p.nights; ++n) expected[static_cast<std::size_t>(n)] = n;
            // Comparing whole lists also catches a night that is missing, repeated or out of
            // order, which a count would not.
            EXPECT_EQ(used, expected) << latitude << " " << p.preset;
            for (int n = 0; n < 512; ++n) {
                const std::uint8_t* b = card.data() + (n + 1) * 512;
                EXPECT_EQ(I32(b, 88) > 0, n < p.nights) << latitude << " " << p.preset << " night " << n;
                if (n >= p.nights) {
                    // Table sector `p.nights` is the last used night. Later nights must repeat its
                    // last file sector, since they add no recording.
                    EXPECT_EQ(I32(b, 92), I32(card.data() + p.nights * 512, 92)) << n;
                }
            }
        }
    }
}

// The default table's rate comes from the sector itself: 16384 sectors over 3720 s is 4.404301 per
// second, so its single run ends at sector 16384.
TEST(SamplingReports, SignatureReportOfAHandBuiltSector) {
    const auto sector = SignatureSector();
    S s;
    EXPECT_EQ(s.BeginSignatureReport(sector.data()), "Standard info from Signature Sector\n");
    const std::vector<std::string> want = {
        "  DAT file size = 16897 sectors =    8.448 MegaBytes\n",
        "  Start delayed till 16 Jun 2026 @ 0630  \n",
        "  Begin recording at 1815:30.50 \n",
        "  End recording not set\n\nDefault Sampling Strategy from Signature Sector\n",
        "  Night Number of first recording date 9662\n",
        "  DAT offset of first data = 513 sectors\n",
        "  First recording date 15 Jun 2026 \n",
        "  Recording every day \n",
        "  No free sectors\n",
        "  Time lost per non-free sector (milliseconds) =   37.037\n",
        "  Total recording per night = 3720 seconds\n",
        "  Max sectors per day = 16384\n\nDefault Sampling Table\n"
        "For night: Max sectors = 16384, Tot seconds = 3720, Sectors/second = 4.404301\n",
        // 3720 s x 4.4043 sectors per second = 16 384 sectors.
        "  1800 to 1902:00  Total  3720 secs  To sector     16384\n",
    };
    EXPECT_EQ(Lines(s, &S::NextSignatureReportLine), want);
    // Reading the signature also leaves these two values in the strategy object, where the night
    // reports and the slot grid pick them up.
    EXPECT_EQ(s.totalSectors, 16897);
    EXPECT_EQ(s.firstDataSector, 513);
}

TEST(SamplingReports, NightReportsRunsAndTheirSectorEstimate) {
    S s;
    auto zero = SignatureSector();
    // Clears the minutes, hours and days of the delay in one store; the next line does the same
    // for the begin time. All zero means not set for both.
    Put32(zero.data(), 36, 0);
    Put32(zero.data(), 40, 0);
    // Needed before the night reports too: it gives the first data sector, 513, from which the
    // estimate for night 0 starts.
    s.BeginSignatureReport(zero.data());
    const auto head = Lines(s, &S::NextSignatureReportLine);
    EXPECT_EQ(head[1], "  Start not delayed\n");
    EXPECT_EQ(head[2], "  Begin recording not set\n");

    // A used night with every slot 255: one run over the whole night.
    std::array<std::uint8_t, 512> night;
    // Sets the 288 slot codes to 255 along with everything else; the header fields are then
    // overwritten one at a time.
    night.fill(0xFF);
    Put32(night.data(), 64, 9663);
    Put32(night.data(), 68, 3);
    Put32(night.data(), 72, (2026 << 16) + 6 * 256 + 16);
    Put32(night.data(), 76, 1);
    Put32(night.data(), 80, 12);
    Put32(night.data(), 84, 37037);
    Put32(night.data(), 88, 86400);
    // 8640 sectors over 86400 s is 0.1 per second, so the run over the whole night ends at 513 +
    // 8640 = 9153.
    Put32(night.data(), 92, 513 + 8640);
    EXPECT_EQ(s.BeginNightReport(0, night.data()), "Sampling data for Night Number 9663\n");
    const std::vector<std::string> want = {
        "  Tuesday 16 Jun 2026\n",
        "  Used for recording\n",
        "  Free sectors for tonight = 12\n",
        "  Time lost per non-free sector (milliseconds) =   37.037\n",
        "  Total recording time granted tonight (seconds) = 86400\n",
        "  Last file sector tonight = 9153\nRecording events tonight:\n",
        "  1200 to 1200:00  Total 86400 secs  To sector      9153\n",
    };
    // A run of 24 hours ends at the clock time it began, "1200 to 1200:00"; the total of 86400 s
    // tells it from an empty one.
    EXPECT_EQ(Lines(s, &S::NextNightReportLine), want);

    // A night not used for recording: heading, weekday and the flag only.
    std::array<std::uint8_t, 512> unused = night;
    // The free sectors, lost time and last sector are still in the bytes, so their absence from
    // the report is due to the flag.
    Put32(unused.data(), 76, 0);
    Put32(unused.data(), 88, 0);
    std::fill(unused.begin() + 96, unused.begin() + 384, 0);
    s.BeginNightReport(1, unused.data());
    EXPECT_EQ(Lines(s, &S::NextNightReportLine),
              (std::vector<std::string>{"  Tuesday 16 Jun 2026\n", "  Not used for recording\n"}));

    // A used night granted 0 s keeps the estimate finite and moves it by
    // one sector per run.
    std::array<std::uint8_t, 512> empty = night;
    Put32(empty.data(), 88, 0);
    std::fill(empty.begin() + 96, empty.begin() + 384, 0);
    // Slot 10 starts 50 minutes after noon, so 50 s there run from 12:50 to 12:50:50. The estimate
    // goes on from 9153 to 9154.
    empty[96 + 10] = 50;
    s.BeginNightReport(1, empty.data());
    const auto lines = Lines(s, &S::NextNightReportLine);
    EXPECT_EQ(lines.back(), "  1250 to 1250:50  Total    50 secs  To sector      9154\n");
}

TEST(SamplingReports, NightTableRowsKeepTheirColumns) {
    std::array<std::uint8_t, 512> night;
    night.fill(0);
    Put32(night.data(), 64, 9663);
    Put32(night.data(), 68, 3);
    Put32(night.data(), 72, (2026 << 16) + 6 * 256 + 16);
    Put32(night.data(), 76, 1);
    Put32(night.data(), 80, 12);
    Put32(night.data(), 84, 37037);
    Put32(night.data(), 88, 3600);
    Put32(night.data(), 92, 1000);
    S s;
    EXPECT_EQ(s.FormatNightTableRow(0, night.data()),
              "  9663\t  Tuesday\t  16 Jun 2026\t Yes\t        12\t  37.037\t        3600\t        1000\t\n");
    // Clears the flag alone. The other values remain in the sector, yet their columns must be
    // filled with spaces of the same width so that the table stays aligned.
    Put32(night.data(), 76, 0);
    const std::string unused = s.FormatNightTableRow(0, night.data());
    EXPECT_EQ(unused, "  9663\t  Tuesday\t  16 Jun 2026\t  No\t          \t        \t            \t            \t\n");
}

TEST(SamplingReports, SlotGridSpreadsTheSectorsOverTheGrantedSlots) {
    S s;
    // Set by hand because no signature sector is read here; the grid takes both values from the
    // object.
    s.totalSectors = 100000;
    s.firstDataSector = 513;
    std::array<std::uint8_t, 512> night;
    night.fill(0);
    Put32(night.data(), 64, 9663);
    Put32(night.data(), 88, 600);
    Put32(night.data(), 92, 513 + 15);  // 15 sectors over 600 s: 0.025 per second
    night[96 + 0] = 255;                // 12:00, 300 s -> 7.5 sectors
    night[96 + 1] = 255;                // 12:05, 300 s -> 7.5 + the carried half
    // Loads the night and returns the column heading; the rows follow one hour at a time from
    // FormatSlotGridRow.
    const std::string header = s.FormatSlotGrid(0, night.data());
    EXPECT_EQ(header.substr(0, 18), "    NN Time   :00 ");
    const std::string row = s.FormatSlotGridRow();
    std::string want = "  9663 1200   300 300";
    for (int i = 0; i < 10; ++i) want += "   0";
    // The running sector keeps its fraction between slots: 513 + 7.5 = 520.5 shows as 520, and
    // another 7.5 gives exactly 528. Rounding after each slot would drift. Slots without recording
    // repeat the last value.
    want += "        520      528";
    for (int i = 0; i < 10; ++i) want += "      528";
    EXPECT_EQ(row, want + "\n");
    // Counts from 1 because the 12:00 row was already taken above; 24 rows bring the night round
    // to 11:00.
    int rows = 1;
    std::string last;
    for (std::string r; !(r = s.FormatSlotGridRow()).empty(); ++rows) last = r;
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(last.substr(0, 12), "  9663 1100 ");
    // The extra newline after the last row leaves a blank line between one night's grid and the
    // next.
    EXPECT_EQ(last.substr(last.size() - 2), "\n\n");
}

// One row covers 36 slots, three hours of twelve, with a dot after each group of three slots and a
// wider gap between hours. The dots are separators and not marks: the fourth slot, 50 s, is the
// "=" after the first dot.
TEST(SamplingReports, GraphicRowMarksEachSlotBySeconds) {
    std::uint8_t codes[36] = {};
    codes[0] = 255;  // 300 s
    codes[1] = static_cast<std::uint8_t>(S::EncodeSlotSeconds(250));
    codes[2] = 150;
    codes[3] = 50;
    // Codes 201 and 100 sit near the edges of their bands: 201 still gets the "#" of 250 s, and
    // 100 the "=" of 50 s.
    codes[12] = 201;
    codes[35] = 100;
    EXPECT_EQ(S::FormatGraphicSummary(VRT64(21 * VRT64::Hour), codes),
              "21:00 to 00:00   X#+.=--.---.---  #--.---.---.---  ---.---.---.--=  \n\n\n\n");
}

TEST(SamplingReports, CheckFileAndDownloadReportsOfAWrittenCard) {
    FixedNow fixed;
    qwtest::ScratchDir dir;
    const std::string path = MakeCard(dir, 16897);
    S s = TodayAllDay();
    std::string error;
    ASSERT_TRUE(WriteSamplingTables(path, 16897, 0, s, error)) << error;

    // A fresh object, so what the reports show has to come from the card and not from the strategy
    // that wrote it.
    S reader;
    const std::string check = dir.File("SamplingTableCheck.txt");
    ASSERT_TRUE(WriteSamplingGraphic(path, check, reader, error)) << error;
    const std::string text = qwtest::ReadFile(check);
    // Finding the text at position 0 means the file begins with it.
    EXPECT_EQ(text.rfind("Key to Sampling Table graphic summaries\nX    300 seconds", 0), 0u);
    EXPECT_NE(text.find("Standard info from Signature Sector\n  DAT file size = 16897 sectors"), std::string::npos);
    EXPECT_NE(text.find("Sampling data for Night Number 9662\n  Monday 15 Jun 2026\n"), std::string::npos);
    // The last of the 512 nights, 9662 + 511, shows that the check file goes through the whole set
    // of tables.
    EXPECT_NE(text.find("Sampling data for Night Number 10173\n"), std::string::npos);
    EXPECT_NE(text.find("12:00 to 15:00   XXX.XXX.XXX.XXX  XXX.XXX.XXX.XXX  XXX.XXX.XXX.XXX  \n"), std::string::npos);
    EXPECT_FALSE(WriteSamplingGraphic(dir.File("none.dat"), check, reader, error));
    EXPECT_EQ(error, "Cannot open DAT file for reading");
    EXPECT_FALSE(WriteSamplingGraphic(path, dir.path() + "/no/such/folder/x.txt", reader, error));
    EXPECT_EQ(error, "Cannot open LOG file for writing");

    const std::vector<std::uint8_t> card = qwtest::ReadBytes(path);
    SamplingReportFiles files(reader);
    ASSERT_TRUE(
        files.WriteSamplingReport(card.data(), dir.File("SamplingTableReport.txt"), dir.File("SamplingTable.txt")));
    // Three nights are enough here: the one used and two after the last date. The null sector then
    // closes the list at index 3, so it need not run to 512.
    for (int n = 0; n < 3; ++n) ASSERT_TRUE(files.AppendSamplingNight(card.data() + (n + 1) * 512, n));
    ASSERT_TRUE(files.AppendSamplingNight(nullptr, 3));
    const std::string report = qwtest::ReadFile(dir.File("SamplingTableReport.txt"));
    EXPECT_NE(report.find("    NN\t      DOW\t"), std::string::npos);
    // Today only: the third night lies after the last date and records nothing.
    EXPECT_NE(report.find("  9664\tWednesday\t  17 Jun 2026\t  No\t"), std::string::npos);
    const std::string table = qwtest::ReadFile(dir.File("SamplingTable.txt"));
    EXPECT_NE(table.find("\n  9662 1200   300 300 300"), std::string::npos);
}

}  // namespace
