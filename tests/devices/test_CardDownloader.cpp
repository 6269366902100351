/*
 * Checks the download of a detector card by building small cards on disk, running the engine on
 * them and comparing the files, headers and reports that come out. Card makes the input, Harness
 * runs the engine on the test's own thread, and Collector stands in for the owner window and keeps
 * the reports in order; one test posts the jobs to a real worker instead. The recordings, the log
 * lines and the GPS fixes share one time line that starts at kNight, and the expected values
 * follow from which log line or fix lies near which call. The last tests call the file name and
 * log line parsers directly, without a card.
 */
#include "devices/CardDownloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "core/VyrThread.h"
#include "formats/ChannelData.h"
#include "formats/ZCAfile.h"
#include "formats/vyrFile.h"
#include "positions/GPSUfile.h"
#include "tests/positions/GpxSchema.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchDir.h"

namespace fs = std::filesystem;

namespace {

// The file names and DATE lines of the cards carry this same day. Changing it here alone would
// separate the recordings from their logs.
const VRT64 kNight(2024, 5, 1, 22, 0, 0, 0);

// Counts occurrences that do not overlap, because the search goes on behind each hit. The part
// must not be empty, or the search would stay at one place for ever.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The extension includes its dot; without one, folders are listed as well as files. A missing
// folder gives an empty list, since the error code form of the iterator does not throw. Directory
// order is unspecified, hence the sort.
std::vector<std::string> Names(const std::string& folder, const std::string& extension = {}) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string n = e.path().filename().string();
        if (extension.empty() || e.path().extension() == extension) names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// What the engine posted to its owner window, in order.
struct Report {
    int word;  // VyrThread code: 7 text, 3 error, 4 end code
    int code;  // report kind, error code or end code
    std::string text;
};

// Post runs on whichever thread the engine uses: the test's own under Harness, the worker's when
// the jobs are posted. The list of reports is therefore touched only under the mutex.
class Collector : public platform::MessageTarget {
public:
    bool Post(platform::PostedMessage m) override {
        Report r{static_cast<int>(m.word), static_cast<int>(m.param), {}};
        // A post that carries an item has its kind and text in there, and the item's code replaces
        // the parameter. A bare post, such as the end code, keeps the parameter and an empty text.
        if (auto* item = m.payload.Get<VyrThreadItem>()) {
            r.code = item->code;
            r.text = item->text;
        }
        // Called before the lock is taken, so the callback may query this collector or cancel the
        // engine without a deadlock.
        if (onReport) onReport(r);
        // Stored and announced under the lock, as the last touch of this
        // object: the test may end, and destroy it, as soon as a waiter sees
        // the report.
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(r));
        changed_.notify_all();
        return true;
    }
    // Hands out a copy made under the lock, so a caller can walk through it while the worker adds
    // more.
    std::vector<Report> Reports() {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<std::string> Texts(int word, int code) {
        std::vector<std::string> out;
        for (const Report& r : Reports())
            if (r.word == word && r.code == code) out.push_back(r.text);
        return out;
    }
    std::vector<std::string> Errors() { return Texts(VyrThread::kWarningBox, CardDownloader::kErrorLine); }
    std::vector<std::string> LogLines() { return Texts(VyrThread::kMessageBox, CardDownloader::kLogLine); }
    bool HasError(const std::string& text) {
        const auto e = Errors();
        return std::find(e.begin(), e.end(), text) != e.end();
    }
    bool HasErrorStarting(const std::string& text) {
        // Searching backwards from position 0 can match only at position 0, which makes this a
        // test for the beginning of the text.
        for (const auto& e : Errors())
            if (e.rfind(text, 0) == 0) return true;
        return false;
    }
    bool HasLog(const std::string& text) {
        const auto l = LogLines();
        return std::find(l.begin(), l.end(), text) != l.end();
    }
    // The end code, waiting for it up to the time limit; 0 when none came.
    int WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        int code = 0;
        // Looks through the whole list at each wake-up, so an end code that came before the wait
        // began is found at once. With several progress reports the last one counts. Zero is
        // reserved for "none yet", so a run must not end with code 0.
        changed_.wait_for(lock, limit, [&] {
            for (const Report& r : reports_)
                if (r.word == VyrThread::kProgress) code = r.code;
            return code != 0;
        });
        return code;
    }

    std::function<void(const Report&)> onReport;  // set before the run

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Report> reports_;
};

