/*
 * Checks that vyrFile and ViretaFile, two separate objects for the same recording files, write and
 * read them alike, and pins down vyrFile's own rules for decoding, naming and header edits. Where
 * a test needs files, one of the objects, a helper or a hand-built byte image puts them in a
 * ScratchFolder, and they are then read back and compared as points, header fields or raw bytes.
 * Success codes differ from call to call: the ViretaFile calls, OpenHeader, ParseHeader and
 * UpdateHeaderInFile give 1, while LoadFile, DecodeBuffer and WriteType132 give 0. LoadFile also
 * tells a refused file (1) from one read only in part (2). Before WriteType132 the points or
 * header fields are filled in and SetPathName picks the target.
 */
#include "formats/vyrFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "FormatsTestSupport.h"
#include "formats/RecordingMetadata.h"
#include "formats/ViretaFile.h"
#include "tests/support/RecordingMaker.h"

namespace {

// The two vectors run in parallel: entry i of both belongs to point i. Copies made by the PointsOf
// overloads can be compared with == whichever object they came from.
struct Points {
    std::vector<std::int32_t> times;
    std::vector<std::uint8_t> statuses;
};

Points PointsOf(ViretaFile& f) {
    Points p;
    for (int i = 0; i < f.GetPointCount(); ++i) {
        p.times.push_back(f.GetTimeArray()[i]);
        // A status belongs to the interval that ends at its point, and point 0 ends none. Giving
        // it the fixed value 2 in both overloads keeps its stored status out of the comparisons.
        p.statuses.push_back(i == 0 ? 2 : f.GetStatusArray()[i]);
    }
    return p;
}

Points PointsOf(const vyrFile& f) {
    Points p;
    for (int i = 0; i < f.GetPointCount(); ++i) {
        p.times.push_back(f.GetTime(i));
        p.statuses.push_back(i == 0 ? 2 : f.GetStatus(i));
    }
    return p;
}

// Random intervals of every code length (0, small changes, 2-, 3- and
// 4-byte values) with runs of statuses 1, 2 and 3.
std::vector<std::pair<std::int64_t, int>> RandomStream(unsigned seed, int n) {
    // The standard fixes the output of mt19937 for a given seed. Taking remainders of it, rather
    // than using the library's distributions, gives the same stream with every standard library.
    std::mt19937 rng(seed);
    std::vector<std::pair<std::int64_t, int>> out;
    int status = 2;
    std::int64_t previous = 300;
    for (int i = 0; i < n; ++i) {
        // About one interval in nine draws a new status, which may equal the old one, so equal
        // statuses come in runs of varied length.
        if (rng() % 9 == 0) status = 1 + static_cast<int>(rng() % 3);
        std::int64_t d;
        switch (rng() % 8) {
        case 0: d = 0; break;
        // Gives 8191 to 8194, values on both sides of 2^13 = 8192, so an encoder that is off by
        // one at that border shows up.
        case 1: d = 8191 + rng() % 4; break;
        // Gives 2^21 - 1, 2^21 and 2^21 + 1, again on both sides of a border.
        case 2: d = 0x1FFFFF + rng() % 3; break;
        case 3: d = 3'000'000 + rng() % 1000; break;
        // Changes the last small interval by -60 to +60: from 300 the result lies between 240 and
        // 360. The lower bound of 1 keeps this branch from giving zero or negative intervals.
        default: d = std::max<std::int64_t>(1, previous + static_cast<int>(rng() % 121) - 60);
        }
        // Zero and the long intervals do not become the new base. After 300, 8192 the next small
        // step starts from 300 again, so short changes and long values keep alternating instead of
        // the stream drifting upwards.
        if (d != 0 && d < 5'000) previous = d;
        out.push_back({d, status});
    }
    return out;
}

// For three random streams: ViretaFile writes a.zc, both objects read it, then vyrFile writes its
// points to b.zc and ViretaFile reads that. Both readings of a.zc are also checked against the
// stream itself, since two readers could agree and still both be wrong.
TEST(vyrFileCompatibility, FilesOfEitherObjectReadTheSameInTheOther) {
    ScratchFolder dir;
    for (unsigned seed : {1u, 2u, 3u}) {
        const auto stream = RandomStream(seed, 3000);
        ViretaFile writer;
        ASSERT_EQ(writer.BeginIntervals(true, 8), 1);
        for (const auto& [d, s] : stream) ASSERT_EQ(writer.AppendInterval(d, s), 1);
        ASSERT_EQ(writer.WriteRing(dir.path() + "a.zc"), 1) << writer.GetErrorText();

        vyrFile v;
        ASSERT_EQ(v.LoadFile(dir.path(), "a.zc"), 0) << v.GetErrorText();
        ViretaFile reader;
        ASSERT_EQ(reader.Load(dir.path() + "a.zc"), 1) << reader.GetErrorText();
        const Points fromViretaFile = PointsOf(reader);
        const Points fromVyrFile = PointsOf(v);
        // n intervals lie between n + 1 points, so point i + 1 ends interval i. The assertion must
        // come before the loop below, which indexes up to stream.size().
        ASSERT_EQ(fromVyrFile.times.size(), stream.size() + 1);
        EXPECT_EQ(fromVyrFile.times, fromViretaFile.times);
        EXPECT_EQ(fromVyrFile.statuses, fromViretaFile.statuses);
        // Summed and compared without sign. About 375 intervals each of 2.1 and 3 million us add
        // up to some 1.9 x 10^9, close to the int32 limit, and an unsigned sum stays defined if a
        // stream goes past it.
        std::uint32_t t = 0;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            t += static_cast<std::uint32_t>(stream[i].first);
            ASSERT_EQ(static_cast<std::uint32_t>(fromVyrFile.times[i + 1]), t) << i;
            ASSERT_EQ(fromVyrFile.statuses[i + 1], stream[i].second) << i;
        }

        // The other way round: vyrFile writes, ViretaFile reads.
        v.SetPathName(dir.path() + "b.zc");
        ASSERT_EQ(v.WriteType132(0), 0);
        // The writer can leave out points that do not fit. Zero here shows that the comparison
        // below covers the whole recording.
        EXPECT_EQ(v.GetPointsLeftOut(), 0);
        ViretaFile again;
        ASSERT_EQ(again.Load(dir.path() + "b.zc"), 1) << again.GetErrorText();
        const Points back = PointsOf(again);
        EXPECT_EQ(back.times, fromVyrFile.times);
        EXPECT_EQ(back.statuses, fromVyrFile.statuses);
    }
}

// At divide ratio 64 a span of two intervals under about 30 us is a
// frequency above the largest 32-bit millihertz value: both objects give
// that largest value instead of overflowing.
TEST(vyrFileCompatibility, FrequenciesAgreeUpToTheLargestValue) {
    ScratchFolder dir;
    ViretaFile writer;
    ASSERT_EQ(writer.BeginIntervals(true, 64), 1);
    for (int d : {13, 13, 12, 13, 15, 15, 50, 50, 6000, 6001, 7000}) ASSERT_EQ(writer.AppendInterval(d, 2), 1);
    ASSERT_EQ(writer.WriteRing(dir.path() + "fast.zc"), 1) << writer.GetErrorText();

    vyrFile v;
    ASSERT_EQ(v.LoadFile(dir.path(), "fast.zc"), 0) << v.GetErrorText();
    ViretaFile reader;
    ASSERT_EQ(reader.Load(dir.path() + "fast.zc"), 1) << reader.GetErrorText();
    ASSERT_EQ(v.GetPointCount(), reader.GetPointCount());
    for (int i = 0; i < v.GetPointCount(); ++i) EXPECT_EQ(v.GetAux(i), reader.GetFrequencyArray()[i]) << i;
    EXPECT_EQ(v.GetAux(3), 2147483647);            // 26 us
    // The value at point i comes from the time between points i - 2 and i. Point 8 ends the two
    // intervals of 50 us, so 64 x 10^9 / 100 gives 640,000,000 millihertz.
    EXPECT_EQ(v.GetAux(8), 64'000'000'000 / 100);  // 100 us
    EXPECT_EQ(v.GetAux(11), 0);                    // 13001 us: no frequency
}

// A load told to leave the frequencies out gives the same points and no
// frequencies, until they are worked out on request; the next load with
// them on has them again.
TEST(vyrFileCompatibility, FrequenciesLeftOutOnlyWhenAsked) {
    ScratchFolder dir;
    ViretaFile writer;
    ASSERT_EQ(writer.BeginIntervals(true, 16), 1);
    for (int d : {40, 41, 43, 45, 48, 52, 3000, 60, 61, 62}) ASSERT_EQ(writer.AppendInterval(d, 2), 1);
    ASSERT_EQ(writer.WriteRing(dir.path() + "f.zc"), 1) << writer.GetErrorText();

    vyrFile usual, bare;
    ASSERT_EQ(usual.LoadFile(dir.path(), "f.zc"), 0) << usual.GetErrorText();
    // Has to be set before LoadFile, because the load is what works the frequencies out.
    bare.FrequenciesOnLoad(false);
    ASSERT_EQ(bare.LoadFile(dir.path(), "f.zc"), 0) << bare.GetErrorText();
    const int n = usual.GetPointCount();
    ASSERT_EQ(bare.GetPointCount(), n);
    ASSERT_NE(usual.PointAux(), nullptr);
    // Frequencies left out show as a null pointer, not as an array of zeros, so a caller must test
    // PointAux before reading through it.
    EXPECT_EQ(bare.PointAux(), nullptr);
    EXPECT_TRUE(std::equal(usual.PointTimes(), usual.PointTimes() + n, bare.PointTimes()));
    EXPECT_TRUE(std::equal(usual.PointStatus(), usual.PointStatus() + n, bare.PointStatus()));
    bare.ComputeFrequencies();
    ASSERT_NE(bare.PointAux(), nullptr);
    EXPECT_TRUE(std::equal(usual.PointAux(), usual.PointAux() + n, bare.PointAux()));
    // Guards the comparison above: two arrays holding nothing but zeros would be equal too.
    EXPECT_NE(usual.GetAux(4), 0);

    // The object now holds frequencies from ComputeFrequencies. Loading again with them switched
    // off must drop those, or they would be taken for values of the newly loaded file.
    bare.FrequenciesOnLoad(false);
    ASSERT_EQ(bare.LoadFile(dir.path(), "f.zc"), 0);
    EXPECT_EQ(bare.PointAux(), nullptr);
    bare.FrequenciesOnLoad(true);
    ASSERT_EQ(bare.LoadFile(dir.path(), "f.zc"), 0);
    ASSERT_NE(bare.PointAux(), nullptr);
    EXPECT_TRUE(std::equal(usual.PointAux(), usual.PointAux() + n, bare.PointAux()));
}

// Writes a header with vyrFile from known values, then reads it with ViretaFile and with a second
// vyrFile. The second object is needed because the first still holds the values in memory and
// would prove nothing about the file.
TEST(vyrFileCompatibility, HeaderFieldsReadTheSameInViretaFile) {
    ScratchFolder dir;
    vyrFile v;
    ASSERT_EQ(v.StartRecording(8, 5'000'000, 10000, 5, 50, dir.path(), 0, 1, 1), 0);
    v.SetTape("T17");
    v.SetSpecies("PIPPIP,MYODAU");
    v.SetNote1("the last text of the header");
    waypoint w;
    w.valid = 1;
    w.latitude = -33.8688;
    w.longitude = 151.2093;
    // The header has four characters for the elevation and keeps whole metres, so 12.5 comes back
    // as 13 from both readers.
    w.altitude = 12.5;
    v.SetPositionFromWaypoint(w);
    v.SetStartTime(VRT64(2020, 6, 1, 22, 15, 30, 456789));
    v.SetPathName(dir.path() + "h.zc");
    ASSERT_EQ(v.WriteType132(0), 0);

    ViretaFile f;
    ASSERT_EQ(f.Load(dir.path() + "h.zc"), 1) << f.GetErrorText();
    EXPECT_EQ(f.GetStartTime(), VRT64(2020, 6, 1, 22, 15, 30, 456789));
    EXPECT_EQ(f.GetHeaderText(), v.GetHeaderTexts());
    int d = 0;
    f.GetDivRatio(d);
    EXPECT_EQ(d, 8);
    waypoint got;
    ASSERT_EQ(f.GetPosition(got), 1);
    // The text keeps five decimals of a degree, so these values with four decimals survive it.
    // Only the conversion between text and double leaves a difference, which the tolerance covers.
    EXPECT_NEAR(got.latitude, -33.8688, 1e-9);
    EXPECT_NEAR(got.longitude, 151.2093, 1e-9);
    EXPECT_EQ(got.altitude, 13);  // rounded half away from zero

    vyrFile r;
    ASSERT_EQ(r.OpenHeader(dir.path(), "", "h.zc"), 1) << r.GetErrorText();
    EXPECT_EQ(r.GetIdCode(), "Z3 PIC");
    // Form 1 is a position in latitude and longitude; form 2, used in PositionTextsAndSpecies, is
    // a grid zone with easting and northing.
    EXPECT_EQ(r.GetPositionForm(), 1);
    EXPECT_NEAR(r.GetLatitude(), -33.8688, 1e-9);
    EXPECT_NEAR(r.GetLongitude(), 151.2093, 1e-9);
    EXPECT_EQ(r.GetAltitude(), 13);
    EXPECT_EQ(r.GetStartTime(), VRT64(2020, 6, 1, 22, 15, 30, 456789));
}

// Sends the same points through three encoders: ViretaFile from appended intervals, ViretaFile
// from its loaded arrays, and vyrFile. The data bytes must be identical, which is stricter than
// decoding to the same points, since one interval could be coded in more than one way.
TEST(vyrFileCompatibility, EveryWriterCodesTheSamePointsAlike) {
    ScratchFolder dir;
    const auto stream = RandomStream(4, 2500);
    ViretaFile converter;
    ASSERT_EQ(converter.BeginIntervals(true, 8), 1);
    for (const auto& [d, s] : stream) ASSERT_EQ(converter.AppendInterval(d, s), 1);
    ASSERT_EQ(converter.WriteRing(dir.path() + "stream.zc"), 1) << converter.GetErrorText();

    ViretaFile arrays;
    ASSERT_EQ(arrays.Load(dir.path() + "stream.zc"), 1) << arrays.GetErrorText();
    // A new path before Save keeps stream.zc as the reference, which vyrFile loads next and which
    // the comparison at the end reads again.
    arrays.SetPathName(dir.path() + "arrays.zc");
    ASSERT_EQ(arrays.Save(), 1) << arrays.GetErrorText();
    vyrFile rings;
    ASSERT_EQ(rings.LoadFile(dir.path(), "stream.zc"), 0) << rings.GetErrorText();
    rings.SetPathName(dir.path() + "rings.zc");
    ASSERT_EQ(rings.WriteType132(0), 0);

    auto data = [&](const char* name) {
        // The coded intervals of a type 132 file written here start at byte 336. The header before
        // them is left out because only the coding of the points is compared. The file must hold
        // at least 336 bytes for this iterator to be valid.
        const auto bytes = ReadBytes(dir.path() + name);
        return std::vector<std::uint8_t>(bytes.begin() + 336, bytes.end());
    };
    const auto fromStream = data("stream.zc");
    // Longer intervals take extra bytes, so the data must exceed one byte for each interval. This
    // also rules out that the comparisons below pass on empty data.
    EXPECT_GT(fromStream.size(), stream.size());
    EXPECT_EQ(data("arrays.zc"), fromStream);
    EXPECT_EQ(data("rings.zc"), fromStream);
}

// A position whose elevation is unknown: the writers leave four blanks and
// the position mark, and both objects read latitude and longitude.
TEST(vyrFileCompatibility, PositionWithoutElevationReadsInBoth) {
    ScratchFolder dir;
    struct Source {
        const char* what;
        // An ASSERT macro returns from the function it stands in, so a writer has to return void.
        // A failed one ends that writer only, and the loop below still goes on to read the path.
        std::function<void(const std::string&)> write;
    };
    const Source sources[] = {
        {"header built by hand",
         [](const std::string& path) {
             auto b = MakeHeader(132);
             // The 32 bytes are ten for the datum (304 to 313), eight for the latitude (314 to
             // 321), a blank (322), nine for the longitude (323 to 331) and four for the elevation
             // (332 to 335), blank here.
             std::memcpy(b.data() + 304, "WGS84     N5050000 W00125000    ", 32);
             WriteBytes(path, b);
         }},
        {"ViretaFile with the metadata's elevation unset",
         [](const std::string& path) {
             ViretaFile f;
             ASSERT_EQ(f.BeginIntervals(true, 8), 1);
             RecordingMetadata m;
             m.latitude = 50.5;
             m.longitude = -1.25;
             f.SetMetadata(m);
             // Puts the metadata's position into the header, so it has to follow SetMetadata and
             // come before WriteRing.
             f.WritePosition();
             ASSERT_EQ(f.WriteRing(path), 1) << f.GetErrorText();
         }},
        {"vyrFile with a fix without altitude",
         [](const std::string& path) {
             vyrFile v;
             GPSpoint fix;
             fix.latitude = 50.5;
             fix.longitude = -1.25;
             v.SetPositionFromFix(fix);
             v.SetPathName(path);
             // No point was ever added to this object; the write still succeeds and gives a file
             // that holds the complete header.
             ASSERT_EQ(v.WriteType132(0), 0) << v.GetErrorText();
         }},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.what);
        const std::string path = dir.path() + "p.zc";
        source.write(path);
        const auto bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), 336u);
        // Byte 322 is the blank between latitude and longitude. In a grid position such as "32U
        // 512345 5412345 100" a digit of the easting falls there.
        EXPECT_EQ(bytes[322], ' ');
        EXPECT_EQ(std::string(bytes.begin() + 332, bytes.begin() + 336), "    ");

