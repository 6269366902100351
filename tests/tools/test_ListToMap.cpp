// List file to activity table: clock intervals, sums of the chosen column,
// labels by the last second before an interval, and the header checks.
#include "tools/ListToMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ScratchDir.h"

namespace {

// A list file built from the format's lines: kind, root, columns, records.
std::string List(const qwtest::ScratchDir& dir, const std::string& records,
                 const std::string& columnLine = "$Path\tDate\tTime\tPip\tMyo",
                 const std::string& root = "/data/bats/") {
    // Each call writes the same "l.vnl", so within one scratch folder a new list replaces the one
    // before.
    return dir.Write("l.vnl", "Vireta List File\n'made by hand\n!" + root + "\n" + columnLine + "\n" + records);
}

// Turns on all three output fields, which appear in the order date, time, number.
ListToMapOptions All(int minutes) {
    ListToMapOptions o;
    o.date = o.time = o.number = true;
    o.minutes = minutes;
    return o;
}

std::string Convert(const std::string& path, const std::string& column, const ListToMapOptions& o) {
    std::string table;
    EXPECT_EQ(ListToMap::Convert(path, column, o, table), ListToMap::Outcome::Finished);
    return table;
}

}  // namespace

TEST(ListToMap, SumsPerClockInterval) {
    qwtest::ScratchDir dir;
    // 21:01:10 and 21:04:59 share the interval from 21:00 and sum to 3, while 21:05:00 opens the
    // next one. Each label is one second before its interval, so the one starting at midnight on 2
    // July is dated 1 July, 23:59:59.
    const std::string path = List(dir,
                                  "a.zc\t2020-07-01\t21:01:10\t2\t9\n"
                                  "b.zc\t2020-07-01\t21:04:59\t1\t9\n"
                                  "' a comment line\n"
                                  "c.zc\t2020-07-01\t21:05:00\t4\t9\n"
                                  "d.zc\t2020-07-01\t21:12:00\t0\t9\n"   // zero sum: no line
                                  "e.zc\t2020-07-01\t23:59:00\t-3\t9\n"  // negative counts as 0
                                  "f.zc\t2020-07-02\t00:01:00\t5\t9\n");
    EXPECT_EQ(Convert(path, "Pip", All(5)),
              "2020/07/01\t20:59:59\t3\n"
              "2020/07/01\t21:04:59\t4\n"
              "2020/07/01\t23:59:59\t5\n");
    ListToMapOptions o;
    o.number = true;
    o.minutes = 2;
    EXPECT_EQ(Convert(path, "Myo", o), "9\n18\n9\n9\n9\n");  // 21:00, 21:04 (two), 21:12, 23:58, 00:00

    std::vector<std::string> columns;
    ASSERT_TRUE(ListToMap::ReadColumns(path, columns));
    // Path, Date and Time are required columns but are not offered as a choice to sum.
    EXPECT_EQ(columns, (std::vector<std::string>{"Pip", "Myo"}));
}

TEST(ListToMap, OrderAndNoWidth) {
    qwtest::ScratchDir dir;
    const std::string path = List(dir,
                                  "a\t2020-07-01\t21:00:10\t1\n"
                                  "b\t2020-07-01\t21:00:10\t2\n"
                                  "c\t2020-07-01\t21:00:20\t4\n"
                                  "d\t2020-07-01\t21:00:10\t8\n",
                                  "$Path \tDate\t Time\tPip");  // blanks are removed before matching
    // The width stays at its default, so only neighbouring records of the same second are summed:
    // a and b give 3. d has that second too, but c lies between, so it gets a line of its own.
    ListToMapOptions o;
    o.time = o.number = true;
    EXPECT_EQ(Convert(path, "Pip", o), "21:00:09\t3\n21:00:19\t4\n21:00:09\t8\n");
    // One-minute sums: out of order records still each start a new interval.
    EXPECT_EQ(Convert(path, "Pip", All(1)), "2020/07/01\t20:59:59\t15\n");
}

// Each text differs from a valid list in one respect, or is valid and asked for a column it lacks,
// so a failure points to the check concerned. The empty file has no lines to check at all.
TEST(ListToMap, RefusesWhatIsNotAListOrColumn) {
    qwtest::ScratchDir dir;
    struct Case {
        std::string text;
        std::string column;
    } cases[] = {
        {"Vireta Lister File\n!/d/\n$Path\tDate\tTime\tPip\n", "Pip"},
        {"Vireta List File\n$Path\tDate\tTime\tPip\n", "Pip"},        // no root line
        {"Vireta List File\n!/d/\n$Path\tDate\tPip\n", "Pip"},        // no Time column
        {"Vireta List File\n!/d/\n$Path\tDate\tTime\tPip\n", "Myo"},  // not a column
        {"Vireta List File\n!/d/\n$Path\tDate\tTime\tPip\n", ""},     // "<none>"
        {"", "Pip"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write("bad.vnl", c.text);
        std::string table;
        EXPECT_EQ(ListToMap::Convert(path, c.column, All(1), table), ListToMap::Outcome::Failed) << c.text;
    }
    std::string table;
    EXPECT_EQ(ListToMap::Convert(dir.path() + "missing.vnl", "Pip", All(1), table), ListToMap::Outcome::Failed);
    // A folder given in place of a list file has to fail in the same way as a missing file.
    EXPECT_EQ(ListToMap::Convert(dir.path(), "Pip", All(1), table), ListToMap::Outcome::Failed);

    // Lists made on Windows carry a drive root.
    const std::string windows = List(dir, "a\t2020-07-01\t21:00:10\t1\n", "$Path\tDate\tTime\tPip", "C:\\bats\\");
    EXPECT_EQ(Convert(windows, "Pip", All(1)), "2020/07/01\t20:59:59\t1\n");
}

TEST(ListToMap, StopKeepsTheLinesSoFar) {
    qwtest::ScratchDir dir;
    const std::string path =
        List(dir, "a\t2020-07-01\t21:00:10\t1\nb\t2020-07-01\t21:03:10\t1\nc\t2020-07-01\t21:04:10\t1\n");
    std::string table;
    int calls = 0;
    // The third call refuses. By then the 21:00 interval is complete and written, but the sum
    // begun at 21:03 is not, and stopping drops it rather than writing a line that might be
    // partial.
    EXPECT_EQ(ListToMap::Convert(path, "Pip", All(1), table, [&](const std::string&) { return ++calls < 3; }),
              ListToMap::Outcome::Stopped);
    EXPECT_EQ(table, "2020/07/01\t20:59:59\t1\n");
}
