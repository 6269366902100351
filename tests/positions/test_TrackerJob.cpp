/*
 * Checks the naming and table steps around a tracker run: completing a set of related file names
 * from one known name, deriving output names from a TDOA path, turning a bat position file into a
 * sectioned table, and listing the TDOA files of a folder. The naming tests need no files on disk.
 * The table test works in a scratch folder and reuses that folder, its first table and one stop
 * flag for the failure and listing checks, so the order of its steps matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "TrackerTestSupport.h"
#include "positions/TrackerJob.h"
#include "tests/support/FileBytes.h"

using namespace trackertest;

TEST(TrackerJob, AutoNamesFromTheFirstFileThatFits) {
    struct Case {
        TrackerFiles given;
        bool found;
        TrackerFiles expected;
    };
    const TrackerFiles all{"/d/n3MicPos.txt",    "/d/n3Weather.txt", "/d/n3TDOA.txt",
                           "/d/n3Positions.txt", "/d/n3Info.txt",    ""};
    const Case cases[] = {
        {{"/d/n3MicPos.txt", "", "", "", "", ""}, true, all},
        {{"", "", "", "", "/d/n3Info.txt", ""}, true, all},
        // The microphone file comes first even when the TDOA file fits too.
        {{"/d/n3MicPos.txt", "", "/e/x_TDOA.txt", "", "", ""}, true, all},
        {{"/d/micpos.txt", "", "/d/n3_Bats.txt", "", "", ""},
         false,
         {"/d/micpos.txt", "", "/d/n3_Bats.txt", "", "", ""}},
    };
    for (const Case& c : cases) {
        TrackerFiles f = c.given;
        // The names are filled in place, so each case works on a copy. The prefix /d/n3 comes from
        // the first name with a known ending. Neither /d/micpos.txt nor /d/n3_Bats.txt has one, so
        // that set must come back unchanged.
        EXPECT_EQ(AutoNameTrackerFiles(f), c.found);
        EXPECT_EQ(f.micPos, c.expected.micPos);
        EXPECT_EQ(f.weather, c.expected.weather);
        EXPECT_EQ(f.tdoa, c.expected.tdoa);
        EXPECT_EQ(f.output, c.expected.output);
        EXPECT_EQ(f.info, c.expected.info);
    }
}

// The table lands beside the output file, never in the working folder.
TEST(TrackerJob, TablePathAndNamesFromTdoa) {
    EXPECT_EQ(TrackerTablePath("/data/n1_Bats.txt"), "/data/n1_Excel.txt");
    // A name that does not end in _Bats.txt loses its whole file part and keeps only the folder.
    EXPECT_EQ(TrackerTablePath("/data/night/out.txt"), "/data/night/Excel.txt");
    EXPECT_EQ(TrackerTablePath("out.txt"), "Excel.txt");
    TrackerFiles f;
    f.tdoa = "/data/n1_TDOA.txt";
    ASSERT_TRUE(NamesFromTdoa(f));
    EXPECT_EQ(f.output, "/data/n1_Bats.txt");
    EXPECT_EQ(f.info, "/data/n1_Info.txt");
    // With nothing in front of _TDOA.txt there is no prefix to build the other names from.
    f.tdoa = "_TDOA.txt";
    EXPECT_FALSE(NamesFromTdoa(f));
}

TEST(TrackerJob, TableHasFourSectionsAndStops) {
    ScratchFolder dir;
    const std::string bats =
        dir.Write("n_Bats.txt",
                  "T\tBat Position File\n\nM\t  1\t0\t0\t1\nM\t  2\t4\t0\t1\n\nO\t  1\t10.0\t45.0\n\n"
                  "P\tfix\nB\t    1\tb line\nC\t    1\t  1\tc line\n\n");
    std::atomic<int> stop{0};
    const std::string table = dir.path() + "n_Excel.txt";
    ASSERT_EQ(WriteTrackerTable(bats, table, stop), 1);
    EXPECT_EQ(qwtest::ReadFile(table),
              Crlf("\nMics\tMic\tx\ty\tz\nM\t  1\t0\t0\t1\nM\t  2\t4\t0\t1\n"
                   "\nOrient\tMic\tElev\tAzi\nO\t  1\t10.0\t45.0\n"
                   "\nBats\tFix\tDateTime\tMicros\tEx\tx\ty\tz\tTerror\tDOP\txDOP\tyDOP\tzDOP\tcDOP\tQuality\nB\t    "
                   "1\tb line\n"
                   "\nReMic\tFix\tMic\tDistance\tOffaxis\tLong\tDet\tx\ty\tTprop\tDateTime\tMicros\tQuality\n"
                   "C\t    1\t  1\tc line\n"));
    const std::string whole = qwtest::ReadFile(table);
    stop = 1;
    EXPECT_EQ(WriteTrackerTable(bats, table, stop), -1);
    EXPECT_EQ(qwtest::ReadFile(table), whole);  // a stopped table leaves the last one
    // The stop flag is still 1 here, so -2 for a missing input and -3 for an output that cannot be
    // created must take precedence over -1.
    EXPECT_EQ(WriteTrackerTable(dir.path() + "none.txt", table, stop), -2);
    EXPECT_EQ(WriteTrackerTable(bats, dir.path() + "no/such/folder.txt", stop), -3);

    dir.Write("b_TDOA.txt", "x");
    dir.Write("a_TDOA.txt", "x");
    dir.Write("a_TDOA.txt.bak", "x");
    // Neither a folder with a matching name nor the .bak file may be listed. Writing b before a
    // shows that the result is ordered by name.
    dir.Folder("c_TDOA.txt");
    const auto found = TdoaFilesIn(dir.path());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], dir.path() + "a_TDOA.txt");
}