        ViretaFile f;
        ASSERT_EQ(f.Load(path), 1) << f.GetErrorText();
        waypoint w;
        ASSERT_EQ(f.GetPosition(w), 1);
        EXPECT_DOUBLE_EQ(w.latitude, 50.5);
        EXPECT_DOUBLE_EQ(w.longitude, -1.25);
        // An unknown elevation reads as 0 here, the same number as sea level. In vyrFile,
        // HasAltitude below tells the two apart.
        EXPECT_EQ(w.altitude, 0);
        EXPECT_EQ(w.hasPosition, 1);

        vyrFile v;
        ASSERT_EQ(v.OpenHeader(dir.path(), "", "p.zc"), 1) << v.GetErrorText();
        EXPECT_TRUE(v.HasPosition());
        EXPECT_DOUBLE_EQ(v.GetLatitude(), 50.5);
        EXPECT_DOUBLE_EQ(v.GetLongitude(), -1.25);
        EXPECT_EQ(v.GetAltitude(), 0);
        EXPECT_FALSE(v.HasAltitude());
        // A header edit keeps the elevation unknown rather than making it 0 m.
        v.SetTape("T1");
        ASSERT_EQ(v.UpdateHeaderInFile(), 1) << v.GetErrorText();
        const auto edited = ReadBytes(path);
        EXPECT_EQ(std::string(edited.begin() + 332, edited.begin() + 336), "    ");
        EXPECT_EQ(edited[322], ' ');
    }
}

