/*
 * Rebuilds card files from damaged input and compares the output byte by byte with what the sector
 * numbers call for. Both fixers work in two steps: a scan fills a set of counts, from which the
 * report text is made, and a write takes the same counts to produce a new file. DiskFixer reads a
 * whole volume and places each sector by its number, filling the gaps, while FileFixer reads one
 * card file and packs the sectors in order without gaps. The helpers build the input sector by
 * sector, and FixDisk and FixFile run the steps in sequence and keep each result for the tests.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "cardreader/DiskFixer.h"
#include "cardreader/FileFixer.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;
using Bytes = std::vector<std::uint8_t>;

// Stands for sectors that belong to no card file. As a first sector it is also what makes
// FileFixer refuse its input.
CardSector Zeros() {
    CardSector s;
    s.b.fill(0);
    return s;
}

// Numbers lo..hi as data sectors, each marked with its number in byte 300.
std::vector<CardSector> Numbered(std::uint32_t lo, std::uint32_t hi) {
    // The mark in byte 300 lets a comparison catch a sector whose contents were mixed with
    // another's. hi must be below 0xFFFFFFFF, or k would wrap to 0 and the loop would not end.
    std::vector<CardSector> v;
    for (std::uint32_t k = lo; k <= hi; ++k) {
        CardSector s = CardSector::Data(k);
        s.At(300).U32(k);
        v.push_back(s);
    }
    return v;
}

// Parts keep the order given, which is how the tests place gaps, shuffles and later duplicates.
std::vector<CardSector> Cat(std::initializer_list<std::vector<CardSector>> parts) {
    std::vector<CardSector> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// A raw card volume: a boot sector and file-system sectors (zeros), then
// the card file's sectors, then unused space (so the card file's numbers
// lie within the volume).
std::vector<CardSector> Volume(const std::vector<CardSector>& file, int tail = 300) {
    // The card file's sector 0 thus lies at volume sector 8, so a sector's place in the volume
    // differs from its number.
    std::vector<CardSector> v(8, Zeros());
    v.insert(v.end(), file.begin(), file.end());
    v.insert(v.end(), static_cast<std::size_t>(tail), Zeros());
    return v;
}

Bytes Image(const std::vector<CardSector>& sectors) {
    Bytes b;
    for (const auto& s : sectors) b.insert(b.end(), s.b.begin(), s.b.end());
    return b;
}

// The file must hold at least n + 1 whole sectors, or the iterators would pass its end; callers
// assert the size first.
Bytes SectorOf(const Bytes& file, std::size_t n) {
    return Bytes(file.begin() + static_cast<long>(n * 512), file.begin() + static_cast<long>((n + 1) * 512));
}

// Keeps what each step of one disk recovery returned, so a test can check the counts and the
// report apart from the file written.
struct DiskRun {
    DiskFixer::Result scan, write;
    DiskFixer::Scan counts;
    std::string report;
    Bytes out;
};

// Write runs even when the scan found nothing, so that its refusal can be tested. Scan and write
// share one open fetcher and one set of counts.
DiskRun FixDisk(const qwtest::ScratchDir& dir, const std::vector<CardSector>& volume) {
    const std::string image = dir.path() + "volume.img";
    qwtest::WriteCardImage(image, volume);
    platform::SectorFetcher f;
    DiskRun r;
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one.
    EXPECT_EQ(f.Open(image), 1);
    std::atomic<int> stop{0};
    r.scan = DiskFixer::ScanVolume(f, stop, {}, r.counts);
    r.report = DiskFixer::ReportText(r.counts);
    r.write = DiskFixer::Write(f, r.counts, dir.path() + "Batfile.dat", stop, {});
    r.out = qwtest::ReadBytes(dir.path() + "Batfile.dat");
    return r;
}

TEST(DiskFixer, RecoversALostFileWhole) {
    qwtest::ScratchDir dir;
    // Sector 0, 250 data sectors and 50 blanks make 301 sectors. With 8 before and 300 after them
    // the volume has 609, so the last one scanned is 608.
    const auto file = Cat({{CardSector::Signature(300)}, Numbered(1, 250), std::vector<CardSector>(50)});
    const DiskRun r = FixDisk(dir, Volume(file));
    ASSERT_TRUE(r.write.ok) << r.write.message;
    EXPECT_EQ(r.write.message, "Pass 2 data recovery complete");
    // Every sector of the volume is looked at, its last one included.
    EXPECT_EQ(r.scan.message, "Scanned  file sector " + std::to_string(8 + 301 + 300 - 1));
    EXPECT_EQ(r.report,
              "Scanned input disk\nMin valid sector# = 1\nMax valid sector# = 250\nValid data sectors found = 250\n"
              "Missing sectors = 0\nNon-sequential sectors = 0\n\nContinue ?");
    // The output ends at the highest data number: sector 0 and 250 data sectors are written, and
    // the 50 blanks are not.
    const Bytes whole = Image(file);
    EXPECT_EQ(r.out, Bytes(whole.begin(), whole.begin() + 251 * 512));
}

// The lowest number found goes to output sector 1, so number k lands in sector k - 99 here. In the
// second case 150 to 189 are missing, which are sectors 51 to 90: the first ten are filled with
// 0x20 and the other thirty with zeros. A range of 0 to 0 matches nothing, as n starts at 1.
TEST(DiskFixer, PlacesSectorsByNumberWithBlanksAndHoles) {
    const struct {
        const char* name;
        std::vector<CardSector> data;
        std::int64_t missing, nonSequential;
        std::size_t blankFrom, blankTo, zeroFrom, zeroTo;
    } cases[] = {
        {"gap inside the blanks", Cat({Numbered(100, 149), Numbered(160, 199)}), 10, 1, 51, 60, 0, 0},
        {"gap beyond the blanks", Cat({Numbered(100, 149), Numbered(190, 199)}), 40, 1, 51, 60, 61, 90},
        // The highest number comes first: the whole card is still copied.
        {"shuffled", Cat({Numbered(150, 199), Numbered(100, 149)}), 0, 1, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qwtest::ScratchDir dir;
        const DiskRun r = FixDisk(dir, Volume(Cat({{CardSector::Signature(0)}, c.data})));
        ASSERT_TRUE(r.write.ok) << r.write.message;
        EXPECT_EQ(r.counts.counts.minimum, 100u);
        EXPECT_EQ(r.counts.counts.maximum, 199u);
        EXPECT_EQ(r.counts.counts.Missing(), c.missing);
        EXPECT_EQ(r.counts.counts.nonSequential, static_cast<std::uint64_t>(c.nonSequential));
        // The size follows from the range, not from the sectors found: numbers 100 to 199 give 100
        // sectors plus sector 0, also when 40 are missing.
        ASSERT_EQ(r.out.size(), 101u * 512);
        for (std::size_t n = 1; n <= 100; ++n) {
            const Bytes s = SectorOf(r.out, n);
            if (n >= c.blankFrom && n <= c.blankTo)
                EXPECT_EQ(s, Bytes(512, 0x20)) << n;
            else if (n >= c.zeroFrom && n <= c.zeroTo)
                EXPECT_EQ(s, Bytes(512, 0)) << n;
            else
                EXPECT_EQ(s[0] == 0xF0 ? s[1] | s[2] << 8 : -1, static_cast<int>(n + 99)) << n;
        }
    }
}

TEST(DiskFixer, WithoutSignatureWritesANewOneAndTakesOnlyDataSectors) {
    qwtest::ScratchDir dir;
    CardSector crcErased = CardSector::Data(6, 0xF1);
    crcErased.b[0] = 0x20;
    CardSector crcWhole = CardSector::Data(7, 0xF1);  // first byte 0xF0: not taken
    CardSector erased = CardSector::Data(8);
    erased.b[0] = 0x20;  // an erased sector of type 0xFF: not taken
    // Of the last three only crcErased counts, giving six with the five numbered ones: an 0xF1
    // sector is taken when its first byte is 0x20, an 0xFF sector when it is 0xF0.
    const DiskRun r = FixDisk(dir, Volume(Cat({Numbered(1, 5), {crcErased, crcWhole, erased}})));
    ASSERT_TRUE(r.write.ok) << r.write.message;
    EXPECT_NE(r.report.find("Valid data sectors found = 6\n"), std::string::npos) << r.report;
    EXPECT_NE(r.report.find("No Signature Sector found but data present\n\nTry to reconstitute file ?"),
              std::string::npos);
    ASSERT_EQ(r.out.size(), 7u * 512);
    // The new sector 0 starts as 0x20 throughout, with 32 characters of text in front. Bytes 32 to
    // 47 and 52 to 55 are zero and byte 48 is 1; bytes 49 to 51 and those from 56 on keep the
    // fill.
    Bytes zero(512, 0x20);
    const std::string sig = "Dravelin        zero-cross cards";
    std::copy(sig.begin(), sig.end(), zero.begin());
    std::fill(zero.begin() + 32, zero.begin() + 48, 0);
    zero[48] = 1;
    std::fill(zero.begin() + 52, zero.begin() + 56, 0);
    EXPECT_EQ(SectorOf(r.out, 0), zero);
    EXPECT_EQ(SectorOf(r.out, 6), Bytes(crcErased.b.begin(), crcErased.b.end()));
}

TEST(DiskFixer, LaterCopyOfANumberWins) {
    qwtest::ScratchDir dir;
    CardSector again = CardSector::Data(3);
    again.At(300).Text("again");
    // The second number 3 comes after 5 in the volume. It replaces the first in sector 3 and adds
    // no sector, so the output still has six.
    const DiskRun r = FixDisk(dir, Volume(Cat({{CardSector::Signature(0)}, Numbered(1, 5), {again}})));
    ASSERT_TRUE(r.write.ok);
    ASSERT_EQ(r.out.size(), 6u * 512);
    EXPECT_EQ(SectorOf(r.out, 3), Bytes(again.b.begin(), again.b.end()));
}

// A stray number far past the card must not size the output.
TEST(DiskFixer, NumbersBeyondTheVolumeAreNotData) {
    qwtest::ScratchDir dir;
    const DiskRun r = FixDisk(
        dir,
        Volume(Cat({{CardSector::Signature(0)}, Numbered(1, 5), Numbered(0xFFFFFFF0u, 0xFFFFFFF0u), Numbered(6, 9)})));
    ASSERT_TRUE(r.write.ok) << r.write.message;
    // The stray number is counted apart and leaves the sequence alone: 6 still follows 5, so
    // nothing counts as non-sequential and the output is sector 0 plus nine.
    EXPECT_EQ(r.counts.outOfRange, 1u);
    EXPECT_EQ(r.counts.counts.maximum, 9u);
    EXPECT_EQ(r.counts.counts.nonSequential, 0u);
    EXPECT_EQ(r.out.size(), 10u * 512);
}

TEST(DiskFixer, EmptyScanIsRefused) {
    qwtest::ScratchDir dir;
    // A signature but no data: no range to rebuild.
    const DiskRun r = FixDisk(dir, Volume({CardSector::Signature(100), CardSector(), CardSector()}));
    // Finding no data is not a failed scan. The empty report is the sign that there is nothing to
    // confirm, and Write then refuses and leaves no output file.
    EXPECT_TRUE(r.scan.ok);
    EXPECT_EQ(r.report, "");
    EXPECT_FALSE(r.write.ok);
    EXPECT_EQ(r.write.message, "No data found, operation aborted");
    EXPECT_FALSE(qwtest::Exists(dir.path() + "Batfile.dat"));
}

TEST(DiskFixer, RefusesToWriteOntoTheVolumeItReads) {
    qwtest::ScratchDir dir;
    const std::string image = dir.path() + "volume.img";
    qwtest::WriteCardImage(image, Volume(Cat({{CardSector::Signature(0)}, Numbered(1, 5)})));
    const Bytes before = qwtest::ReadBytes(image);
    platform::SectorFetcher f;
    ASSERT_EQ(f.Open(image), 1);
    std::atomic<int> stop{0};
    DiskFixer::Scan scan;
    ASSERT_TRUE(DiskFixer::ScanVolume(f, stop, {}, scan).ok);
    // The output path is the volume itself. The refusal has to come before the file is opened for
    // writing, since truncating it would destroy the data to be recovered.
    const DiskFixer::Result w = DiskFixer::Write(f, scan, image, stop, {});
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.message, "ERROR - The output file must not be on the drive being recovered");
    EXPECT_EQ(qwtest::ReadBytes(image), before);
}

TEST(DiskFixer, StopEndsTheScanAndWritesNothing) {
    qwtest::ScratchDir dir;
    const std::string image = dir.path() + "volume.img";
    qwtest::WriteCardImage(image, Volume(Numbered(1, 300)));
    platform::SectorFetcher f;
    ASSERT_EQ(f.Open(image), 1);
    std::atomic<int> stop{1};
    DiskFixer::Scan scan;
    // The same Scan object and fetcher are used again after the stopped scan, so a stop must leave
    // both fit for a full scan.
    EXPECT_EQ(DiskFixer::ScanVolume(f, stop, {}, scan).message, "Process stopped by user");
    stop = 0;
    ASSERT_TRUE(DiskFixer::ScanVolume(f, stop, {}, scan).ok);
    stop = 1;
    EXPECT_EQ(DiskFixer::Write(f, scan, dir.path() + "out.dat", stop, {}).message, "Process stopped by user");
    // The volume image must be alone in the folder: a stopped write leaves no partial output
    // behind.
    EXPECT_EQ(qwtest::FilesIn(dir.path()), std::vector<std::string>{"volume.img"});
}

// The FileFixer counterpart of DiskRun; write keeps its default value when the scan fails.
struct FileRun {
    FileFixer::Result scan, write;
    FileFixer::Scan counts;
    std::string report;
    Bytes out;
};

// Numbers beyond limit are counted as out of range and not as data. The default allows about four
// million; a test lowers it to reach that case with a small file.
FileRun FixFile(const qwtest::ScratchDir& dir, const std::vector<CardSector>& file, std::uint64_t limit = 1u << 22) {
    const std::string in = dir.path() + "DATA.DAT";
    qwtest::WriteCardImage(in, file);
    std::atomic<int> stop{0};
    FileRun r;
    r.scan = FileFixer::ScanFile(in, limit, stop, {}, r.counts);
    r.report = FileFixer::ReportText(r.counts);
    if (r.scan.ok) r.write = FileFixer::Write(in, r.counts, dir.path() + "Batfile2.dat", stop, {});
    r.out = qwtest::ReadBytes(dir.path() + "Batfile2.dat");
    return r;
}

TEST(FileFixer, SortsShuffledSectorsIntoOrder) {
    qwtest::ScratchDir dir;
    const CardSector zero = CardSector::Signature(1200);
    // The only break in the sequence is from 1000 to 1, hence one non-sequential sector in the
    // scan.
    const FileRun r = FixFile(dir, Cat({{zero}, Numbered(501, 1000), Numbered(1, 500), std::vector<CardSector>(20)}));
    ASSERT_TRUE(r.write.ok) << r.write.message;
    EXPECT_EQ(r.write.message, "File fixing complete");
    EXPECT_EQ(r.report,
              "Scanned input file\nMin valid sector# = 1\nMax valid sector# = 1000\nValid data sectors found = 1000\n"
              "Missing sectors = 0\nNon-sequential sectors = 1\n\nContinue ?");
    // The final text is made from the counts of what was written, not of what was scanned, so the
    // non-sequential count drops from 1 to 0.
    EXPECT_EQ(FileFixer::FinalText(r.write.written),
              "Generated repaired file\nMin valid sector# = 1\nMax valid sector# = 1000\n"
              "Valid data sectors written = 1000\nMissing sectors = 0\nNon-sequential sectors = 0");
    EXPECT_EQ(r.out, Image(Cat({{zero}, Numbered(1, 1000)})));
}

TEST(FileFixer, DropsGapsCrcSectorsAndEarlierDuplicates) {
    qwtest::ScratchDir dir;
    CardSector again = CardSector::Data(5);
    again.At(300).Text("again");
    const CardSector zero = CardSector::Signature(0);
    CardSector erased = CardSector::Data(50);
    erased.b[0] = 0x20;
    const FileRun r = FixFile(dir, Cat({{zero},
                                        Numbered(21, 30),
                                        {CardSector::Data(40, 0xF1)},
                                        Numbered(1, 9),
                                        {again},
                                        {erased},
                                        std::vector<CardSector>(3)}));
    ASSERT_TRUE(r.write.ok) << r.write.message;
    // The scan counts both copies of number 5: 10 + 9 + 1 = 20. The 0xF1 sector and the erased one
    // are not among them.
    EXPECT_EQ(r.counts.counts.dataSectors, 20u);
    // Written are 1 to 9 and 21 to 30, 19 sectors in a range of 30, so 11 are missing and the step
    // from 9 to 21 is the one break. The gap is not filled: 21 directly follows 9 in the output.
    EXPECT_EQ(r.write.written.Missing(), 11);
    EXPECT_EQ(r.write.written.nonSequential, 1u);
    auto expected = Cat({{zero}, Numbered(1, 4), {again}, Numbered(6, 9), Numbered(21, 30)});
    EXPECT_EQ(r.out, Image(expected));
}

TEST(FileFixer, RefusesBadInputEmptyScansAndStrayNumbers) {
    {
        qwtest::ScratchDir dir;
        const FileRun r = FixFile(dir, {Zeros(), CardSector::Data(1)});
        EXPECT_EQ(r.scan.message, "ERROR - Bad input file");
    }
    {
        qwtest::ScratchDir dir;
        const FileRun r = FixFile(dir, {CardSector::Signature(3), CardSector(), CardSector()});
        EXPECT_TRUE(r.scan.ok);
        EXPECT_EQ(r.report, "");
        EXPECT_EQ(r.write.message, "No data found, operation aborted");
        EXPECT_FALSE(qwtest::Exists(dir.path() + "Batfile2.dat"));
    }
    {
        qwtest::ScratchDir dir;
        // With a limit of 4096 the number 5000 is left out, so the highest is 3 and the output is
        // sector 0 plus three.
        const FileRun r = FixFile(dir, Cat({{CardSector::Signature(0)}, Numbered(1, 3), Numbered(5000, 5000)}), 4096);
        ASSERT_TRUE(r.write.ok);
        EXPECT_EQ(r.counts.outOfRange, 1u);
        EXPECT_EQ(r.counts.counts.maximum, 3u);
        EXPECT_EQ(r.out.size(), 4u * 512);
    }
    qwtest::ScratchDir dir;
    std::atomic<int> stop{0};
    FileFixer::Scan scan;
    EXPECT_EQ(FileFixer::ScanFile(dir.path() + "none.dat", 100, stop, {}, scan).message, "Couldn't open input file");
}

}  // namespace
