// Every reader of outside input (a file the user names, a file found in a
// folder, a card data file) on names that are no regular file: a FIFO,
// which a plain open() waits on for ever, and /dev/zero, which never ends.
// Each must give up at once. A reader added later belongs in this table:
// the table lives here, where every engine library is linked. The writers
// of a name the user gives have a table of their own below.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/SpeciesListFile.h"
#include "cardreader/CFCconfiguration.h"
#include "cardreader/CardDataFile.h"
#include "cardreader/CardInitialiser.h"
#include "cardreader/CardScan.h"
#include "core/VRconfiguration.h"
#include "devices/KORVOconverter.h"
#include "display/Measurefile.h"
#include "display/ui/CallViewServices.h"
#include "filtering/VRfilter.h"
#include "filtering/VRfilterscan.h"
#include "filtering/ui/ScannerDLG.h"
#include "formats/VRfileVML.h"
#include "formats/VRfileVNL.h"
#include "formats/VRfileVPL.h"
#include "formats/VerifiedCopy.h"
#include "formats/ViretaFile.h"
#include "formats/ViretaMoistrixFile.h"
#include "formats/ViretaTextFile.h"
#include "formats/WaveInMem.h"
#include "formats/ZCAfile.h"
#include "formats/ZCDfile.h"
#include "formats/ZCHfile.h"
#include "formats/vyrFile.h"
#include "platform/SectorFetcher.h"
#include "positions/GPSUfile.h"
#include "positions/GPXfile.h"
#include "positions/GPSconverter.h"
#include "positions/GPSdata.h"
#include "positions/GpsIntegration.h"
#include "positions/PdaRecord.h"
#include "positions/Tracker.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/ui/WhenShown.h"
#include "tools/DatGluing.h"
#include "tools/ListToMap.h"
#include "zca/MapFile.h"
#include "zca/ZCAconverter.h"
#include "zca/ZCAjoiner.h"
#include "zca/ZCAtimeShift.h"
#include "zca/ZCAtransform.h"
#include "zca/ZcaArrayExports.h"