TEST(vyrFileCompatibility, FrequenciesAgreeAndSaturateInBoth) {
    ScratchFolder dir;
    // Division ratio 64: a 25 us span is 2.56 GHz in millihertz, past int32.
    auto bytes = MakeHeader(132, 25000, 64);
    // 0x0C is a change of 12 from an interval of 0, 0x01 adds 1 to make 13, and 0x80 0xC8 states
    // 200 outright. The points lie at 0, 12, 25 and 225 us, so point 2 spans 25 us and point 3
    // spans 213.
    for (std::uint8_t b : {0x0C, 0x01, 0x80, 0xC8}) bytes.push_back(b);  // 12, 13, 200 us
    bytes.resize(400, 0);                                                // 200 us each
    WriteBytes(dir.path() + "f.zc", bytes);
    ViretaFile f;
    ASSERT_EQ(f.Load(dir.path() + "f.zc"), 1) << f.GetErrorText();
    vyrFile v;
    ASSERT_EQ(v.LoadFile(dir.path(), "f.zc"), 0) << v.GetErrorText();
    ASSERT_EQ(v.GetPointCount(), f.GetPointCount());
    EXPECT_EQ(v.GetAux(2), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(v.GetAux(3), 300'469'484);  // 64 x 10^9 / 213, rounded
    for (int i = 0; i < f.GetPointCount(); ++i) ASSERT_EQ(v.GetAux(i), f.GetFrequencyArray()[i]) << i;
}

// Decodes small hand-made data blocks for several file types and time units. Each case lists the
// start of the result only, since padding can add points after it.
TEST(vyrFileReading, DecodingRulesOfTheRingObject) {
    struct Case {
        const char* what;
        int type;
        int res;
        std::vector<std::uint8_t> data;
        std::vector<std::int32_t> times;
        std::vector<std::uint8_t> statuses;  // from point 1
    };
    // RES scales intervals by 25000 / RES: 7 at 50000 is 3.5, rounded to 4, and 100 at 10000 is
    // 250. 0x7B is a change of 123 - 128 = -5, which takes an interval of 5 to 0. A run in type
    // 131 has its length in the byte after the code; in type 130 the code 0xE3 itself means three,
    // so 2, 5, 6 are changes giving intervals 2, 7 and 13.
    const Case cases[] = {
        {"RES 50000 halves with rounding", 132, 50000, {0x07}, {0, 4}, {2}},
        {"RES 10000 is accepted", 132, 10000, {0x80, 100}, {0, 250}, {2}},
        {"type 131 run code 0xE4 marks status 0", 131, 25000, {0xE4, 3, 5, 0, 0}, {0, 5, 10, 15}, {0, 0, 0}},
        {"type 130 change to 0 adds no point", 130, 25000, {0x05, 0x7B}, {0, 5}, {2}},
        {"type 129 change to 0 adds a point", 129, 25000, {0x05, 0x7B}, {0, 5, 5}, {2, 2}},
        {"type 130 run of three", 130, 25000, {0xE3, 2, 5, 6}, {0, 2, 9, 22}, {1, 1, 1}},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        auto bytes = MakeHeader(c.type, c.res);
        bytes.insert(bytes.end(), c.data.begin(), c.data.end());
        // A file of 199 bytes is refused by LoadFile, so shorter images are filled up to 200.
        bytes.resize(std::max<std::size_t>(bytes.size(), 200), 0);  // zero bytes: changes of 0
        WriteBytes(dir.path() + "c.zc", bytes);
        vyrFile v;
        ASSERT_EQ(v.LoadFile(dir.path(), "c.zc"), 0) << c.what << ": " << v.GetErrorText();
        ASSERT_GE(v.GetPointCount(), static_cast<int>(c.times.size())) << c.what;
        for (std::size_t i = 0; i < c.times.size(); ++i)
            EXPECT_EQ(v.GetTime(static_cast<int>(i)), c.times[i]) << c.what << " " << i;
        for (std::size_t i = 0; i < c.statuses.size(); ++i)
            EXPECT_EQ(v.GetStatus(static_cast<int>(i + 1)), c.statuses[i]) << c.what << " " << i;
        // The times were already converted while decoding, so the object reports 25000 whatever
        // RES the file had. Keeping the file's value would make a caller scale them twice.
        EXPECT_EQ(v.GetRes(), 25000u);
    }
}

// One reader loading file after file, longer and shorter ones in turn,
// gives each file's points, statuses and frequencies as a new reader does.
TEST(vyrFileReading, AReusedReaderReadsEachFileAsANewOne) {
    ScratchFolder dir;
    std::mt19937 rng(5);
    const int sizes[] = {3000, 40, 700, 5};
    for (int f = 0; f < 4; ++f) {
        std::vector<std::int32_t> times;
        std::vector<std::uint8_t> statuses;
        std::int32_t t = 0;
        for (int i = 0; i < sizes[f]; ++i) {
            // Stored before the interval is added, so the first point lies at 0. Intervals run
            // from 20 to 419 us.
            times.push_back(t);
            t += 20 + static_cast<std::int32_t>(rng() % 400);
            statuses.push_back(rng() % 5 == 0 ? 1 : 2);
        }
        // WritePoints returns an error text, and an empty one means success.
        ASSERT_EQ(qwtest::WritePoints(dir.path() + "r" + std::to_string(f) + ".zc", times, statuses), "");
    }
    vyrFile reused;
    // The point counts go 3000, 40, 700, 5, 40, 3000, 5. Short files after long ones reveal values
    // left over from the file before, and long ones after short reveal storage that did not grow
    // again.
    for (int f : {0, 1, 2, 3, 1, 0, 3}) {
        const std::string name = "r" + std::to_string(f) + ".zc";
        SCOPED_TRACE(name);
        vyrFile fresh;
        ASSERT_EQ(fresh.LoadFile(dir.path(), name), 0) << fresh.GetErrorText();
        ASSERT_EQ(reused.LoadFile(dir.path(), name), 0) << reused.GetErrorText();
        const int n = fresh.GetPointCount();
        ASSERT_EQ(reused.GetPointCount(), n);
        EXPECT_TRUE(std::equal(fresh.PointTimes(), fresh.PointTimes() + n, reused.PointTimes()));
        EXPECT_TRUE(std::equal(fresh.PointStatus(), fresh.PointStatus() + n, reused.PointStatus()));
        EXPECT_TRUE(std::equal(fresh.PointAux(), fresh.PointAux() + n, reused.PointAux()));
    }
}

// One object takes all these files in turn, so a refusal must also leave it able to load the next
// one.
TEST(vyrFileReading, RejectedFilesAndFilesCutByTheReadLimit) {
    ScratchFolder dir;
    vyrFile v;
    // 9999 is one below 10000, which DecodingRulesOfTheRingObject shows to be accepted; 60001 lies
    // beyond the upper end.
    for (int res : {9999, 60001}) {
        WriteBytes(dir.path() + "r.zc", [&] {
            auto b = MakeHeader(132, res);
            b.resize(400, 0);
            return b;
        }());
        // Both calls report a refusal here, LoadFile with 1 and OpenHeader with 0, so the two
        // results cannot be tested alike.
        EXPECT_EQ(v.LoadFile(dir.path(), "r.zc"), 1) << res;
        EXPECT_EQ(v.OpenHeader(dir.path(), "", "r.zc"), 0);
    }
    // 199 bytes are not decoded at all; 200 bytes are shorter than any header.
    WriteBytes(dir.path() + "s.zc", std::vector<std::uint8_t>(199, 0));
    EXPECT_EQ(v.LoadFile(dir.path(), "s.zc"), 1);

    // An extra block larger than this reader keeps: refused, and the text says why.
    auto big = MakeHeader(132);
    // Bytes 282 and 283 hold the offset of the data, low byte first: 5336 is 0x14D8, stored as
    // 0xD8, 0x14.
    big[282] = (336 + 5000) & 0xFF;
    big[283] = (336 + 5000) >> 8;
    // Ten bytes follow the extra block, so the stated offset lies inside the file and the size of
    // the block remains the reason for refusing it.
    big.resize(336 + 5000 + 10, ' ');
    WriteBytes(dir.path() + "x.zc", big);
    EXPECT_EQ(v.LoadFile(dir.path(), "x.zc"), 1);
    EXPECT_NE(v.GetErrorText().find("larger than the 4096 bytes"), std::string::npos) << v.GetErrorText();

    // A file longer than the bytes read is decoded in part and says so.
    auto longFile = MakeHeader(132);
    // A first interval of 10 us and then changes of 0 make every data byte exactly one point. That
    // lets the count below show how far the decoder got: 32790 - 336 = 32454 intervals, 32455
    // points.
    for (int i = 0; i < 40000; ++i) longFile.push_back(i == 0 ? 10 : 0);
    WriteBytes(dir.path() + "long.zc", longFile);
    EXPECT_EQ(v.LoadFile(dir.path(), "long.zc"), 2);
    EXPECT_NE(v.GetErrorText().find("only its first 32790 bytes"), std::string::npos) << v.GetErrorText();
    EXPECT_EQ(v.GetPointCount(), 32790 - 336 + 1);  // every byte read gave a point
}

TEST(vyrFileReading, PositionTextsAndSpecies) {
    vyrFile v;
    // The text must have at least 22 characters, because exactly 22 bytes are copied to offset 314
    // without looking for its end.
    auto header = [](const char* position22) {
        auto b = MakeHeader(132);
        std::memcpy(b.data() + 304, "WGS84     ", 10);
        std::memcpy(b.data() + 314, position22, 22);
        return b;
    };
    auto h1 = header("N5012345 W00100000  45");
    ASSERT_EQ(v.ParseHeader(h1.data(), static_cast<int>(h1.size())), 1);
    EXPECT_EQ(v.GetPositionForm(), 1);
    EXPECT_DOUBLE_EQ(v.GetLatitude(), 50.12345);
    EXPECT_DOUBLE_EQ(v.GetLongitude(), -1.0);
    EXPECT_EQ(v.GetAltitude(), 45);
    auto h2 = header("32U 512345 5412345 100");
    ASSERT_EQ(v.ParseHeader(h2.data(), static_cast<int>(h2.size())), 1);
    EXPECT_EQ(v.GetPositionForm(), 2);
    EXPECT_EQ(v.GetZone(), "32U");
    // The text gives the easting in metres, 512345, and the getter returns kilometres.
    EXPECT_DOUBLE_EQ(v.GetEasting(), 512.345);
    EXPECT_DOUBLE_EQ(v.GetNorthing(), 5412.345);
    auto h4 = header("N5012345 E00100000  45");
    // Byte 320 is the digit 4 inside the latitude. A zero byte there leaves the header readable
    // but without a position, and the zone 32U of the header parsed before must not remain.
    h4[320] = 0;
    ASSERT_EQ(v.ParseHeader(h4.data(), 336), 1);
    EXPECT_FALSE(v.HasPosition());
    EXPECT_EQ(v.GetZone(), "---");

    // Bit 7 of the caller's image is cleared in the texts.
    auto h5 = MakeHeader(132);
    h5[10] = 0xC1;
    ASSERT_EQ(v.ParseHeader(h5.data(), 336), 1);
    EXPECT_EQ(h5[10], 0x41);

    v.SetSpecies("PIPP");
    // The same code in lower case counts as already present, so the list stays at one entry
    // followed by a blank.
    v.AddSpeciesCode("pipp");
    EXPECT_EQ(v.GetSpecies().substr(0, 5), "PIPP ");
    // The list holds 46 characters: twelve letters, a comma and 33 more. "NYCNOC," would bring it
    // to 53, above the 50 of the field, so the new code is put in front and the length stays 50.
    v.SetSpecies(std::string(46, 'A').replace(12, 1, ","));
    v.AddSpeciesCode("NYCNOC");
    EXPECT_EQ(v.GetSpecies().substr(0, 7), "NYCNOC,");
    EXPECT_EQ(v.GetSpecies().size(), 50u);

    // 1000, which is not a power of two, gives 1, and 2^15 gives 0. After these calls the header
    // parsed above no longer counts as valid.
    EXPECT_EQ(v.SetRingSize(1000), 1);
    EXPECT_EQ(v.SetRingSize(1 << 15), 0);
    EXPECT_FALSE(v.IsHeaderValid());
}

TEST(vyrFileWriting, PositionTextAtItsLimits) {
    vyrFile v;
    waypoint w;
    w.valid = 1;
    w.latitude = 90;
    w.longitude = 180;
    w.altitude = 9999;
    v.SetPositionFromWaypoint(w);
    // The text fills all 32 bytes and has no terminating zero, so the checks below build their
    // strings with explicit lengths.
    std::uint8_t text[32];
    v.FormatPositionText(text);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 10), "WGS84     ");
    // A latitude of 90 gives nine zero bytes in place of its eight characters and the blank after
    // them. Longitude 180 and elevation 9999 are still written in their full widths of nine and
    // four.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 10), 9), std::string(9, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text + 19), 13), "E180000009999");
}

