/*
 * Builds small card images in a scratch directory, writes them to DATA.DAT and checks what the
 * card scan makes of them. ScanCardHeader is tested through the CardHeader it fills,
 * ReportCardState through its error and its text for the user. The signature checks and
 * DeviceKindFromVersion are called directly, without a file. Each test overwrites the same path
 * again and again, so every expectation belongs to the image written last before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardreader/CardScan.h"
#include "cardreader/SignatureSector.h"
#include "tests/support/CardImage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::CardSector;

// A freshly initialised card: sector 0 and `blanks` free sectors.
std::vector<CardSector> Fresh(int blanks, CardSector zero = CardSector::Signature(0)) {
    // A default CardSector is a blank one, so growing the vector appends free sectors: Fresh(20)
    // gives 21 in all.
    std::vector<CardSector> v{zero};
    v.resize(static_cast<std::size_t>(blanks) + 1);
    return v;
}

// Data sectors after sector 0 (and `tables` table sectors), the version
// record in data sector `at` (0-based), then blanks.
std::vector<CardSector> Recorded(const std::string& version, int at = 0, int tables = 0) {
    // Data sectors are numbered from 1 again after the tables. Recorded("V40505", 9, 2) gives
    // sector 0, tables in 1 and 2, data in 3 to 12 with the version in 12, then four blanks: 17
    // sectors.
    std::vector<CardSector> v{CardSector::Signature(0)};
    for (int i = 0; i < tables; ++i) v.push_back(CardSector::Table(static_cast<std::uint32_t>(i + 1)));
    for (int i = 0; i <= at; ++i) {
        CardSector s = CardSector::Data(static_cast<std::uint32_t>(i + 1));
        if (i == at) s.At(200).Version(version);
        v.push_back(s);
    }
    v.resize(v.size() + 4);
    return v;
}

TEST(DeviceKindFromVersion, Table) {
    // For the V4 texts the fourth character makes the difference: '4' in V40495 gives 3, '5' in
    // V40505 gives 4. V4 alone, too short to have that character, is expected to give 3 as well.
    const std::pair<const char*, int> cases[] = {
        {"V2abcd", 1}, {"V3abcd", 2}, {"V40495", 3}, {"V40505", 4}, {"V4x49x", 3},
        {"V54xxx", 5}, {"V55xxx", 6}, {"V00.01", 6}, {"V00.02", 0}, {"V1xxxx", 0},
        {"V6xxxx", 0}, {"X2abcd", 0}, {"", 0},       {"V", 0},      {"V4", 3},
    };
    for (const auto& [text, kind] : cases) EXPECT_EQ(DeviceKindFromVersion(text), kind) << text;
}

TEST(SignatureSector, CardSignatureNeedsFullTextAndAFirstNight) {
    CardSector s = CardSector::Signature(10);
    EXPECT_TRUE(card::HasFullSignature(s.b.data()));
    EXPECT_FALSE(card::HasCardSignature(s.b.data()));  // no default table
    s.At(64).U32(32);                                  // first byte equals a blank: still a table
    EXPECT_TRUE(card::HasCardSignature(s.b.data()));
    // 65536 is stored as 00 00 01 00: a number that is not blank but too large for a first night.
    s.At(64).U32(65536);
    EXPECT_FALSE(card::HasCardSignature(s.b.data()));
    // A valid first night is put back, so that only the text can cause the refusal. The damage
    // begins at byte 20, behind the part that the prefix check reads.
    s.At(64).U32(9000).At(20).Text("damaged!");
    EXPECT_TRUE(card::HasSignaturePrefix(s.b.data()));
    EXPECT_FALSE(card::HasCardSignature(s.b.data()));
}

TEST(ScanCardHeader, FreshTablesAndData) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("DATA.DAT");

    qwtest::WriteCardImage(path, Fresh(20));
    CardHeader h;
    ASSERT_TRUE(ScanCardHeader(path, h));
    EXPECT_TRUE(h.noData);
    EXPECT_FALSE(h.hasTable);
    EXPECT_EQ(h.tableSectors, 0);
    EXPECT_EQ(h.deviceKind, 0);
    EXPECT_EQ(h.sectorCount, 21u);

    // The first night at byte 64 is what sets hasTable here; tableSectors is counted from the
    // sectors that follow.
    CardSector zero = CardSector::Signature(0);
    zero.At(64).U32(8900);
    std::vector<CardSector> v{zero};
    for (int i = 1; i <= 512; ++i) v.push_back(CardSector::Table(static_cast<std::uint32_t>(i)));
    v.resize(v.size() + 3);
    qwtest::WriteCardImage(path, v);
    ASSERT_TRUE(ScanCardHeader(path, h));
    EXPECT_TRUE(h.hasTable);
    EXPECT_EQ(h.tableSectors, 512);
    EXPECT_TRUE(h.noData);

    // Index 9 is the tenth data sector, the last one in which the version is still found.
    qwtest::WriteCardImage(path, Recorded("V40505", 9, 2));
    ASSERT_TRUE(ScanCardHeader(path, h));
    EXPECT_FALSE(h.noData);
    EXPECT_EQ(h.tableSectors, 2);
    EXPECT_EQ(h.version, "V40505");
    EXPECT_EQ(h.deviceKind, 4);

    qwtest::WriteCardImage(path, Recorded("V40505", 10));  // the eleventh data sector
    ASSERT_TRUE(ScanCardHeader(path, h));
    EXPECT_FALSE(h.noData);
    // h still held kind 4 from the scan before, so the 0 also shows that a successful scan clears
    // old results.
    EXPECT_EQ(h.deviceKind, 0);
}

TEST(ScanCardHeader, Failures) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("DATA.DAT");
    CardHeader h;
    // A marker value that no image here would produce; it must survive all the failing scans
    // below.
    h.tableSectors = 77;
    EXPECT_FALSE(ScanCardHeader(dir.File("missing.dat"), h));
    EXPECT_FALSE(ScanCardHeader(dir.path(), h));  // a folder

    qwtest::WriteCardImage(path, {CardSector::Signature(0)});  // no sector after 0
    EXPECT_FALSE(ScanCardHeader(path, h));
    qwtest::WriteCardImage(path, {CardSector::Signature(0), CardSector::Table(1)});  // ends in its tables
    EXPECT_FALSE(ScanCardHeader(path, h));
    // One letter away from the accepted prefix, with a blank sector behind it, so that the missing
    // second sector cannot be the reason for the failure.
    CardSector other;
    other.Text("Dravol");
    qwtest::WriteCardImage(path, {other, CardSector()});
    EXPECT_FALSE(ScanCardHeader(path, h));
    EXPECT_EQ(h.tableSectors, 77);  // untouched on failure

    // The scan is content with the prefix, unlike HasCardSignature, which wants the full text and
    // a first night.
    CardSector prefixOnly;
    prefixOnly.Text("Dravel and nothing else");
    qwtest::WriteCardImage(path, {prefixOnly, CardSector()});
    EXPECT_TRUE(ScanCardHeader(path, h));
}

TEST(ReportCardState, Texts) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("DATA.DAT");

    qwtest::WriteCardImage(path, Fresh(3));
    CardState s = ReportCardState(path);
    EXPECT_EQ(s.error, "");
    EXPECT_EQ(s.text, "Start not delayed\n\rStart time not set\n\rEnd time not set\n\rCF card empty/erased");

    // Start 2024-03-01 18:30, begin 18:00:00, end 06:00:00; tables; data.
    CardSector zero = CardSector::Signature(0, {30, 6, 8826 & 0xFF, 8826 >> 8}, {0, 0, 0, 6}, {0, 0, 0, 18});
    std::vector<CardSector> v = Recorded("V2abcd", 0, 2);
    // Recorded makes its own sector 0 without any times; it is replaced by the one that has them.
    v[0] = zero;
    qwtest::WriteCardImage(path, v);
    s = ReportCardState(path);
    // The start bytes count from noon on 1 January 2000: 8826 days lead to 1 March 2024, and 6
    // hours 30 minutes after noon is 18:30. Begin and end are plain clock hours, 18 and 6.
    EXPECT_EQ(s.text,
              "Start delayed till Fri 01 Mar 2024 @ 18:30\n\rStart time  18:00:00\n\rEnd time    06:00:00\n\r"
              "Card has Sampling Table\n\rCF card has data\n\rDevice: KORVO, early model");

    v = {CardSector::Signature(0)};  // nothing after sector 0
    qwtest::WriteCardImage(path, v);
    // ScanCardHeader fails on such an image, but the report still describes it. The three unset
    // time lines take 19 + 20 + 18 = 57 characters with their line ends, so the card's state
    // starts at 57.
    EXPECT_EQ(ReportCardState(path).text.substr(57), "CF card has no data");
    // Blank except for its first byte, which makes it neither a free sector nor a data sector.
    CardSector strange;
    strange.b[0] = 0x00;
    qwtest::WriteCardImage(path, {CardSector::Signature(0), strange});
    EXPECT_EQ(ReportCardState(path).text.substr(57), "CF card strange !");
}

TEST(ReportCardState, DeviceOfEachKind) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("DATA.DAT");
    const std::pair<const char*, const char*> kinds[] = {
        {"V1abcd", "none"}, {"V2abcd", "KORVO, early model"}, {"V3abcd", "KORVO, late model"}, {"V40100", "QX1"},
        {"V40900", "QX2"},  {"V51xxx", "Tovel Logger"},       {"V00.01", "Vireta Fenick"},
    };
    for (const auto& [version, name] : kinds) {
        qwtest::WriteCardImage(path, Recorded(version, 3));
        const CardState s = ReportCardState(path);
        // Lines are separated by "\n\r", so the text after the last '\r' is the last line, the
        // device.
        EXPECT_EQ(s.text.substr(s.text.rfind('\r') + 1), std::string("Device: ") + name) << version;
    }
}

TEST(ReportCardState, Errors) {
    qwtest::ScratchDir dir;
    const std::string path = dir.File("DATA.DAT");
    EXPECT_EQ(ReportCardState(dir.File("missing")).error, "Couldn't open input file");
    // 100 bytes are less than one sector of 512, so reading fails before the signature is looked
    // at.
    qwtest::WriteFile(path, std::string(100, 'D'));
    EXPECT_EQ(ReportCardState(path).error, "ERROR - Couldn't read first sector");
    qwtest::WriteCardImage(path, {CardSector(), CardSector()});
    EXPECT_EQ(ReportCardState(path).error, "ERROR - Bad input file");
    qwtest::WriteCardImage(path, {CardSector::Signature(0), CardSector::Table(1)});
    // ReadFile finishes before WriteFile replaces the file. The result has two whole sectors and
    // 100 bytes of a third, which the scan reaches after stepping over the table.
    qwtest::WriteFile(path, qwtest::ReadFile(path) + std::string(100, ' '));
    const CardState s = ReportCardState(path);
    EXPECT_EQ(s.error, "ERROR - Couldn't read sector");
    // Sector 0 was readable, yet no partial report may come with an error.
    EXPECT_EQ(s.text, "");
}

}  // namespace
