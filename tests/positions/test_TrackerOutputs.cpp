// The tracker's outputs (array definition, bat position file, table) replace
// their targets whole: a full disk part way leaves the old file as it was,
// and a target that is no regular file is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <string>

#include "TrackerTestSupport.h"
#include "positions/TrackerJob.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/core/Watchdog.h"
#include "tests/support/FileBytes.h"

using namespace trackertest;

namespace {

const std::string kOutputsArray =
    "T\tArray Definition File\n"
    "M\t1\t0\t0\t1\nM\t2\t4\t0\t1\nM\t3\t4\t3\t1\nM\t4\t0\t3\t1\nM\t5\t2\t1.5\t2.25\n"
    "O\t1\t10\t45\nO\t3\t-5\t-135\n";

// One entry for each kind of output, so that both tests below put every writer through the same
// conditions. The folder is for the inputs that a writer creates itself; target is the path under
// test.
struct OutputWriter {
    const char* what;
    // Writes target; true when it reported success.
    std::function<bool(const ScratchFolder& dir, const std::string& target)> write;
};

// The empty line after each P line closes that fix. Two hundred fixes make the resulting output
// far longer than the 128 bytes allowed in the full-disk test.
std::string ManyFixes() {
    std::string text = "T\tTDOA File\n";
    for (int i = 0; i < 200; ++i) text += "P\tfix " + std::to_string(i) + "\n\n";
    return text;
}

const OutputWriter kOutputWriters[] = {
    {"array definition",
     [](const ScratchFolder& dir, const std::string& target) {
         Probe p;
         // Loading must succeed before saving is tried, so a false result can come from either
         // step.
         return p.tracker.LoadArrayFile(dir.Write("in_Array.txt", kOutputsArray)) == 1 &&
                p.tracker.SaveArrayDefinition(target) == 1;
     }},
    {"bat position file",
     [](const ScratchFolder& dir, const std::string& target) {
         Probe p;
         return p.tracker.LoadArrayFile(dir.Write("in_Array.txt", kOutputsArray)) == 1 &&
                p.tracker.ProcessTdoaFile(dir.Write("in_TDOA.txt", ManyFixes()), target, "") == 1;
     }},
    {"table",
     [](const ScratchFolder& dir, const std::string& target) {
         std::string bats = "T\tBat Position File\n";
         for (int i = 0; i < 200; ++i) bats += "B\t" + std::to_string(i) + "\tb line\n";
         // The flag stays 0, so a failure here is never a requested stop.
         std::atomic<int> stop{0};
         return WriteTrackerTable(dir.Write("in_Bats.txt", bats), target, stop) == 1;
     }},
};

}  // namespace

TEST(TrackerOutputs, FullDiskKeepsTheOldFile) {
    for (const OutputWriter& w : kOutputWriters) {
        SCOPED_TRACE(w.what);
        ScratchFolder dir;
        const std::string old = "old contents\r\n";
        const std::string target = dir.Write("out_Bats.txt", old);
        {
            // The limit lasts only to the end of this block; the write after it runs without one.
            FileSizeLimit full(128);
            ASSERT_TRUE(full.ok());
            EXPECT_FALSE(w.write(dir, target));
        }
        EXPECT_EQ(qwtest::ReadFile(target), old);
        // The same writer and target must now succeed, which ties the earlier failure to the
        // limit. The size check then confirms that the output really exceeds 128 bytes.
        EXPECT_TRUE(w.write(dir, target));
        EXPECT_GT(qwtest::ReadFile(target).size(), 128u);
    }
}

TEST(TrackerOutputs, FifoTargetRefusedAtOnce) {
    for (const OutputWriter& w : kOutputWriters) {
        SCOPED_TRACE(w.what);
        ScratchFolder dir;
        const std::string fifo = dir.path() + "out_Bats.txt";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        // Opening a FIFO for writing normally blocks until a reader appears, and none ever does
        // here. The watchdog has to be running before the call so that a hang cannot stall the
        // whole test run.
        Watchdog watchdog;
        EXPECT_FALSE(w.write(dir, fifo));
    }
}