TEST(vyrFileWriting, TimeNamesNeverReplaceAFile) {
    struct NameCase {
        VRT64 t;
        int form;
        const char* name;
    };
    // V3051407_09 is a letter for 2021, month 3, day 05, 14:07 and second 09; month 12 is written
    // as C. Form 0 moves the seconds into the extension. For 2026 both forms give the full date
    // and time.
    const NameCase names[] = {
        {VRT64(2021, 3, 5, 14, 7, 9, 0), 1, "V3051407_09.zc"},
        {VRT64(2021, 3, 5, 14, 7, 9, 0), 0, "V3051407.09#"},
        {VRT64(1989, 12, 1, 0, 0, 0, 0), 1, "&C010000_00.zc"},
        {VRT64(2026, 12, 13, 7, 45, 49, 0), 1, "_20261213_074549.zc"},
        {VRT64(2026, 12, 13, 7, 45, 49, 0), 0, "_20261213_074549.zc"},
    };
    ScratchFolder dir;
    for (const NameCase& c : names) {
        vyrFile v;
        v.SetFolder(dir.path());
        v.SetNamingForm(c.form);
        v.SetStartTime(c.t);
        EXPECT_EQ(v.MakeTimeName(0, 0), 0);
        EXPECT_EQ(v.GetFileName(), c.name);
        // Every name but the years before 1990 reads back.
        EXPECT_EQ(v.TimeFromFileName(), c.t.GetYear() >= 1990 ? 1 : 0) << c.name;
    }

    // Unique names: X.zc and X_1.zc exist.
    dir.Write("X.zc");
    dir.Write("X_1.zc");
    vyrFile u;
    u.SetPathName(dir.path() + "X.zc");
    // With 0 a name already in use is an error. With 1 numbers are tried in turn, and X_1.zc being
    // in use as well leads to X_2.zc.
    EXPECT_EQ(u.MakeUniqueName(0), -1);
    EXPECT_EQ(u.MakeUniqueName(1), 1);
    EXPECT_EQ(u.GetPathName(), dir.path() + "X_2.zc");
    // Only the path takes the number; the file name stays as it was set. Code that needs the real
    // place of the file must use GetPathName.
    EXPECT_EQ(u.GetFileName(), "X.zc");

    // WriteFile with a time name that exists: -1 without unique, "_1" with it.
    vyrFile w;
    w.SetFolder(dir.path());
    w.SetNamingForm(1);
    w.SetStartTime(VRT64(2021, 3, 5, 14, 7, 9, 0));
    dir.Write("V3051407_09.zc", "keep");
    EXPECT_EQ(w.WriteFile(0, 0), -1);
    // Still the four bytes of "keep": the refused write did not touch the file.
    EXPECT_EQ(ReadBytes(dir.path() + "V3051407_09.zc").size(), 4u);
    EXPECT_EQ(w.WriteFile(0, 1), 0);
    EXPECT_EQ(w.GetPathName(), dir.path() + "V3051407_09_1.zc");
    std::string taken;
    // Hands over the path of the file just written, including the number added to make it unique.
    ASSERT_TRUE(w.TakeWrittenFile(taken));
    EXPECT_EQ(taken, dir.path() + "V3051407_09_1.zc");
}

