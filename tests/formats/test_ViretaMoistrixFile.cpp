/*
 * Holds the climate log class to exact bytes on disk and to the values read back from them.
 * Writing goes through Create, then OpenForWrite or OpenForAppend, then the setters with a
 * WriteRecord per line, and CloseWrite. Reading goes through SetPath and OpenForRead, which parses
 * the column line and already knows the first and last time, then ReadRecord line by line or
 * SeekTime for a jump. The month-name and refusal tests use hand-written text, so they do not
 * depend on the writer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestFiles.h"
#include "formats/ViretaMoistrixFile.h"

using testfiles::FreshDir;
using testfiles::Slurp;
using testfiles::Spit;

TEST(ViretaMoistrixFile, WritesAndReadsTwoSensors) {
    std::string p = FreshDir("trh_rt") + "trh.txt";
    {
        ViretaMoistrixFile w;
        w.Create(p, 2, true, true);
        ASSERT_EQ(w.OpenForWrite(), 0);
        w.SetTime(VRT64(2015, 1, 5, 13, 45, 30, 0));
        w.SetTemperature(1, 21.27);
        w.SetTemperature(2, -9999);
        w.SetHumidity(1, 55);
        w.SetHumidity(2, 60.04);
        w.SetHumidity(3, 99);  // no such sensor
        ASSERT_EQ(w.WriteRecord(), 0);
        ASSERT_EQ(w.CloseWrite(), 0);
        // This object is not closed by hand. Its line has to be on disk when the block ends,
        // because the file is read right after that.
        ViretaMoistrixFile a;  // continuing the file
        a.Create(p, 2, true, true);
        ASSERT_EQ(a.OpenForAppend(), 0);
        a.SetTime(VRT64(2015, 1, 5, 13, 50, 30, 0));
        a.SetTemperature(1, -0.04);
        ASSERT_EQ(a.WriteRecord(), 0);
    }
    // Values are rounded to one decimal: 21.27 gives 21.3, and -0.04 becomes -0.0 with its sign
    // kept. Both -9999 and a value that was not set come out as ---, and appending adds no second
    // column line.
    EXPECT_EQ(Slurp(p),
              "DateTime\tTemp1\tRH1\tTemp2\tRH2\t\r\n"
              "2015/01/05 13:45:30\t21.3\t55.0\t---\t60.0\t\r\n"
              "2015/01/05 13:50:30\t-0.0\t---\t---\t---\t\r\n");

    ViretaMoistrixFile r;
    r.SetPath(p);
    ASSERT_TRUE(r.OpenForRead());
    EXPECT_EQ(r.DateMode, 1);
    EXPECT_EQ(r.GetSensorCount(), 2);
    EXPECT_TRUE(r.HasTemperature());
    EXPECT_TRUE(r.HasHumidity());
    EXPECT_EQ(r.GetFirstTime(), VRT64(2015, 1, 5, 13, 45, 30, 0));
    EXPECT_EQ(r.GetLastTime(), VRT64(2015, 1, 5, 13, 50, 30, 0));
    ASSERT_TRUE(r.ReadRecord());  // first data line comes first
    EXPECT_DOUBLE_EQ(r.GetTemperature(1), 21.3);
    EXPECT_DOUBLE_EQ(r.GetHumidity(1), 55.0);
    EXPECT_DOUBLE_EQ(r.GetTemperature(2), ViretaMoistrixFile::kMissing);
    EXPECT_DOUBLE_EQ(r.GetHumidity(2), 60.0);
    ASSERT_TRUE(r.ReadRecord());
    EXPECT_EQ(r.GetTime(), VRT64(2015, 1, 5, 13, 50, 30, 0));
    EXPECT_FALSE(r.ReadRecord());
}

TEST(ViretaMoistrixFile, DateAndTimeColumnsWithMonthNames) {
    std::string p = FreshDir("trh_mode2") + "t.txt";
    Spit(p,
         "Date\tTime\tTemp1\t\r\n05-Jan-2015\t13:45:30\t12.5\t\r\n"
         "05-Jan-2015\t13:46:30\t12,5\t\r\n");
    ViretaMoistrixFile r;
    r.SetPath(p);
    ASSERT_TRUE(r.OpenForRead());
    EXPECT_EQ(r.DateMode, 2);
    EXPECT_EQ(r.GetSensorCount(), 1);
    EXPECT_FALSE(r.HasHumidity());
    // The first data line is already in place after OpenForRead, yet the first ReadRecord delivers
    // it again. That is why two calls are needed below to reach the second line.
    EXPECT_EQ(r.GetTime(), VRT64(2015, 1, 5, 13, 45, 30, 0));
    EXPECT_DOUBLE_EQ(r.GetTemperature(1), 12.5);
    ASSERT_TRUE(r.ReadRecord());
    ASSERT_TRUE(r.ReadRecord());
    EXPECT_DOUBLE_EQ(r.GetTemperature(1), ViretaMoistrixFile::kMissing);  // decimal comma
}

TEST(ViretaMoistrixFile, RefusedFilesAndShortLines) {
    std::string dir = FreshDir("trh_bad");
    // Each text breaks the expected layout in its own way. The second has RH2 ahead of Temp2, and
    // the third starts with Time where DateTime is expected.
    const std::vector<std::string> refused = {
        "DateTime\tTemp1\tRH1\tTemp2\t\r\n2015/01/05 13:45:30\t1\t2\t3\t\r\n",  // odd count
        "DateTime\tTemp1\tRH1\tRH2\tTemp2\t\r\n2015/01/05 13:45:30\t1\t2\t3\t4\t\r\n",
        "Time\tTemp1\t\r\n2015/01/05 13:45:30\t1\t\r\n",
        "DateTime\tTemp1\tTemp2\t\r\n2015/01/05 13:45:30\t1\t\r\n",  // fewer fields than sensors
        "DateTime\tTemp1\t\r\n",                                     // no data line
        "DateTime\r\n",
    };
    for (const auto& bytes : refused) {
        Spit(dir + "b.txt", bytes);
        ViretaMoistrixFile r;
        r.SetPath(dir + "b.txt");
        EXPECT_FALSE(r.OpenForRead()) << bytes;
        EXPECT_FALSE(r.IsOpenForReading());
    }
}

TEST(ViretaMoistrixFile, SeekTime) {
    std::string p = FreshDir("trh_seek") + "s.txt";
    ViretaMoistrixFile w;
    w.Create(p, 1, true, false);
    ASSERT_EQ(w.OpenForWrite(), 0);
    const VRT64 start(2020, 7, 15, 20, 0, 0, 0);
    for (int i = 0; i < 200; ++i) {  // one line a minute, well over 256 bytes
        w.SetTime(start + VRT64(std::int64_t{i} * VRT64::Minute));
        // Tenths survive the one-decimal text unchanged (i = 150 is written as 15.0), so the
        // temperature identifies the line that was found.
        w.SetTemperature(1, i / 10.0);
        w.WriteRecord();
    }
    w.CloseWrite();

    ViretaMoistrixFile r;
    r.SetPath(p);
    EXPECT_EQ(r.SeekTime(start), 0);  // not open
    ASSERT_TRUE(r.OpenForRead());
    EXPECT_EQ(r.GetLastTime(), start + VRT64(std::int64_t{199} * VRT64::Minute));
    for (int i : {5, 100, 150, 199}) {
        const VRT64 t = start + VRT64(std::int64_t{i} * VRT64::Minute);
        ASSERT_EQ(r.SeekTime(t), 1) << i;
        EXPECT_EQ(r.GetTime(), t);
        EXPECT_DOUBLE_EQ(r.GetTemperature(1), i / 10.0);
        if (i < 199) {  // reading goes on after the found line
            ASSERT_TRUE(r.ReadRecord());
            EXPECT_EQ(r.GetTime(), t + VRT64(VRT64::Minute));
        }
    }
    // Halfway between two lines: the later one.
    ASSERT_EQ(r.SeekTime(start + VRT64(std::int64_t{50} * VRT64::Minute + 30 * VRT64::Second)), 1);
    // The reader stood on the last line before this call, so seeking has to work backwards as
    // well.
    EXPECT_EQ(r.GetTime(), start + VRT64(std::int64_t{51} * VRT64::Minute));
    // At or before the first line, the first line is taken for a partial one.
    ASSERT_EQ(r.SeekTime(start), 1);
    EXPECT_EQ(r.GetTime(), start + VRT64(VRT64::Minute));
    // After the last line nothing is found.
    EXPECT_EQ(r.SeekTime(start + VRT64(VRT64::Day)), 0);
    // A seek that fails reports position 0, not the place of an earlier find.
    EXPECT_EQ(r.GetFoundPosition(), 0);
}
