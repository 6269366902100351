// Every reader of a named file refuses a FIFO (and any other name that is
// no regular file) at once with a message: a plain open() would wait for a
// writer for ever.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "tests/core/ScratchFolder.h"
#include "tests/core/Watchdog.h"
#include "formats/VRfileVML.h"
#include "formats/VRfileVNL.h"
#include "formats/VRfileVPL.h"
#include "formats/ViretaFile.h"
#include "formats/ViretaTextFile.h"
#include "formats/WaveInMem.h"
#include "formats/ZCAfile.h"
#include "formats/ZCDfile.h"
#include "formats/ZCHfile.h"
#include "formats/vyrFile.h"

namespace {

// One row per way of reading a file. Both tests run over the whole table, so a new reader needs
// only a new row to be checked for FIFOs and for long paths.
struct Reader {
    const char* what;
    // Reads the named file; false when refused, with the error text if the
    // reader keeps one (else empty).
    std::function<bool(const std::string& folder, const std::string& name, std::string& error)> read;
};

// The readers differ in what they return on success (nonzero, 0, 1 or true), and each row turns
// that into the same bool. Folder and name are simply joined, so the folder must end in a slash.
// Each call makes its own reader object, so no error text is left over from an earlier one.
const Reader kReaders[] = {
    {"ZC file through ViretaFile",
     [](const std::string& folder, const std::string& name, std::string& error) {
         ViretaFile f;
         const bool ok = f.LoadFile(folder + name) != 0;
         error = f.GetErrorText();
         return ok;
     }},
    {"ZC file through vyrFile",
     [](const std::string& folder, const std::string& name, std::string& error) {
         vyrFile f;
         // Success is 0 here, the opposite of ViretaFile above.
         const bool ok = f.LoadFile(folder, name) == 0;
         error = f.GetErrorText();
         return ok;
     }},
    {"ZC header through vyrFile",
     [](const std::string& folder, const std::string& name, std::string& error) {
         vyrFile f;
         // ReadHeader takes no path, so it must be set before the call.
         f.SetPathName(folder + name);
         const bool ok = f.ReadHeader() == 1;
         error = f.GetErrorText();
         return ok;
     }},
    {"header rewrite",
     [](const std::string& folder, const std::string& name, std::string& error) {
         vyrFile f;
         std::string shown;
         f.SetMessageHandler([&shown](const std::string& t) { shown = t; });
         // A header line with tab-separated fields and the file name first; the folder is not part
         // of it and goes to ParseHeaderLine separately.
         const std::string line = name +
                                  "\t130\tABCDEF\t8\t2021\t03\t05\t22\t07\t09\t000000\tWGS84\t0\t0\t---\t0\t0\t0\t" +
                                  std::string(7, '\t');
         // A line that does not parse would never reach the file. Returning true makes the test
         // fail then, instead of passing for a refusal.
         if (f.ParseHeaderLine(line, folder) != 1) return true;
         const bool ok = f.UpdateHeaderInFile() != -1;
         error = f.GetErrorText();
         EXPECT_NE(shown.find("is not a regular file"), std::string::npos);
         return ok;
     }},
    {"WAV file",
     [](const std::string& folder, const std::string& name, std::string& error) {
         WaveInMem w;
         const bool ok = w.Load(folder + name);
         error = w.TakeErrorText();
         return ok;
     }},
    {"WAV file in parts",
     [](const std::string& folder, const std::string& name, std::string& error) {
         WaveInMem w;
         // Filled in by OpenForParts; only the refusal matters here.
         std::uint32_t size = 0;
         const bool ok = w.OpenForParts(folder + name, size);
         error = w.TakeErrorText();
         return ok;
     }},
    {"list file",
     [](const std::string& folder, const std::string& name, std::string& error) {
         VRfileVNL list;
         // The notice is swallowed, as the text is checked through GetLastError.
         list.SetNotifier([](const std::string&) {});
         const bool ok = list.OpenListForRead(folder + name);
         error = list.GetLastError();
         return ok;
     }},
    {"measurement file",
     [](const std::string& folder, const std::string& name, std::string& error) {
         VRfileVML f;
         const bool ok = f.OpenForRead(folder + name) == 1;
         error = f.GetLastError();
         return ok;
     }},
    {"period file",
     [](const std::string& folder, const std::string& name, std::string& error) {
         VRfileVPL f;
         f.SetNotifier([](const std::string&) {});
         const bool ok = f.OpenPeriodForRead(folder + name) == 1;
         error = f.GetLastError();
         return ok;
     }},
    {"column text file",
     [](const std::string& folder, const std::string& name, std::string&) {
         // No error text is taken from this reader or from the dot mask, so the string stays empty
         // and only the refusal is checked.
         ViretaTextFile f;
         f.SetPath(folder + name);
         return f.OpenForRead() == 0;
     }},
    {"ZCA file",
     [](const std::string& folder, const std::string& name, std::string& error) {
         ZCAfile f;
         f.SetFileName(folder + name);
         const bool ok = f.Open() == 1;
         error = f.TakeErrorText();
         return ok;
     }},
    {"ZC header store",
     [](const std::string& folder, const std::string& name, std::string& error) {
         ZCHfile f;
         const bool ok = f.Open(folder + name);
         error = f.GetErrorText();
         return ok;
     }},
    {"dot mask",
     [](const std::string& folder, const std::string& name, std::string&) {
         ZCDfile f;
         return f.OpenOrCreate(folder + name, 2);
     }},
};

TEST(RegularFileReaders, RefuseAFifoAtOnce) {
    ScratchFolder dir;
    const std::string fifo = "N0101.12#";
    // The owner may read and write the FIFO, so missing permission cannot be what makes a reader
    // refuse it.
    ASSERT_EQ(::mkfifo((dir.path() + fifo).c_str(), 0600), 0);
    // Set up before the first reader runs: a reader that waits in open() never returns to the
    // loop, and only the watchdog can end the test then.
    Watchdog watchdog;
    for (const Reader& r : kReaders) {
        SCOPED_TRACE(r.what);
        std::string error;
        EXPECT_FALSE(r.read(dir.path(), fifo, error));
        // A row with an empty text passes on its refusal alone.
        if (!error.empty()) {
            EXPECT_NE(error.find(fifo + " is not a regular file"), std::string::npos) << error;
        }
    }
}

// An error text that names the file names all of it: a folder path of 2000
// bytes is not cut to a fixed buffer's length.
TEST(RegularFileReaders, NameALongPathWhole) {
    ScratchFolder dir;
    std::string folder = dir.path();
    // Adds 8 * 251 = 2008 bytes. Each folder name has 250 characters, below the usual limit of
    // 255, so the path fails because nothing is there and not because a name is too long. The
    // folders are never made, so the dot mask cannot create its file either.
    for (int i = 0; i < 8; ++i) folder += std::string(250, char('a' + i)) + "/";
    const std::string name = "N0101.12#";
    for (const Reader& r : kReaders) {
        // It checks its own message for a FIFO, which a missing file is not.
        if (std::string(r.what) == "header rewrite") continue;
        SCOPED_TRACE(r.what);
        std::string error;
        EXPECT_FALSE(r.read(folder, name, error));
        // A text that holds the start of the path must hold all of it; one that was cut would have
        // the scratch folder but not the file name. Texts without the path pass.
        if (error.find(dir.path()) != std::string::npos) {
            // Prints the length only, which shows where a text was cut without printing the long
            // path again.
            EXPECT_NE(error.find(folder + name), std::string::npos) << error.size();
        }
    }
}

}  // namespace