// A one-channel ZCA recording at division ratio 8 from `start`: for each
// entry of callGroups (seconds after start) two calls of 20 dots at 150 us
// with 50 ms between them, then 10 s of silence.
void WriteZca(const std::string& path, VRT64 start, const std::vector<int>& callGroups, int channels = 1) {
    ZCAfile w;
    w.SetFileName(path);
    for (int c = 0; c < channels; ++c) {
        ChannelData ch;
        ch.SetDivisionRatio(8);
        w.AddChannel(ch);
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test then goes on
    // with an incomplete card.
    ASSERT_EQ(w.Create(), 0);
    w.WriteRecordAtTime(start);
    // One group takes 2 x (20 x 150 us + 50 ms) = 106 ms, and its closing record comes 10 s later.
    // For the records to stay in time order, the entries must rise by more than about 10.1 s. The
    // pair {1, 1200} gives calls at 22:00:01 and 22:20:00.
    for (int second : callGroups) {
        VRT64 t = start + std::int64_t(second) * VRT64::Second;
        for (int call = 0; call < 2; ++call) {
            for (int i = 0; i < 20; ++i) {
                t = t + std::int64_t(150);
                w.WriteRecordAtTime(t);
            }
            t = t + std::int64_t(50'000);
            w.WriteRecordAtTime(t);
        }
        // Silence longer than the idle limit closes the group.
        w.WriteRecordAtTime(t + std::int64_t(10) * VRT64::Second);
    }
    ASSERT_EQ(w.CloseWrite(), 0);
}

struct Fix {
    double lat, lon, alt;
    VRT64 time;
};

void WriteGps(const std::string& path, const std::vector<Fix>& fixes) {
    GPSUfile g;
    // This writer reports success as 1, whereas the ZCA writer above reports it as 0.
    ASSERT_EQ(g.OpenForWrite(path), 1);
    g.BeginTrack();
    g.BeginSegment();
    for (const Fix& f : fixes) g.AddTrackpoint(f.lat, f.lon, f.time, f.alt);
    g.Close();
    ASSERT_EQ(g.Finish(), 1);
}

// The spacing inside these two messages matters. The tests cut the expected tape and sensitivity
// texts out of them by character position, so one blank more or less shifts the result.
const char* const kFirmware = "Firmware version  1.0 FNK-2.07";
const char* const kSensitivity = "Sensitivity is  Medium";

// The log of detector SN1001 for the night of 2024-05-01.
std::string NightLog() {
    // The DATE line comes first because the other lines hold only a clock time. BATT is in
    // thousandths and TEMP in hundredths: 3712 reads as 3.712 and 2150 as 21.50. The second
    // battery line at 22:10 lies between the calls at 22:00:01 and 22:20:00, so the two call files
    // must show different voltages.
    return std::string("22:00:00,DATE,2024-05-01\r\n") +
           "22:00:00,TIME,Zone 10\r\n"
           "22:00:00,LOG," +
           kFirmware +
           "\r\n"
           "22:00:00,LOG," +
           kSensitivity +
           "\r\n"
           "22:00:00,LOC,-33.5,151.2,25.0\r\n"
           "22:00:00,BATT,3712\r\n"
           "22:00:00,TEMP,2150\r\n"
           "22:00:00,LOG,Starting sampling,night\r\n"
           "22:10:00,BATT,3650\r\n"
           "22:40:00,LOG,Stopping sampling\r\n"
           "22:41:00,UNKNOWN,nothing here\r\n";
}

// The card of the end-to-end tests: two detectors, a log folder, a small
// DAT file and GPS.txt.
struct Card {
    // Must stay the first member: root and out are built from it, and members are initialised in
    // the order of their declaration.
    qwtest::ScratchDir scratch{"card"};
    std::string root = scratch.Folder("card") + "/";
    // Only the path is formed here; the folder does not exist until a run makes it.
    std::string out = scratch.path() + "out/";

    Card() {
        scratch.Write("card/log/SN1001 2024-05-01.csv", NightLog());
        // Two groups 20 minutes apart become two call files for SN1001. SN2002 gets a single group
        // and has no log of its own.
        WriteZca(root + "SN1001 2024-05-01.zca", kNight, {1, 1200});
        WriteZca(root + "SN2002 2024-05-01.zca", kNight, {5});
        scratch.Write("card/Batfile.dat", std::string(3 * 512, '\0'));
        // Fixes at 21:59, 22:05, 22:30 and 23:00, each with its own latitude, so the position in a
        // call header tells which fix was taken.
        WriteGps(root + "GPS.txt", {{-33.40, 151.10, 10, kNight - std::int64_t(60) * VRT64::Second},
                                    {-33.41, 151.11, 11, kNight + std::int64_t(5) * VRT64::Minute},
                                    {-33.42, 151.12, 12, kNight + std::int64_t(30) * VRT64::Minute},
                                    {-33.43, 151.13, 13, kNight + std::int64_t(60) * VRT64::Minute}});
    }
};

// An engine bound to a collector, run on the test's thread.
struct Harness {
    VyrThread worker;
    std::shared_ptr<Collector> collector = std::make_shared<Collector>();
    // Declared last and so destroyed first, while the worker and the collector it was set up with
    // still exist.
    CardDownloader engine;

    // Calls the setup handler directly instead of posting it, so no job has to be waited for
    // before Run.
    Harness() { engine.OnSetup(VyrThreadItem{&worker, collector, 0, {}}); }

    // Returns only when the whole download is over, so files, texts and flags can be checked right
    // after it. By default the output is split by night and nothing is erased.
    void Run(const std::string& source, const std::string& destination, int folderPerNight = 1, int erase = 0,
             int removable = 0) {
        DownloadRequest r;
        r.source = source;
        r.destination = destination;
        r.folderPerNight = folderPerNight;
        r.eraseCard = erase;
        r.sourceRemovable = removable;
        r.zcNaming = 1;
        engine.OnDownload(r);
    }
};

struct ZcHeader {
    std::string note, spec, tape;
    bool hasPosition = false;
    double latitude = 0;
};

ZcHeader ReadZc(const std::string& folder, const std::string& name) {
    vyrFile v;
    ZcHeader h;
    // EXPECT is needed because ASSERT cannot be used in a function that returns a value. If the
    // load fails, the failure is recorded and the header is still filled from whatever the loader
    // holds.
    EXPECT_EQ(v.LoadFile(folder, name), 0) << folder << name;
    h.note = v.GetNote();
    h.spec = v.GetSpec();
    h.tape = v.GetTape();
    h.hasPosition = v.HasPosition();
    h.latitude = v.GetLatitude();
    return h;
}

// Takes off trailing blanks only, so padding at the end of a header field does not matter while a
// leading blank still does.
std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// ---------------------------------------------------------------- the whole card

TEST(CardDownloader, CardOfTwoDetectorsGivesTheFolderTreeLogsHeadersGpxAndSummary) {
    Card card;
    Harness h;
    h.Run(card.root, card.out, /*folderPerNight*/ 1, /*erase*/ 1, /*removable*/ 1);
    Collector& c = *h.collector;
    // The streamed front() is evaluated only when the check fails, which is when the list has an
    // entry to show.
    EXPECT_TRUE(c.Errors().empty()) << c.Errors().front();

    // Copies, the GPX file and the DAT report in the destination.
    const std::string d = card.out;
    for (const char* f : {"log/SN1001 2024-05-01.csv", "SN1001 2024-05-01.zca", "SN2002 2024-05-01.zca", "Batfile.dat",
                          "Batfile.txt", "GPS.txt", "GPS.gpx"})
        EXPECT_TRUE(fs::is_regular_file(d + f)) << f;

    // One folder per device and night; the night's log outputs in its log folder.
    const std::string night1 = d + "SN1001/20240501/";
    const std::string logBase = night1 + "log/SN1001_20240501";
    const std::string temp = qwtest::ReadFile(logBase + "_temp.txt");
    EXPECT_EQ(temp, "Date\tTime\tTemp1\r\n2024/05/01\t22:00:00\t 21.50\r\n");
    EXPECT_EQ(qwtest::ReadFile(logBase + "_volts.txt"),
              "Date\tTime\tVoltage1\r\n2024/05/01\t22:00:00\t 3.712\r\n2024/05/01\t22:10:00\t 3.650\r\n");
    const std::string log = qwtest::ReadFile(logBase + "_log.txt");
    EXPECT_NE(log.find("22:00:00,LOC,-33.5,151.2,25.0\r\n"), std::string::npos);
    EXPECT_EQ(log.find("UNKNOWN"), std::string::npos);
    const std::string sum = qwtest::ReadFile(logBase + "_sum.txt");
    // A summary row starts with the day and the time without a colon, then the message or a mark
    // in the column of its kind.
    EXPECT_NE(sum.find(std::string("20240501  2200 ") + kFirmware + "\r\n"), std::string::npos);
    EXPECT_NE(sum.find("20240501  2200    |   |  Pos  |   |\r\n"), std::string::npos);
    EXPECT_NE(sum.find("20240501  2200    |   |   |  Nt+  |\r\n"), std::string::npos);
    EXPECT_NE(sum.find("20240501  2240    |   |   | Stop  |\r\n"), std::string::npos);

    // ZC call files: the first carries the readings of the start of the night
    // and the logged position; the second the later battery reading and the
    // position of the GPS walk.
    const auto zc1 = Names(night1, ".zc");
    // The sorted names put the 22:00:01 call before the 22:20:00 call; the checks on first and
    // second rely on that order.
    ASSERT_EQ(zc1.size(), 2u);
    const ZcHeader first = ReadZc(night1, zc1[0]);
    const ZcHeader second = ReadZc(night1, zc1[1]);
    // Position 15 is the second of the two blanks, so this is " Medium" with a leading blank, and
    // the note reads "S=" followed by two blanks.
    const std::string sens = std::string(kSensitivity).substr(15);
    EXPECT_EQ(Trimmed(first.note), "S= " + sens + "  Vbat=  3.712  T(C)=  21.50");
    // The battery value is the one logged at 22:10. No later TEMP line exists, so the temperature
    // is still the one from 22:00.
    EXPECT_EQ(Trimmed(second.note), "S= " + sens + "  Vbat=  3.650  T(C)=  21.50");
    EXPECT_EQ(Trimmed(first.spec), "SN1001");
    // Characters 20 to 27 of the firmware message, which here are "0 FNK-2.".
    EXPECT_EQ(Trimmed(first.tape), Trimmed(std::string(kFirmware).substr(20, 8)));
    EXPECT_TRUE(first.hasPosition);
    EXPECT_NEAR(first.latitude, -33.5, 1e-6);
    EXPECT_TRUE(second.hasPosition);
    // The call at 22:20 takes the 22:30 fix, 10 minutes away, and not the 22:05 one, 15 minutes
    // away. A value interpolated between the two would be about -33.416 and fail here.
    EXPECT_NEAR(second.latitude, -33.42, 1e-5);

    // The detector without a log: its own device folder, the key as spec.
    const std::string night2 = d + "SN2002/20240501/";
    const auto zc2 = Names(night2, ".zc");
    ASSERT_EQ(zc2.size(), 1u);
    const ZcHeader alone = ReadZc(night2, zc2[0]);
    EXPECT_EQ(Trimmed(alone.spec), "SN2002");
    // The sensitivity read from the log of SN1001 is still in force for this detector, while
    // battery and temperature are left out of its note.
    EXPECT_EQ(Trimmed(alone.note), "S= " + sens);
    EXPECT_TRUE(fs::is_directory(night2 + "log"));

    // GPX: a waypoint per call file with a position, then the track of all fixes.
    const std::string gpx = qwtest::ReadFile(d + "GPS.gpx");
    EXPECT_NE(gpx.find(zc1[0]), std::string::npos);
    EXPECT_NE(gpx.find(zc1[1]), std::string::npos);
    EXPECT_EQ(Count(gpx, "<trkpt"), 4);
    // The GPX schema wants waypoints ahead of tracks. If no waypoint was written, find gives npos,
    // the largest value, and this fails too.
    EXPECT_LT(gpx.find("<wpt"), gpx.find("<trk>"));

    // DAT report: the signature sector and the two table sectors.
    EXPECT_FALSE(qwtest::ReadFile(d + "Batfile.txt").empty());
    EXPECT_TRUE(c.HasLog("DAT parsing completed successfully"));

    // The card is emptied, but keeps an empty GPS.txt.
    EXPECT_EQ(Names(card.root), (std::vector<std::string>{"GPS.txt", "log"}));
    EXPECT_TRUE(Names(card.root + "log").empty());
    EXPECT_EQ(fs::file_size(card.root + "GPS.txt"), 0u);

    // Summary.
    EXPECT_EQ(h.engine.MainText(), "Card downloaded correctly - no errors.\n\n");
    EXPECT_EQ(h.engine.StatusText(), "Operation complete, press Finish to close wizard");
    EXPECT_EQ(h.engine.LogText(), "OPERATION SUCCESSFUL");
    // The run ended inside Run, so its end code is already stored and this does not wait.
    EXPECT_EQ(c.WaitForEnd(), CardDownloader::kRunEnded);
    EXPECT_EQ(h.engine.ResultFlags(), 0u);
}

TEST(CardDownloader, JobsOnTheOwnersWorkerReportInOrderAndAnAbortCancels) {
    Card card;
    {
        VyrThread worker;
        auto collector = std::make_shared<Collector>();
        CardDownloader engine;
        DownloadRequest r;
        r.source = card.root;
        r.destination = card.out;
        r.sourceRemovable = 0;
        // Without a worker to post to, the job is refused with 0; an accepted one gives 1.
        EXPECT_EQ(engine.PostDownload(nullptr, r), 0);
        // Setup has to be queued ahead of the download, since it gives the engine the window that
        // the run reports to.
        ASSERT_EQ(engine.PostSetup(VyrThreadItem{&worker, collector, 0, {}}), 1);
        ASSERT_EQ(engine.PostDownload(&worker, r), 1);
        EXPECT_EQ(collector->WaitForEnd(), CardDownloader::kRunEnded);
        // Taken after the end code has arrived. As that is the last report of a run, the copy is
        // complete and can be checked from its end.
        const auto reports = collector->Reports();
        ASSERT_GE(reports.size(), 4u);
        // The summary: main text, status, log line, then the end code.
        const auto n = reports.size();
        EXPECT_EQ(reports[n - 4].code, CardDownloader::kMainText);
        EXPECT_EQ(reports[n - 3].code, CardDownloader::kStatusLine);
        EXPECT_EQ(reports[n - 2].text, "OPERATION SUCCESSFUL");
        EXPECT_EQ(reports[n - 1].word, VyrThread::kProgress);
        // Not removable: nothing left the card.
        EXPECT_TRUE(fs::exists(card.root + "SN1001 2024-05-01.zca"));
    }
    {
        VyrThread worker;
        auto collector = std::make_shared<Collector>();
        CardDownloader engine;
        DownloadRequest r;
        r.source = card.root;
        r.destination = card.scratch.path() + "out2/";
        ASSERT_EQ(engine.PostSetup(VyrThreadItem{&worker, collector, 0, {}}), 1);
        ASSERT_EQ(engine.PostDownload(&worker, r), 1);
        // The moment is not fixed: the download may still be queued or already be running. Both
        // cases have to finish with the cancelled code.
        worker.AbortCurrentJob();
        EXPECT_EQ(collector->WaitForEnd(), CardDownloader::kRunCancelled);
        EXPECT_EQ(engine.MainText(), "Operation cancelled by user !\n\n");
    }
}

TEST(CardDownloader, CancelDuringTheCopyStopsTheRun) {
    Card card;
    Harness h;
    // Run works on this same thread, so the callback fires in the middle of the copy, at the first
    // "Copying" status line. The cancel therefore hits the same stage each time, with no timing
    // involved.
    h.collector->onReport = [&h](const Report& r) {
        if (r.code == CardDownloader::kStatusLine && r.text.rfind("Copying", 0) == 0) h.engine.Cancel();
    };
    h.Run(card.root, card.out);
    EXPECT_TRUE(h.collector->HasError("Not all files were copied successfully"));
    EXPECT_EQ(h.engine.MainText(), "Operation cancelled by user !\n\n");
    EXPECT_EQ(h.engine.StatusText(), "Operation cancelled, press Finish to close wizard");
    EXPECT_EQ(h.engine.LogText(), "OPERATION cancelled");
    EXPECT_EQ(h.collector->WaitForEnd(), CardDownloader::kRunCancelled);
    // No device folder exists because the run ended before any recording was converted.
    EXPECT_FALSE(fs::exists(card.out + "SN1001"));
}

TEST(CardDownloader, ANewDivisionRatioInTheLogRestartsTheWriterWithIt) {
    qwtest::ScratchDir scratch("card");
    const std::string root = scratch.Folder("card") + "/";
    scratch.Write("card/log/SN1001 2024-05-01.csv",
                  "22:00:00,DATE,2024-05-01\r\n"
                  "22:10:00,LOG,Data Division ratio is: 16\r\n");
    // The log changes the ratio at 22:10, between the calls at 22:00:01 and 22:20:00. The first
    // file keeps the recording's own ratio of 8, the second is written with 16.
    WriteZca(root + "SN1001 2024-05-01.zca", kNight, {1, 1200});
    Harness h;
    // The destination has no trailing slash here, and without night folders the call files of the
    // single device lie directly in it.
    h.Run(root, scratch.path() + "out", /*folderPerNight*/ 0);
    const std::string out = scratch.path() + "out/";
    const auto files = Names(out, ".zc");
    ASSERT_EQ(files.size(), 2u);
    vyrFile before, after;
    ASSERT_EQ(before.LoadFile(out, files[0]), 0);
    ASSERT_EQ(after.LoadFile(out, files[1]), 0);
    EXPECT_EQ(before.GetDivRatio(), 8);
    EXPECT_EQ(after.GetDivRatio(), 16);
    EXPECT_EQ(h.engine.LogText(), "OPERATION SUCCESSFUL");
}

// ---------------------------------------------------------------- card problems

TEST(CardDownloader, RunsThatFailAreNotReportedAsSuccessful) {
    // Each setUp spoils either the card on disk or the request, just before the run. The error is
    // compared by its beginning, the summary line anywhere in the main text.
    struct Case {
        const char* name;
        std::function<void(Card&, DownloadRequest&)> setUp;
        const char* error;
        const char* summaryLine;
    };
    const Case cases[] = {
        {"log is a file",
         [](Card& c, DownloadRequest&) {
             // The folder has to go first, as a file of the same name cannot be created beside it.
             fs::remove_all(c.root + "log");
             c.scratch.Write("card/log", "not a folder");
         },
         "Log is not a folder. Card is not in proper format for Fennick", "The SD card may not be from an Fennick\n"},
        {"destination is the removable source",
         [](Card& c, DownloadRequest& r) {
             r.destination = c.root;
             r.sourceRemovable = 1;
         },
         "Trying to copy files to removable drive", "Cannot download to a removable drive\n"},
        {"empty source", [](Card&, DownloadRequest& r) { r.source.clear(); }, "No source folder given",
         "No usable source or output folder was given\n"},
        {"empty destination", [](Card&, DownloadRequest& r) { r.destination.clear(); }, "No output folder given",
         "No usable source or output folder was given\n"},
        {"missing source", [](Card& c, DownloadRequest& r) { r.source = c.root + "gone"; }, "Source folder not found  ",
         "No usable source or output folder was given\n"},
        {"two channels", [](Card& c, DownloadRequest&) { WriteZca(c.root + "SN2002 2024-05-01.zca", kNight, {5}, 2); },
         "Too many channels in  SN2002 2024-05-01.zca", "Some ZCA files were not extracted\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new card for each case, so that the damage done by one setUp does not reach the next.
        Card card;
        Harness h;
        DownloadRequest r;
        r.source = card.root;
        r.destination = card.out;
        r.sourceRemovable = 0;
        k.setUp(card, r);
        // An empty or unusable folder name could turn output paths into relative ones. Comparing
        // the current directory before and after shows that nothing was written there.
        const auto cwdBefore = Names(fs::current_path().string());
        h.engine.OnDownload(r);
        EXPECT_TRUE(h.collector->HasErrorStarting(k.error));
        EXPECT_NE(h.engine.MainText().find(k.summaryLine), std::string::npos) << h.engine.MainText();
        EXPECT_EQ(h.engine.MainText().rfind("Some errors were encountered !\n\n", 0), 0u);
        EXPECT_EQ(h.engine.LogText(), "OPERATION FINISHED WITH ERRORS");
        EXPECT_EQ(Names(fs::current_path().string()), cwdBefore);
    }
}

TEST(CardDownloader, DeviceKeysThatAreNoFolderNamesSkipOnlyTheirFile) {
    // The dates are well formed, so only the key is at fault: the first names the parent folder,
    // the second holds a backslash, which is a path separator on Windows, and the third a control
    // character. The z ends the \x01 escape, since it is not a hex digit.
    for (const std::string& bad : std::vector<std::string>{".. 2024-05-01", "a\\b 2024-05-01", "a\x01z 2024-05-01"}) {
        SCOPED_TRACE(bad);
        Card card;
        // Added beside the two good recordings, so the run has both something to skip and
        // something to convert.
        WriteZca(card.root + bad + ".zca", kNight, {5});
        Harness h;
        h.Run(card.root, card.out);
        EXPECT_TRUE(h.collector->HasErrorStarting("No device and date in the name of"));
        EXPECT_TRUE(h.engine.ResultFlags() & CardDownloader::kNameSkipped);
        // Everything made lies in the output folder, and the good devices
        // are converted as before.
        EXPECT_EQ(Names(card.scratch.path()), (std::vector<std::string>{"card", "out"}));
        EXPECT_EQ(Names(card.out + "SN1001/20240501", ".zc").size(), 2u);
        EXPECT_EQ(Names(card.out + "SN2002/20240501", ".zc").size(), 1u);
        EXPECT_EQ(h.engine.LogText(), "OPERATION FINISHED WITH ERRORS");
    }
}

TEST(CardDownloader, AnUndatedLogSkipsOnlyThatLog) {
    Card card;
    card.scratch.Write("card/log/Notes.csv", "22:00:00,BATT,3000\r\n");  // sorts before SN1001
    Harness h;
    h.Run(card.root, card.out);
    // The message names the copy in the output folder, not the file on the card.
    EXPECT_TRUE(
        h.collector->HasError("No device and date in the name of  " + card.out + "log/Notes.csv: not converted"));
    EXPECT_TRUE(h.collector->HasError("Not all files were converted successfully"));
    EXPECT_TRUE(fs::exists(card.out + "log/Notes.csv"));
    // The 22:10 reading of SN1001 shows that the log sorted behind the skipped one was still
    // converted.
    EXPECT_NE(qwtest::ReadFile(card.out + "SN1001/20240501/log/SN1001_20240501_volts.txt").find("3.650"),
              std::string::npos);
    EXPECT_EQ(Count(qwtest::ReadFile(card.out + "GPS.gpx"), "<trkpt"), 4);
    EXPECT_NE(h.engine.MainText().find("no device and date in their names"), std::string::npos);
}

TEST(CardDownloader, CopyingNamesEraseAndDatLimits) {
    {
        SCOPED_TRACE("a second file of one name gets a numbered name");
        Card card;
        // CSV files from anywhere on the card are gathered in the log folder of the output, so
        // this one meets the copy of the file of the same name from card/log.
        card.scratch.Write("card/SN1001 2024-05-01.csv", "22:00:00,BATT,3000\r\n");
        Harness h;
        h.Run(card.root, card.out);
        EXPECT_TRUE(fs::exists(card.out + "log/SN1001 2024-05-01.csv"));
        EXPECT_TRUE(fs::exists(card.out + "log/SN1001 2024-05-01_0001.csv"));
    }
    {
        SCOPED_TRACE("erase on a fixed disk deletes nothing");
        Card card;
        const auto before = Names(card.root);
        Harness h;
        // Erase is requested, but the source is not marked as removable, and that alone must keep
        // the files.
        h.Run(card.root, card.out, 1, /*erase*/ 1, /*removable*/ 0);
        EXPECT_EQ(Names(card.root), before);
        EXPECT_GT(fs::file_size(card.root + "GPS.txt"), 20u);
    }
    {
        SCOPED_TRACE("DAT size limit");
        Card card;
        // 262656 bytes are 513 sectors of 512 bytes, the largest size still accepted. One byte
        // more, as in b.dat, and the file is dropped from the list.
        card.scratch.Write("card/a.dat", std::string(262656, '\0'));
        card.scratch.Write("card/b.dat", std::string(262657, '\0'));
        card.scratch.Write("card/c.dat", std::string(300000, '\0'));
        card.scratch.Write("card/d.dat", std::string(100, '\0'));
        Harness h;
        h.Run(card.root, card.out);
        EXPECT_TRUE(h.collector->HasLog("Removed file  " + card.out + "b.dat from DatArray"));
        EXPECT_TRUE(h.collector->HasLog("Removed file  " + card.out + "c.dat from DatArray"));
        EXPECT_TRUE(fs::exists(card.out + "a.txt"));
        EXPECT_FALSE(fs::exists(card.out + "b.txt"));
        EXPECT_FALSE(fs::exists(card.out + "c.txt"));
        // Shorter than a sector: an empty report, still completed.
        EXPECT_EQ(fs::file_size(card.out + "d.txt"), 0u);
        const auto logs = h.collector->LogLines();
        // Batfile.dat, a.dat and d.dat are parsed; b.dat and c.dat are not.
        EXPECT_EQ(std::count(logs.begin(), logs.end(), "DAT parsing completed successfully"), 3);
        const std::string report = qwtest::ReadFile(card.out + "a.txt");
        EXPECT_GT(report.size(), qwtest::ReadFile(card.out + "Batfile.txt").size());
    }
}

TEST(CardDownloader, GpsFilesTooSmallOrWithOneFix) {
    {
        Card card;
        // Twenty bytes still count as no GPS file at all, so this gives a log line and not an
        // error.
        card.scratch.Write("card/GPS.txt", std::string(20, 'x'));
        Harness h;
        h.Run(card.root, card.out);
        EXPECT_TRUE(h.collector->HasLog("No GPS.txt file found"));
        EXPECT_FALSE(fs::exists(card.out + "GPS.gpx"));
    }
    {
        Card card;
        WriteGps(card.root + "GPS.txt", {{-33.4, 151.1, 10, kNight}});
        Harness h;
        h.Run(card.root, card.out);
        // One fix is not enough for a track: it is reported as an error and no GPX file is made,
        // but the calls are still extracted.
        EXPECT_TRUE(h.collector->HasError("GPS.txt - only 1 trackpoint"));
        EXPECT_FALSE(fs::exists(card.out + "GPS.gpx"));
        EXPECT_EQ(Names(card.out + "SN1001/20240501", ".zc").size(), 2u);
    }
}

// A log's zone beyond +-14 h (a bad TIME line) would make every track time
// one the GPX schema refuses: the track takes the nearest zone it can carry,
// keeps the fixes' clock times and the run notes it.
TEST(CardDownloader, ALogZoneBeyondWhatGpxCarriesIsBoundedAndNoted) {
    for (const char* zone : {"15", "-900"}) {
        Card card;
        std::string log = NightLog();
        // The 7 characters replaced are exactly "Zone 10"; the line break behind them stays.
        log.replace(log.find("Zone 10"), 7, std::string("Zone ") + zone);
        card.scratch.Write("card/log/SN1001 2024-05-01.csv", log);
        Harness h;
        h.Run(card.root, card.out);
        const bool east = zone[0] != '-';
        const std::string gpx = qwtest::ReadFile(card.out + "GPS.gpx");
        EXPECT_EQ(Count(gpx, "<trkpt"), 4) << zone;
        // Two call files from SN1001 and one from SN2002.
        EXPECT_EQ(Count(gpx, "<wpt"), 3) << zone;  // one per call file
        // The first fix lies 60 s before 22:00:00. Its clock time stays 21:59:00 whatever the
        // zone, and only the offset behind it is bounded to 14 hours.
        EXPECT_NE(gpx.find(std::string("<time>2024-05-01T21:59:00") + (east ? "+14:00" : "-14:00") + "</time>"),
                  std::string::npos)
            << gpx;
        EXPECT_TRUE(h.collector->HasLog(std::string("Time zone ") + zone +
                                        " h of the log is out of range: GPX times use " + (east ? "+14" : "-14") +
                                        " h"))
            << zone;
        EXPECT_EQ(h.engine.LogText(), "OPERATION SUCCESSFUL");
        // The schema check depends on an external tool and is left out where that is not
        // installed; the text checks above run in either case.
        if (qwtest::HaveXmllint()) {
            EXPECT_EQ(qwtest::GpxSchemaErrors(card.scratch, card.out + "GPS.gpx"), "") << zone;
        }
    }
}

TEST(CardDownloader, NightsOfOneDeviceShareTheLogOutputsWithoutNightFolders) {
    qwtest::ScratchDir scratch("card");
    const std::string root = scratch.Folder("card") + "/";
    // Neither name has a serial number, so the text before the date is the key, and both nights
    // belong to the same device.
    scratch.Write("card/log/Fennick 2024-05-01.csv", "22:00:00,DATE,2024-05-01\r\n22:00:00,TEMP,2000\r\n");
    scratch.Write("card/log/Fennick 2024-05-02.csv", "22:00:00,DATE,2024-05-02\r\n22:00:00,TEMP,1900\r\n");
    Harness h;
    h.Run(root, scratch.path() + "out", /*folderPerNight*/ 0);
    // One device: everything in the destination, the CSV copies beside the outputs.
    const std::string temp = qwtest::ReadFile(scratch.path() + "out/log/Fennick_temp.txt");
    // Without night folders the output name carries no date, so both nights go into one file. Each
    // adds its own heading, hence two.
    EXPECT_EQ(Count(temp, "Date\tTime\tTemp1\r\n"), 2);
    EXPECT_NE(temp.find("2024/05/02\t22:00:00\t 19.00"), std::string::npos);
    EXPECT_EQ(h.engine.LogText(), "OPERATION SUCCESSFUL");
}

// ---------------------------------------------------------------- names and log lines

TEST(CardDownloader, ParseCardFileName) {
    struct Case {
        const char* path;
        bool accepted;
        const char* key;
        const char* date;
    } cases[] = {
        {"/c/SN1001 2024-05-01.csv", true, "SN1001", "20240501"},
        {"/c/Fennick unit 2024-05-01_1.zca", true, "Fennick unit", "20240501"},
        {"/c/Site SN 12 34 5678 2023-12-31.zca", true, "SN123456", "20231231"},
        {"/c/2024-05-01.csv", false, "", ""},
        {"/c/notes.csv", false, "", ""},
        {"/c/ab 2024-05.csv", false, "", ""},    // too close to the end
        {"/c/ab 2024-05-0.csv", false, "", ""},  // 9 characters left
        {"/c/.. 2024-05-01.csv", true, "..", "20240501"},
    };
    // The key is the text before the date, and a name without such text is refused. With a serial
    // number the key is SN and at most six digits, blanks left out: "Site SN 12 34 5678" gives
    // SN123456. What follows the date, such as "_1", has no influence.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        std::string key;
        VRT64 date;
        EXPECT_EQ(CardDownloader::ParseCardFileName(k.path, key, date), k.accepted);
        // After a refusal key and date are not looked at, so callers should not rely on them then.
        if (k.accepted) {
            EXPECT_EQ(key, k.key);
            EXPECT_EQ(date.Format("YYYYMMDD"), k.date);
        }
    }
    // The parser accepts ".." as a key, as the last case above shows. Refusing it as a folder name
    // is this separate check, so a key needs both before a folder is made from it.
    EXPECT_FALSE(CardDownloader::IsSafeFolderName(".."));
    EXPECT_FALSE(CardDownloader::IsSafeFolderName("a/b"));
    EXPECT_FALSE(CardDownloader::IsSafeFolderName(std::string("a\nb")));
    EXPECT_TRUE(CardDownloader::IsSafeFolderName("SN1001"));
}

struct LineResult {
    std::string log, summary, voltage, temperature;
};

LineResult ParseAfter(CardDownloader& engine, CardLogLine& record, const std::string& line) {
    // The same record has to go through successive calls because it carries the current day from a
    // DATE line to the lines after it. The four texts describe the latest line only, so they are
    // copied out before the next call.
    engine.ParseLogLine(record, line);
    return {record.logText, record.summaryText, record.voltageText, record.temperatureText};
}

TEST(CardDownloader, ParseLogLineReadingsRowsAndSettings) {
    CardDownloader e;
    CardLogLine r;
    // Sets the day that the full times below are built on.
    ParseAfter(e, r, "23:50:00,DATE,2024-05-01");
    const std::string at = "20240501  2350 ";

    EXPECT_EQ(ParseAfter(e, r, "23:50:00,BATT,3712").voltage, "2024/05/01\t23:50:00\t 3.712\n");
    EXPECT_DOUBLE_EQ(e.LoggedBattery(), 3.712);
    // A reading is tied to its moment, so it asks for the recording to be brought up to the time
    // of the line.
    EXPECT_TRUE(r.syncToLine);
    // 25500 would be 255.00, but the result is 256 lower, -1.00: high values stand for
    // temperatures below zero. 2150 in the next line is taken as it is.
    EXPECT_EQ(ParseAfter(e, r, "23:50:00,TEMP,25500").temperature, "2024/05/01\t23:50:00\t -1.00\n");
    EXPECT_EQ(ParseAfter(e, r, "23:50:00,TEMP,2150").temperature, "2024/05/01\t23:50:00\t 21.50\n");

    struct RowCase {
        const char* message;
        const char* summary;  // after the time text; empty: no row
        bool logged;
    } rows[] = {
        {"USER: Button", "", true},
        {"USER: Reed switch", "  Reed |   |   |   |\n", true},
        {"USER: Reed", "  Reed |   |   |   |\n", true},
        {"Lid opened", "   |  Lid+ |   |   |\n", true},
        {"Lid closed now", "   |  Lid- |   |   |\n", true},
        {"GPS turned on", "   |   |  GPS+ |   |\n", true},
        {"GPS turned off", "   |   |  GPS- |   |\n", true},
        {"Ds3231 clock set", "   |   |  RTC  |   |\n", true},
        {"Starting sampling,continuous  ", "   |   |   |  Ct+  |\n", true},
        {"Starting sampling,sample tbl", "   |   |   | Samp+ |\n", true},
        {"Starting sampling", "", true},
        {"Stopping sampling,night", "   |   |   |  Nt-  |\n", true},
        {"Stopping sampling", "   |   |   | Stop  |\n", true},
        {"Night sampling ready:", "   |   |   |  NtOK |\n", true},
        {"Shutting Down now", "   |   |   |   |  Shutdown\n", true},
        {"Battery dead", "   |   |   |   |  Dead battery\n", true},
        {"Deep sleeping", "   |   |   |   |  DeepSleep\n", true},
        {"***   Power On", "   |   |   |   |  Power On\n", true},
        {"!!Error disk", "", true},
        {"Something else", "", false},
    };
    // Log text and summary row are independent: a button press is logged without a row, and an
    // unknown message gives neither. Engine and record are shared by all cases, so a row left over
    // from the case before would show up, for example at the plain "Starting sampling".
    for (const RowCase& k : rows) {
        SCOPED_TRACE(k.message);
        const std::string line = std::string("23:50:00,LOG,") + k.message;
        const LineResult res = ParseAfter(e, r, line);
        EXPECT_EQ(res.log, k.logged ? line : "");
        EXPECT_EQ(res.summary, *k.summary ? at + k.summary : "");
    }

    // A setting is taken once; a repeat adds nothing.
    const std::string fw = std::string("23:50:00,LOG,") + kFirmware;
    EXPECT_EQ(ParseAfter(e, r, fw).summary, at + kFirmware + "\n");
    // A setting that changes requests a restart of the recording, which is how a new value gets
    // into the files written after it.
    EXPECT_TRUE(r.restartRecording);
    EXPECT_EQ(ParseAfter(e, r, fw).log, "");
    // It was set by the battery line earlier, so this shows that the flag is worked out anew for a
    // later line and does not stick.
    EXPECT_FALSE(r.syncToLine);
    EXPECT_EQ(e.LoggedFirmware(), kFirmware);

    // Time zone.
    EXPECT_EQ(ParseAfter(e, r, "23:50:00,TIME,Zone -9.5").summary, at + "-9.5\n");
    // Zones may have a fraction: half hours must survive the parsing.
    EXPECT_DOUBLE_EQ(e.LoggedZoneHours(), -9.5);

    // Lines without commas or of unknown types add nothing.
    EXPECT_EQ(ParseAfter(e, r, "garbage").log, "");
    EXPECT_EQ(ParseAfter(e, r, "23:50:00,FOO,bar").log, "");
}

TEST(CardDownloader, ParseLogLineDivisionAndPositionRespectTheirLengths) {
    CardDownloader e;
    CardLogLine r;
    // The ratio follows the 23-character label; a shorter message leaves it.
    e.ParseLogLine(r, "22:00:00,LOG,Data Division ratio is: 16");
    // The label "Data Division ratio is:" fills positions 0 to 22, and the number is read from
    // behind it.
    EXPECT_EQ(e.LoggedDivisionRatio(), 16);
    e.ParseLogLine(r, "22:00:00,LOG,Data Division 8");
    // "Data Division 8" has only 15 characters and ends before the place of the number, so the 16
    // stays. The restart flag is set all the same.
    EXPECT_EQ(e.LoggedDivisionRatio(), 16);
    EXPECT_TRUE(r.restartRecording);
    e.ParseLogLine(r, "22:00:00,LOG,Data logger");  // not the division line: no setting
    EXPECT_EQ(r.logText, "");

    struct PosCase {
        const char* message;
        double lat, lon, alt;
    } positions[] = {
        {"-33.5,151.2,25.0", -33.5, 151.2, 25.0},
        {"-33.5,151.2,25.0,", -33.5, 151.2, 25.0},
        {"-33.5,151.2", -33.5, 151.2, 0},
        {"-33.5", -33.5, 0, 0},
        {"", 0, 0, 0},
        {"x,y,z", 0, 0, 0},
    };
    // All cases run on one engine, so a field missing from the message has to be reset and not
    // kept: after 151.2 in the case before, "-33.5" alone gives longitude 0.
    for (const PosCase& k : positions) {
        SCOPED_TRACE(k.message);
        e.ParseLogLine(r, std::string("22:00:00,LOC,") + k.message);
        EXPECT_DOUBLE_EQ(e.LoggedPosition().latitude, k.lat);
        EXPECT_DOUBLE_EQ(e.LoggedPosition().longitude, k.lon);
        EXPECT_DOUBLE_EQ(e.LoggedPosition().altitude, k.alt);
        // Says that a LOC line was read, not that its numbers made sense: an empty message and
        // "x,y,z" both give zeros and still count as valid.
        EXPECT_EQ(e.LoggedPosition().valid, 1);
        EXPECT_TRUE(r.positionChanged && r.restartRecording && r.syncToLine);
    }
}

TEST(CardDownloader, ParseLogLineRollsOverMidnightOnlyForALargeStepBack) {
    CardDownloader e;
    CardLogLine r;
    e.ParseLogLine(r, "23:50:00,DATE,2024-05-01");
    e.ParseLogLine(r, "23:30:00,BATT,3700");  // 20 minutes back: same day
    EXPECT_EQ(r.fullTime.Format("YYYYMMDD hh:mm"), "20240501 23:30");
    // From 23:30 to 00:10 the clock steps back by 23 h 20 min, which is taken as midnight passing,
    // so the day moves on to 2 May. The step of 20 minutes before it was not.
    e.ParseLogLine(r, "00:10:00,BATT,3700");
    EXPECT_EQ(r.fullTime.Format("YYYYMMDD hh:mm"), "20240502 00:10");
    // The text for the summary rows follows the new day as well.
    EXPECT_EQ(r.timeText, "20240502  0010 ");
}

}  // namespace
