/*
 * Checks the decoding of binary PDA records and the conversions built on it: a PDA log into GPSU
 * text or an Excel table, and GPSU text into TOPO lines. Each conversion test puts a source into a
 * scratch folder, calls Run and compares the whole output, whose path is derived from the source
 * path. Run returns 1 when done, 0 when stopped and -1 on failure, and leaves its texts in
 * statusText and messageText.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "positions/GPSconverter.h"
#include "positions/PdaRecord.h"
#include "tests/positions/PdaTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

using qwtest::Pda;

// The Timezone line carries the zone handed to Run, so this head fits only runs with a zone of 10.
const std::string kGpsuHead =
    "\r\nS DateFormat=yyyy-mm-d\r\nS Timezone=10\r\nS Units=M,M\r\nS SymbolSet=1\r\n"
    "\r\nH R\r\n"
    "M E               WGS 84 100 +0.000000e+00 +0.000000e+00   +0   +0    +0\r\n\r\n"
    "F Latitude   Longitude   Alt(m)   Date       Time     S\r\n";

const std::string kExcelHead =
    "Excel compatible text file from GPS.VRG file stored in PDA\r\n"
    "Datum = WGS84\r\n"
    "DateTimeFormat = yyyy-mm-dd hh:mm:ss\r\nLatitude = degrees North, Longitude = degrees East\r\n"
    "Altitude = metres ASL\r\nPDOP, HDOP, VDOP in metres\r\nTimezone = 1\r\n\r\n"
    "            DateTime\t      Latitude\t      Longitude\t   Alt\t   Valid\t Nsats\t PDOP\t HDOP\t VDOP\r\n";

TEST(PdaRecord, DecodesFieldsLikeAtoiAndNamesFixKinds) {
    std::uint8_t b[32] = {};
    PdaRecord r = Pda(23, 59, 58, -33.5, 151.25, 1.5, '>');
    r.Encode(b);
    const PdaRecord d = PdaRecord::Decode(b);
    EXPECT_EQ(d.Time().Format("YYYY-MM-DD hh:mm:ss"), "2024-06-01 23:59:58");
    // Positions are stored as whole millionths of a degree and elevations as thousandths of a
    // metre: -33.5 becomes -33500000 and 1.5 becomes 1500.
    EXPECT_EQ(d.latitude, -33500000);
    EXPECT_EQ(d.altitude, 1500);
    EXPECT_STREQ(PdaRecord::FixText(d.fixKind), "DGPS 3D");

    // Digit pairs as atoi reads them: blanks first, digits up to another character.
    const struct {
        // The last pair stays in the buffer and is used again after the loop, so it has to be one
        // that gives no valid month.
        const char* pair;
        int value;
    } pairs[] = {{"07", 7}, {" 7", 7}, {"7x", 7}, {"xx", 0}, {"-3", -3}};
    for (const auto& c : pairs) {
        // Bytes 2 and 3 hold the month. Only these two change, so the rest of the encoded record
        // stays valid and the month alone decides the result.
        b[2] = static_cast<std::uint8_t>(c.pair[0]);
        b[3] = static_cast<std::uint8_t>(c.pair[1]);
        EXPECT_EQ(PdaRecord::Decode(b).month, c.value) << c.pair;
    }
    EXPECT_EQ(PdaRecord::Decode(b).Time(), VRT64(VRT64::Invalid));  // month -3: no date

    // The kind is a character code and not a number. Codes outside the known ones, including a
    // zero byte, give "Invalid" and never a null text.
    const struct {
        char code;
        const char* text;
    } kinds[] = {{'1', "GPS"},    {'2', "DGPS"},    {'5', "GPS 2D"},  {'6', "DGPS 2D"},
                 {'=', "GPS 3D"}, {'>', "DGPS 3D"}, {'3', "Invalid"}, {0, "Invalid"}};
    // The code is printed as a number because a zero byte would not show in the failure message.
    for (const auto& k : kinds) EXPECT_STREQ(PdaRecord::FixText(k.code), k.text) << int(k.code);
}

TEST(GPSconverter, OutputNames) {
    // For TOPO the name is cut at _GPSU and all that follows is dropped, so a_GPSU_b becomes
    // a_TOPO. Otherwise the extension is replaced. A dot in a folder name is no extension:
    // /d.x/log keeps its folder and just gains the ending.
    const struct {
        const char* source;
        int kind;
        const char* out;
    } cases[] = {
        {"/d/trip_GPSU.txt", GPSconverter::TopoOutput, "/d/trip_TOPO.txt"},
        {"/d/trip.txt", GPSconverter::TopoOutput, "/d/trip_TOPO.txt"},
        {"/d/a_GPSU_b.txt", GPSconverter::TopoOutput, "/d/a_TOPO.txt"},
        {"/d/log.vrg", GPSconverter::GpsuOutput, "/d/log_GPSU.txt"},
        {"/d/log.vrg", GPSconverter::ExcelOutput, "/d/log_EXCEL.txt"},
        {"/d.x/log", GPSconverter::ExcelOutput, "/d.x/log_EXCEL.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(GPSconverter::OutputPath(c.source, c.kind), c.out) << c.source;
}

TEST(GPSconverter, PdaToGpsuLinesByteForByte) {
    qwtest::ScratchDir dir;
    const std::string src = dir.File("log.vrg");
    PdaRecord bad = Pda(10, 0, 2, 95.0, 1.0);  // latitude out of range: no line
    std::vector<std::uint8_t> bytes =
        qwtest::PdaBytes({Pda(10, 0, 0, -33.5, 151.25), bad, Pda(14, 30, 5, 51.500001, -0.12, 3.0, '1')});
    // The 20 extra bytes are digits, so they could pass for data if a partial record were decoded.
    bytes.resize(bytes.size() + 20, '9');  // a short last record is not read
    qwtest::WriteBytes(src, bytes);
    GPSconverter c;
    // GPSU times are shifted to local time with the date carried along: 14:30:05 plus 10 hours is
    // 00:30:05 on the next day. The record without a valid latitude leaves no gap or blank line,
    // and the run still counts as successful.
    ASSERT_EQ(c.Run(GPSconverter::PdaInput, GPSconverter::GpsuOutput, src, 10.0, 0), 1);
    EXPECT_EQ(c.statusText, "Operation successful");
    EXPECT_EQ(qwtest::ReadFile(dir.File("log_GPSU.txt")),
              kGpsuHead +
                  "T S33.500000 E151.250000     12.3 2024-06-01 20:00:00 1\r\n"
                  "T N51.500001 W000.120000      3.0 2024-06-02 00:30:05 0\r\n");
}

TEST(GPSconverter, PdaToExcelRowsAndThinning) {
    qwtest::ScratchDir dir;
    const std::string src = dir.File("GPS.vrg");
    // The seconds 0, 3, 5, 9 and 10 are chosen to separate the thinning steps, and the kinds
    // include '3', which has no valid fix. The table keeps that row and marks it Invalid.
    qwtest::WritePda(src, {Pda(10, 0, 0, -33.5, 151.25), Pda(10, 0, 3, 1, 2, 0, '3'), Pda(10, 0, 5, 1, 2, 0, '1'),
                           Pda(10, 0, 9, 1, 2), Pda(10, 0, 10, 1, 2, -5.7, '6')});
    // Elevations are rounded to whole metres, not cut: 12.3 shows as 12 and -5.7 as -6. The times
    // stay as they are in the log, unlike those of the GPSU output.
    const std::string row0 =
        " 2024-06-01 10:00:00\t    -33.500000\t     151.250000\t    12\t  GPS 3D\t     7\t  1.5\t  0.9\t  2.1\t\r\n";
    const std::string row3 =
        " 2024-06-01 10:00:03\t      1.000000\t       2.000000\t     0\t Invalid\t     7\t  1.5\t  0.9\t  2.1\t\r\n";
    const std::string row5 =
        " 2024-06-01 10:00:05\t      1.000000\t       2.000000\t     0\t     GPS\t     7\t  1.5\t  0.9\t  2.1\t\r\n";
    const std::string row9 =
        " 2024-06-01 10:00:09\t      1.000000\t       2.000000\t    12\t  GPS 3D\t     7\t  1.5\t  0.9\t  2.1\t\r\n";
    const std::string row10 =
        " 2024-06-01 10:00:10\t      1.000000\t       2.000000\t    -6\t DGPS 2D\t     7\t  1.5\t  0.9\t  2.1\t\r\n";
    // At five seconds the records at 0, 5 and 10 remain while 3 and 9 are dropped. At one minute
    // only the first is left, as all five lie within ten seconds.
    const struct {
        int thinning;
        std::string rows;
    } cases[] = {
        {GPSconverter::AllRecords, row0 + row3 + row5 + row9 + row10},
        {GPSconverter::FiveSeconds, row0 + row5 + row10},
        {GPSconverter::OneMinute, row0},
    };
    for (const auto& c : cases) {
        GPSconverter conv;
        ASSERT_EQ(conv.Run(GPSconverter::PdaInput, GPSconverter::ExcelOutput, src, 1.5, c.thinning), 1);
        // All three runs write to the same path, so the comparison also shows that each run
        // replaces the earlier output instead of adding to it.
        EXPECT_EQ(qwtest::ReadFile(dir.File("GPS_EXCEL.txt")), kExcelHead + c.rows) << c.thinning;
    }
}

TEST(GPSconverter, GpsuToTopoLines) {
    qwtest::ScratchDir dir;
    // Points count only after a column line, and both T and W lines are taken. Hemisphere letters
    // may be lower case, and a bare line feed ends a line as well as a full line end does. Lines
    // that do not fit are passed over without ending the run.
    const std::string src = dir.Write("trip_GPSU.txt",
                                      "H R\r\n"
                                      "T N51.500000 W000.120000 5.0 2024-06-01 10:00:00 1\r\n"  // no columns yet
                                      "F Latitude   Longitude   Alt(m)\r\n"
                                      "\r\n"
                                      "T N51.500000 W000.120000      5.0 2024-06-01 10:00:00 1\r\n"
                                      "W s01.250000 e002.500000 x\n"
                                      "T X51.500000 W000.120000 5.0\r\n"  // no hemisphere letter
                                      "T N51.500000 W000.120000\r\n"      // no blank after the longitude
                                      "T N5\r\n"                          // shorter than the columns
                                      "X N51.500000 W000.120000 5.0\r\n");
    GPSconverter c;
    ASSERT_EQ(c.Run(GPSconverter::GpsuInput, GPSconverter::TopoOutput, src, 0, 0), 1);
    // The end text differs from that of the PDA conversions, which report "Operation successful".
    EXPECT_EQ(c.statusText, "Conversion successful");
    // The letter turns into a sign and the digits keep their leading zeros, so W000.120000 becomes
    // -000.120000. North and east get no sign.
    EXPECT_EQ(qwtest::ReadFile(dir.File("trip_TOPO.txt")), "51.500000\t-000.120000\t\r\n-01.250000\t002.500000\t\r\n");
}

TEST(GPSconverter, FailuresStopAndEmptyInput) {
    qwtest::ScratchDir dir;
    GPSconverter c;
    // A failed run sets both texts: messageText names the cause, and statusText says that the run
    // was given up.
    EXPECT_EQ(c.Run(GPSconverter::PdaInput, GPSconverter::GpsuOutput, dir.File("none.vrg"), 10, 0), -1);
    EXPECT_EQ(c.messageText, "Cannot open input file");
    EXPECT_EQ(c.statusText, "Couldn't open input file - Aborted");

    const std::string src = dir.File("a.vrg");
    qwtest::WritePda(src, {Pda(1, 0, 0, 1, 1), Pda(1, 0, 1, 1, 1)});
    dir.Folder("a_EXCEL.txt");  // a folder where the output belongs
    EXPECT_EQ(c.Run(GPSconverter::PdaInput, GPSconverter::ExcelOutput, src, 0, 0), -1);
    EXPECT_EQ(c.messageText, "Cannot open output file");

    // A stop keeps what was converted before it.
    int asked = 0;
    // Answers yes when asked for the second time, by which point one record has been converted.
    c.hooks.stopRequested = [&] { return ++asked == 2; };
    // A stop returns 0, which sets it apart from a failure. The first record is in the file at
    // 11:00, that is 01:00 plus the zone of 10 hours.
    EXPECT_EQ(c.Run(GPSconverter::PdaInput, GPSconverter::GpsuOutput, src, 10, 0), 0);
    EXPECT_EQ(c.statusText, "Stopped by User");
    EXPECT_EQ(qwtest::ReadFile(dir.File("a_GPSU.txt")),
              kGpsuHead + "T N01.000000 E001.000000     12.3 2024-06-01 11:00:00 1\r\n");

    // An empty log: the headers only.
    c.hooks = {};
    qwtest::WriteFile(src, "");
    // An empty source is a success and not a failure. The output of the stopped run is replaced,
    // so its point line is gone.
    EXPECT_EQ(c.Run(GPSconverter::PdaInput, GPSconverter::GpsuOutput, src, 10, 0), 1);
    EXPECT_EQ(c.statusText, "Operation successful");
    EXPECT_EQ(qwtest::ReadFile(dir.File("a_GPSU.txt")), kGpsuHead);
}

TEST(GPSconverter, StatusCountsEveryTenthFix) {
    qwtest::ScratchDir dir;
    const std::string src = dir.File("b.vrg");
    std::vector<PdaRecord> rs;
    // 25 records stay within one minute, so i is a valid second, and the count ends between two
    // multiples of ten.
    for (int i = 0; i < 25; ++i) rs.push_back(Pda(1, 0, i, 1, 1));
    qwtest::WritePda(src, rs);
    std::vector<std::string> shown;
    GPSconverter c;
    c.hooks.status = [&](const std::string& s) { shown.push_back(s); };
    ASSERT_EQ(c.Run(GPSconverter::PdaInput, GPSconverter::ExcelOutput, src, 0, 0), 1);
    // Messages come at 10 and 20 but not for the remaining five. The closing text passes through
    // the same hook, so a listener sees it last.
    EXPECT_EQ(shown, (std::vector<std::string>{"Converted      10 position fixes", "Converted      20 position fixes",
                                               "Operation successful"}));
}

}  // namespace