TEST(vyrFileWriting, LongRecordingIsCutAtTheLargestFileAndSaysSo) {
    ScratchFolder dir;
    // Alternating intervals need two bytes each: 20000 of them do not fit.
    ViretaFile writer;
    ASSERT_EQ(writer.BeginIntervals(true, 8), 1);
    // Going from 1000 to 200 and back changes the interval by 800 each time, too much for a
    // one-byte change. The largest file leaves room for at most (32764 - 336) / 2 = 16214 such
    // intervals.
    for (int i = 0; i < 20000; ++i) writer.AppendInterval(i % 2 ? 200 : 1000, 2);
    ASSERT_EQ(writer.WriteRing(dir.path() + "big.zc"), 1);
    vyrFile v;
    std::vector<std::uint8_t> image = ReadBytes(dir.path() + "big.zc");
    // LoadFile would stop after 32790 bytes. Decoding from memory gets all 20001 points of this
    // longer file into the object, so that the writer is what has to cut.
    ASSERT_EQ(v.DecodeBuffer(dir.path(), "big.zc", image.data(), static_cast<int>(image.size())), 0);
    ASSERT_EQ(v.GetPointCount(), 20001);
    v.SetPathName(dir.path() + "cut.zc");
    ASSERT_EQ(v.WriteType132(0), 0);
    const int written = 20001 - v.GetPointsLeftOut();
    EXPECT_GT(v.GetPointsLeftOut(), 0);
    EXPECT_NE(v.GetErrorText().find("holds only the first"), std::string::npos);
    const auto bytes = ReadBytes(dir.path() + "cut.zc");
    EXPECT_LE(bytes.size(), 32764u);
    ViretaFile back;
    ASSERT_EQ(back.Load(dir.path() + "cut.zc"), 1);
    ASSERT_EQ(back.GetPointCount(), written);
    // The file must hold the first points unchanged, with none dropped from the middle.
    for (int i = 0; i < written; ++i) ASSERT_EQ(back.GetTimeArray()[i], v.GetTime(i));
}

