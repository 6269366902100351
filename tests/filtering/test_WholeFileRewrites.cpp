// Writers that replace a whole file must keep the old one when the new one
// cannot be finished: a disk that fills part way (RLIMIT_FSIZE here) leaves
// the old file byte for byte and no temporary file beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/core/FileSizeLimit.h"
#include "filtering/VRfilter.h"
#include "filtering/VRfilteraction.h"
#include "filtering/VRfilterscan.h"
#include "formats/ChannelData.h"
#include "formats/DatStreamWriter.h"
#include "formats/ViretaTextFile.h"
#include "formats/ZCAfile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

struct Rewrite {
    const char* writer;
    // The file the writer replaces, named below the folder.
    const char* file;
    // Each write may grow a file to at most this many bytes.
    rlim_t limit;
    // Rewrites the file under `folder`; true when the writer reported the
    // failure (by its result or its error text).
    std::function<bool(const std::string& folder)> run;
};

const Rewrite kRewrites[] = {
    {"DatStreamWriter", "card.DAT", 1000,
     [](const std::string& folder) {
         DatStreamWriter w;
         if (w.Open(folder + "card.DAT") != 1) return true;
         w.SetSectorTime(VRT64(2000, 1, 2, 13, 1, 2, 0));
         w.WriteHeaderSector();
         w.BeginRecording(VRT64(2000, 1, 2, 13, 1, 3, 0));
         for (int i = 0; i < 3000; ++i) w.AddInterval(100000 + i * 7);
         w.MarkRecordingEnd(VRT64());
         w.Finish();
         return !w.TakeErrorText().empty();
     }},
    {"ViretaTextFile", "temperature.txt", 100,
     [](const std::string& folder) {
         ViretaTextFile f;
         f.SetFile(folder + "temperature.txt", '\t');
         f.AddColumn("Time", 20);
         f.AddColumn("Temperature", 12);
         if (f.OpenForWrite() != 0) return true;
         for (int i = 0; i < 500; ++i)
             if (f.WriteLine("2024-05-01 21:00:00\t" + std::to_string(i)) != 0) return true;
         return f.CloseWrite() != 0;
     }},
    {"ZCAfile copy", "night_NoData.zca", 1024,
     [](const std::string& folder) {
         ZCAfile source;
         source.SetFileName(folder + "night.zca");
         ChannelData c;
         c.SetDivisionRatio(16);
         source.AddChannel(c);
         source.AddChannel(c);
         return source.SaveNoDataCopy() != 1;
     }},
    {"VRfilter", "bats.vrf", 64,
     [](const std::string& folder) {
         VRfilter f;
         f.SetPath(folder + "bats.vrf");
         return f.Write() != 0;
     }},
    {"VRfilterscan", "night.vrs", 20,
     [](const std::string& folder) {
         VRfilterscan scan;
         scan.SetPath(folder + "night.vrs");
         VRfilteraction step;
         step.ParseLine("Keep\tf3.vrf\tPpip\tName\n");
         for (int i = 0; i < 20; ++i) scan.Add(step);
         return scan.Write() != 0;
     }},
};

}  // namespace

TEST(WholeFileRewrites, FailingHalfWayKeepsTheOldFile) {
    std::string old;
    for (int i = 0; i < 200; ++i) old += "old line " + std::to_string(i) + "\r\n";
    for (const Rewrite& r : kRewrites) {
        SCOPED_TRACE(r.writer);
        qwtest::ScratchDir dir;
        const std::string target = dir.Write(r.file, old);
        bool reported = false;
        {
            FileSizeLimit full(r.limit);
            ASSERT_TRUE(full.ok());
            reported = r.run(dir.path());
        }
        EXPECT_TRUE(reported);
        EXPECT_TRUE(qwtest::ReadFile(target) == old) << "the old file changed";
        EXPECT_EQ(qwtest::FilesIn(dir.path()).size(), 1u);
    }
}