namespace {

struct OddReader {
    const char* what;
    // The file name the reader looks for (readers of a folder find it there).
    const char* name;
    // Reads dir + name; true when it took the file.
    std::function<bool(const qwtest::ScratchDir& dir, const std::string& path)> read;
};

const char kFourMics[] = "T\tArray Definition File\nM\t1\t0\t0\t1\nM\t2\t4\t0\t1\nM\t3\t4\t3\t1\nM\t4\t0\t3\t1\n";

Tracker& Quiet(Tracker& t) {
    t.SetNotifier([](const std::string&, bool) {});
    t.SetStatusCallback([](int, std::string) {});
    return t;
}

const OddReader kOddReaders[] = {
    // Recordings and their companions.
    {"ZC file (ViretaFile)", "N0101.zc", [](auto&, const std::string& p) { return ViretaFile().LoadFile(p) != 0; }},
    {"ZC file (vyrFile)", "N0101.zc",
     [](const qwtest::ScratchDir& dir, const std::string&) { return vyrFile().LoadFile(dir.path(), "N0101.zc") == 0; }},
    {"WAV file", "a.wav", [](auto&, const std::string& p) { return WaveInMem().Load(p); }},
    {"list file", "a.vnl",
     [](auto&, const std::string& p) {
         VRfileVNL f;
         f.SetNotifier([](const std::string&) {});
         return f.OpenListForRead(p);
     }},
    {"measurement file", "a.vml", [](auto&, const std::string& p) { return VRfileVML().OpenForRead(p) == 1; }},
    {"period file", "a.vpl",
     [](auto&, const std::string& p) {
         VRfileVPL f;
         f.SetNotifier([](const std::string&) {});
         return f.OpenPeriodForRead(p) == 1;
     }},
    {"column text file", "a.txt",
     [](auto&, const std::string& p) {
         ViretaTextFile f;
         f.SetPath(p);
         return f.OpenForRead() == 0;
     }},
    {"sensor readings", "Moistrix.txt",
     [](auto&, const std::string& p) {
         ViretaMoistrixFile f;
         f.Create(p, 1, true, true);
         return f.OpenForRead();
     }},
    {"ZCA file", "a.zca",
     [](auto&, const std::string& p) {
         ZCAfile f;
         f.SetFileName(p);
         return f.Open() == 1;
     }},
    {"ZC header store", "a.zch", [](auto&, const std::string& p) { return ZCHfile().Open(p); }},
    {"dot mask", "a.zcd", [](auto&, const std::string& p) { return ZCDfile().OpenOrCreate(p, 2); }},
    {"verified copy", "a.zc",
     [](const qwtest::ScratchDir& dir, const std::string& p) {
         std::string placed;
         return VerifiedCopy::Copy(p, dir.path() + "copy.zc", placed);
     }},
    // Settings and lists.
    {"settings", "Quenfel.ini", [](auto&, const std::string& p) { return VRconfiguration().Load(p) == 0; }},
    {"card reader settings", "pontrix.cfg",
     [](auto&, const std::string& p) { return CFCconfiguration().Load(p) == 0; }},
    {"species list", "species.txt",
     [](auto&, const std::string& p) {
         std::string text;
         return SpeciesListFile::ReadListText(p, text) == SpeciesListFile::ReadResult::Ok;
     }},
    {"filter file", "a.vrf",
     [](auto&, const std::string& p) {
         VRfilter f;
         f.SetPath(p);
         return f.Read() == 0;
     }},
    {"scan file", "a.vrs",
     [](auto&, const std::string& p) {
         VRfilterscan s;
         s.SetPath(p);
         return s.Read() == 0;
     }},
    {"scan editor on the view's scan (Filter > Edit Scan)", "a.vrs",
     [](auto&, const std::string& p) {
         // A file it cannot take opens a new scan, which asks for a file:
         // the user cancels, then closes the editor.
         CallViewServices::Instance().fileDialog = [](const FileDialogRequest&) { return QString(); };
         std::string opened = "no editor";
         auto close = qwtest::WhenShown<ScannerDLG>([&opened](ScannerDLG* d) {
             opened = d->Scan().GetPath();
             d->reject();
         });
         ScannerDLG::EditScanFile(p);
         CallViewServices::Instance().fileDialog = {};
         return opened == p;
     }},
    // Positions.
    {"GPSU data", "a_GPSU.txt", [](auto&, const std::string& p) { return GPSdata().Load(p) == 0; }},
    {"GPSU file", "a_GPSU.txt", [](auto&, const std::string& p) { return GPSUfile().OpenForRead(p) >= 0; }},
    {"GPX file", "a.gpx", [](auto&, const std::string& p) { return GPXfile().OpenForRead(p) >= 0; }},
    {"PDA records", "a.pda", [](auto&, const std::string& p) { return PdaRecordFile().Open(p); }},
    {"GPS conversion", "a_GPSU.txt",
     [](auto&, const std::string& p) {
         return GPSconverter().Run(GPSconverter::GpsuInput, GPSconverter::ExcelOutput, p, 0, 0) == 0;
     }},
    {"GPS integration", "a_GPSU.txt",
     [](const qwtest::ScratchDir& dir, const std::string& p) {
         GpsIntegration g;
         g.ReadRecordings(dir.path());
         return g.LoadGps(p) == 0;
     }},
    {"GPS integration's recordings", "N0101.zc",
     [](const qwtest::ScratchDir& dir, const std::string&) {
         GpsIntegration g;
         g.ReadRecordings(dir.path());
         return !g.recordings.empty();
     }},
    {"tracker array file", "a_Array.txt",
     [](auto&, const std::string& p) {
         Tracker t(8);
         return Quiet(t).LoadArrayFile(p) == 1;
     }},
    {"tracker TDOA file", "a_TDOA.txt",
     [](const qwtest::ScratchDir& dir, const std::string& p) {
         Tracker t(8);
         return Quiet(t).LoadArrayFile(dir.Write("ok_Array.txt", kFourMics)) == 0 &&
                t.ProcessTdoaFile(p, dir.path() + "o_Bats.txt", "") == 1;
     }},
    {"tracker weather file", "a_Weather.txt",
     [](const qwtest::ScratchDir& dir, const std::string& p) {
         Tracker t(8);
         Quiet(t).LoadArrayFile(dir.Write("ok_Array.txt", kFourMics));
         const std::string tdoa = dir.Write("w_TDOA.txt", "T\tTDOA File\nP\tfix\n");
         t.ProcessTdoaFile(tdoa, dir.path() + "w_Bats.txt", p);
         return false;  // no answer to look at: it must only return
     }},
    // ZCA tools.
    {"activity map", "a.vrm",
     [](auto&, const std::string& p) {
         MapFile m;
         m.SetPath(p);
         return m.OpenRead() == 1;
     }},
    {"time fixer", "a.zca",
     [](auto&, const std::string& p) { return zcatime::ShiftBlockTimes(p, 1000000) == zcatime::ShiftResult::Done; }},
    {"ZCA joiner", "a.zca",
     [](const qwtest::ScratchDir& dir, const std::string& p) {
         return ZCAjoiner().JoinTwo(p, p, dir.path() + "joined.zca") == ZCAjoiner::kDone;
     }},
    {"ZC to ZCA conversion", "N0101.zc",
     [](const qwtest::ScratchDir& dir, const std::string&) {
         // A folder without a readable recording converts to nothing.
         ZCAconverter c;
         c.ConvertZcToZca(dir.path(), dir.Folder("out"));
         return ZCAconverter::Look(dir.path() + "out/").zca;
     }},
    {"array delays file", "night_delays.txt",
     [](const qwtest::ScratchDir& dir, const std::string&) {
         ZCAfile w;
         w.SetFileName(dir.path() + "night.zca");
         w.AddChannel(ChannelData());
         if (w.Create() != 0) return true;
         w.WriteRecordAtTime(VRT64(2024, 6, 12, 21, 30, 0, 0));
         w.WriteRecordDelta(100);
         if (w.CloseWrite() != 0) return true;
         ZCAfile f;
         f.SetFileName(dir.path() + "night.zca");
         if (f.Open() != 1) return true;
         dir.Write("night_positions.txt", "");
         ZcaPassContext pass;
         pass.file = &f;
         return ZcaArrayExports::ReadDelays(pass) == ZcaArrayExports::Success;
     }},
    {"Find TDAs' TDOA file", "night_TDOA.txt",
     [](const qwtest::ScratchDir& dir, const std::string&) {
         ZCAtransform t;
         t.Begin(VRT64(2024, 6, 12, 21, 30, 0, 0), dir.path() + "night.zca");
         t.SetBase(1);
         return t.SaveToFile();
     }},
    // Tools.
    {"list to map", "a.vnl",
     [](auto&, const std::string& p) {
         std::vector<std::string> columns;
         return ListToMap::ReadColumns(p, columns);
     }},
    {"DAT gluing", "A5121230.zc",
     [](const qwtest::ScratchDir& dir, const std::string&) { return DatGluing::Run(dir.path()).glued > 0; }},
    {"converters of logger files", "a.dat",
     [](auto&, const std::string& p) {
         KORVOconverter k;
         return k.ConvertRawToDetail(p) || k.ConvertDatToDetail(p) || k.ConvertElkWeather(p) ||
                k.ConvertMoistrixWeather(p);
     }},
    // Cards.
    {"card data file", "DATA.DAT", [](auto&, const std::string& p) { return CardDataFile().Open(p); }},
    {"card header", "DATA.DAT",
     [](auto&, const std::string& p) {
         CardHeader h;
         return ScanCardHeader(p, h);
     }},
    {"card volume", "DATA.DAT", [](auto&, const std::string& p) { return platform::SectorFetcher().Open(p) == 1; }},
};

// Writers of a file that the user names or a card holds, on such names: an
// open for writing waits on a FIFO for a reader for ever, and a device takes
// the bytes and keeps none. Each refuses at once and says so.
struct OddWriter {
    const char* what;
    const char* name;
    // Writes dir + name; the messages it ends with, empty when it wrote.
    std::function<std::string(const qwtest::ScratchDir& dir, const std::string& path)> write;
    const char* refusal;  // in the messages
};

const OddWriter kOddWriters[] = {
    {"measure file", "Params.txt",
     [](auto&, const std::string& p) {
         Measurefile m;
         return m.AppendCall(p, VRfilterResult()) == 1 ? std::string() : m.TakeErrorText();
     },
     "Measure File failed to open - not a regular file"},
    {"Initialise CF", "DATA.DAT",
     [](const qwtest::ScratchDir& dir, const std::string&) {
         std::uint8_t s0[512];
         CardInitialiser::BuildSignature(s0, 64, {});
         std::atomic<int> stop{0};
         const CardInitialiser::Result r = CardInitialiser::Write(dir.path(), s0, 64, 0, stop, {});
         return r.ok ? std::string() : r.message + "\n" + r.box;
     },
     "ERROR - can't open output file"},
};

// Runs every reader on dir + name made by `make`, each with a time bound.
void RunAll(const std::function<bool(const std::string& path)>& make) {
    for (const OddReader& r : kOddReaders) {
        SCOPED_TRACE(r.what);
        qwtest::ScratchDir dir;
        const std::string path = dir.path() + r.name;
        ASSERT_TRUE(make(path));
        std::printf("  %s\n", r.what);
        std::fflush(stdout);
        ::alarm(20);  // a reader that blocks or reads for ever ends the run here
        EXPECT_FALSE(r.read(dir, path));
        ::alarm(0);
    }
}

// Runs every writer on dir + name made by `make`, each with a time bound.
void RunAllWriters(const std::function<bool(const std::string& path)>& make) {
    for (const OddWriter& w : kOddWriters) {
        SCOPED_TRACE(w.what);
        qwtest::ScratchDir dir;
        ASSERT_TRUE(make(dir.path() + w.name));
        ::alarm(20);  // a writer that blocks ends the run here
        const std::string said = w.write(dir, dir.path() + w.name);
        ::alarm(0);
        EXPECT_NE(said.find(w.refusal), std::string::npos) << said;
    }
}

}  // namespace

TEST(OddInputFiles, AFifoIsRefusedAtOnce) {
    RunAll([](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; });
}

TEST(OddInputFiles, DevZeroIsRefusedAtOnce) {
    RunAll([](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; });
}

TEST(OddInputFiles, WritersRefuseAFifoAtOnce) {
    RunAllWriters([](const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; });
}

TEST(OddInputFiles, WritersRefuseDevZero) {
    RunAllWriters([](const std::string& path) { return ::symlink("/dev/zero", path.c_str()) == 0; });
}