TEST(vyrFileWriting, HeaderEditsInPlaceAndStartTimeChanges) {
    ScratchFolder dir;
    vyrFile v;
    v.StartRecording(8, 5'000'000, 10000, 5, 50, dir.path(), 0, 1, 1);
    v.SetStartTime(VRT64(2021, 3, 5, 14, 7, 9, 0));
    v.SetPathName(dir.path() + "V3051407_09.zc");
    ASSERT_EQ(v.WriteType132(0), 0);

    // A separate object that reads only the header: the edits below need no points in memory.
    vyrFile e;
    ASSERT_EQ(e.OpenHeader(dir.path(), "", "V3051407_09.zc"), 1);
    e.SetLoc("Wood");
    e.AddSpeciesCode("PIPPIP");
    ASSERT_EQ(e.UpdateHeaderInFile(), 1);
    vyrFile check;
    ASSERT_EQ(check.OpenHeader(dir.path(), "", "V3051407_09.zc"), 1);
    EXPECT_EQ(check.GetLoc().substr(0, 5), "Wood ");
    EXPECT_EQ(check.GetSpecies().substr(0, 7), "PIPPIP ");

    // A rename never replaces an existing file.
    e.SetNamingForm(1);
    dir.Write("V3051408_09.zc", "other");
    // Adding 60 seconds, given in microseconds, leads to the name for 14:08:09, which is in use.
    // The result is -3.
    ASSERT_EQ(e.ChangeStartTime(60'000'000, 1), -3) << e.GetPathName();
    EXPECT_EQ(ReadBytes(dir.path() + "V3051408_09.zc").size(), 5u);
    EXPECT_EQ(e.GetPathName(), dir.path() + "V3051407_09.zc");
    // ... and leaves the file's header as it was.
    ASSERT_EQ(check.OpenHeader(dir.path(), "", "V3051407_09.zc"), 1);
    EXPECT_EQ(check.GetStartTime(), VRT64(2021, 3, 5, 14, 7, 9, 0));
    // Reaching 14:09:09 shows that the refused change left the object's own start time at
    // 14:07:09. Had the first 60 seconds been kept, this would give 14:10:09.
    ASSERT_EQ(e.ChangeStartTime(120'000'000, 1), 0);  // now 14:09:09
    EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"V3051408_09.zc", "V3051409_09.zc"}));
    ASSERT_EQ(check.OpenHeader(dir.path(), "", "V3051409_09.zc"), 1);
    EXPECT_EQ(check.GetStartTime(), VRT64(2021, 3, 5, 14, 9, 9, 0));

    vyrFile zero;
    zero.SetPathName(dir.path() + "V3051409_09.zc");
    zero.SetStartTime(VRT64());
    // Without a start time there is nothing to shift, so the call is refused with -1.
    EXPECT_EQ(zero.ChangeStartTime(1, 1), -1);
}

// Goes through the sequence for writing ring files into a folder: BeginFolderRecording,
// SetHeaderBlock with the file name, one PushEvent for each interval, then WriteRingFile.
TEST(vyrFileWriting, RingFilesFromZcaChannels) {
    ScratchFolder dir;
    vyrFile v;
    ASSERT_EQ(v.BeginFolderRecording(8, dir.path() + "out"), 1);
    const auto header = MakeHeader(132);
    // The name has to be a plain file name; one that leads out of the recording folder is refused.
    EXPECT_FALSE(v.SetHeaderBlock(header.data(), "../escape.zc"));
    ASSERT_TRUE(v.SetHeaderBlock(header.data(), "K6012215_30.zc"));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(v.PushEvent(100 + i, i == 3 ? 3 : 2));
    ASSERT_TRUE(v.WriteRingFile());
    ViretaFile back;
    ASSERT_EQ(back.Load(dir.path() + "out/K6012215_30.zc"), 1) << back.GetErrorText();
    ASSERT_EQ(back.GetPointCount(), 11);
    // The intervals are 100 to 109 us, so the last point lies at 10 x 100 + (0 + 1 + ... + 9) =
    // 1045. Interval 3 has status 3 and ends at point 4.
    EXPECT_EQ(back.GetTimeArray()[10], 100 * 10 + 45);
    EXPECT_EQ(back.GetStatusArray()[4], 3);

    vyrFile small;
    // The size is set before recording begins. With 16 places the ring takes 14 intervals, and
    // PushEvent then returns false instead of overwriting the oldest ones.
    small.SetRingSize(16);
    small.BeginFolderRecording(8, dir.path());
    int pushed = 0;
    while (small.PushEvent(5, 2)) ++pushed;
    EXPECT_EQ(pushed, 14);  // positions 1 to length - 2
}

}  // namespace

// A reader that holds its folder open reads as one that opens every path
// whole: file after file of two folders in turn, a name missing, a name
// that is a folder or a FIFO, and the same name in the other folder.
TEST(vyrFileReading, HeldFolderReadsAsWholePaths) {
    ScratchFolder dir;
    const std::string a = dir.path() + "a/", b = dir.path() + "b/";
    // Creates folder a/ as well as a folder inside it whose name looks like that of a recording.
    std::filesystem::create_directories(a + "sub.zc");
    std::filesystem::create_directories(b);
    ASSERT_EQ(qwtest::WriteSweepCalls(a + "one.zc", 2, 30, 20000), "");
    ASSERT_EQ(qwtest::WriteSweepCalls(a + "two.zc", 3, 40, 20000), "");
    ASSERT_EQ(qwtest::WriteSweepCalls(b + "one.zc", 4, 50, 20000), "");
    // A plain open of a FIFO for reading waits until someone writes to it, and nobody does here.
    // The reader must therefore detect it without waiting, or this test would hang.
    ASSERT_EQ(::mkfifo((b + "fifo.zc").c_str(), 0600), 0);
    // Changes folder after good loads and puts failures between them, so a held folder that is
    // kept too long or lost after an error gives a different result.
    const std::pair<std::string, std::string> order[] = {
        {a, "one.zc"},  {a, "two.zc"},  {b, "one.zc"},
        {a, "one.zc"},  {a, "none.zc"}, {a, "sub.zc"},
        {b, "fifo.zc"}, {b, "one.zc"},  {dir.path() + "gone/", "one.zc"},
        {a, "two.zc"},
    };
    std::vector<std::string> seen[2];
    for (const bool hold : {false, true}) {
        vyrFile v;
        v.HoldFolderOpen(hold);
        for (const auto& [folder, name] : order) {
            const int r = v.LoadFile(folder, name);
            // A refused load has no point count worth comparing, so -1 stands for it. The error
            // text is included, so both ways of opening must also word their errors alike.
            seen[hold].push_back(folder + name + " " + std::to_string(r) + " " +
                                 std::to_string(r == 1 ? -1 : v.GetPointCount()) + " " + v.GetErrorText());
        }
    }
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_NE(seen[0][0], seen[0][2]);  // the two "one.zc" differ
    EXPECT_NE(seen[0][5].find("not a regular file"), std::string::npos) << seen[0][5];
    EXPECT_NE(seen[0][6].find("not a regular file"), std::string::npos) << seen[0][6];
}

// Names from a listing are read by their first read where it gives the
// whole file; every other case reads as the checked open does: files of
// every size around the most a load reads, an empty and a too short file,
// a FIFO, a folder and a missing name, each from a held folder and along
// the whole path.
TEST(vyrFileReading, ListedNamesReadAsCheckedOnes) {
    ScratchFolder dir;
    const std::string a = dir.path();
    ASSERT_EQ(qwtest::WriteSweepCalls(a + "long.zc", 700, 60, 20000), "");
    std::string image;
    {
        std::ifstream in(a + "long.zc", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The cut files below copy up to kMaxReadBytes + 1 bytes from this image, which must be at
    // least that long.
    ASSERT_GT(image.size(), static_cast<std::size_t>(vyrFile::kMaxReadBytes + 1));
    const auto cut = [&](const std::string& name, std::size_t n) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before a load opens it.
        std::ofstream(a + name, std::ios::binary).write(image.data(), static_cast<std::streamsize>(n));
    };
    // The next three files have exactly the most bytes a load reads, one fewer and one more. Only
    // the last of them may be reported as read in part.
    cut("cap.zc", vyrFile::kMaxReadBytes);
    cut("capless.zc", vyrFile::kMaxReadBytes - 1);
    cut("capmore.zc", vyrFile::kMaxReadBytes + 1);
    cut("empty.zc", 0);
    cut("short.zc", 20);
    ASSERT_EQ(qwtest::WriteSweepCalls(a + "small.zc", 3, 40, 20000), "");
    ASSERT_EQ(::mkfifo((a + "fifo.zc").c_str(), 0600), 0);
    std::filesystem::create_directories(a + "sub.zc");
    const std::string names[] = {"small.zc", "long.zc", "cap.zc", "capless.zc", "capmore.zc", "empty.zc",
                                 "short.zc", "fifo.zc", "sub.zc", "none.zc",    "small.zc"};
    std::vector<std::string> seen[4];
    for (int mode = 0; mode < 4; ++mode) {
        vyrFile v;
        // Bit 0 of the mode holds the folder open and bit 1 says that the names come from a
        // listing. Mode 0 has both off and is the reference for the other three.
        v.HoldFolderOpen(mode & 1);
        v.NamesFromListing(mode & 2);
        for (const std::string& name : names) {
            const int r = v.LoadFile(a, name);
            seen[mode].push_back(name + " " + std::to_string(r) + " " +
                                 std::to_string(r == 1 ? -1 : v.GetPointCount()) + " " +
                                 (r == 1 ? std::string() : std::to_string(v.GetTime(v.GetPointCount() - 1))) + " " +
                                 (r == 0 ? std::string() : v.GetErrorText()));
        }
    }
    // The entries contain result, count, last time and error text, so one comparison covers them
    // all. The indexes below follow the order of names: 1 is long.zc, 2 cap.zc, 4 capmore.zc, 7
    // the FIFO and 8 the folder.
    for (int mode = 1; mode < 4; ++mode) EXPECT_EQ(seen[mode], seen[0]) << "mode " << mode;
    EXPECT_NE(seen[0][1].find("only its first"), std::string::npos) << seen[0][1];
    EXPECT_EQ(seen[0][2].find("only its first"), std::string::npos) << seen[0][2];
    EXPECT_NE(seen[0][4].find("only its first"), std::string::npos) << seen[0][4];
    EXPECT_NE(seen[0][7].find("not a regular file"), std::string::npos) << seen[0][7];
    EXPECT_NE(seen[0][8].find("not a regular file"), std::string::npos) << seen[0][8];
}
