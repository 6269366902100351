/*
 * Runs TDOA files through the tracker and checks the bat position file, the information file, the
 * status calls and the messages that result. A fix starts at a P line, collects C lines for its
 * channels and ends at an empty line, and several tests leave it open on purpose so that channel
 * state can still be inspected. Most tests start from Loaded, a tracker that already holds the
 * five-microphone array, because processing is refused with too few positions. The weather lookup
 * and the lines of a solved fix are tested separately by reaching into the tracker through
 * TrackerTestAccess.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>
#include <numbers>

#include "TrackerTestSupport.h"

#include "tests/support/FileBytes.h"

using namespace trackertest;

namespace {

// Five microphones have positions but only 1 and 3 have orientations, so the output must hold five
// M lines and two O lines.
const std::string kArray =
    "T\tArray Definition File\n"
    "M\t1\t0\t0\t1\nM\t2\t4\t0\t1\nM\t3\t4\t3\t1\nM\t4\t0\t3\t1\nM\t5\t2\t1.5\t2.25\n"
    "O\t1\t10\t45\nO\t3\t-5\t-135\n";
const std::string kTitle = "T\tTDOA File\n";
// The columns follow the order in which Line::Text writes them. Only the first test includes this
// line; the other ones leave it out and are processed all the same.
const std::string kHeader =
    "F\tChannel\tIsExcluded\tIsBase\tDivrat\tCallStart\tDuration\tFmin\tFmax\tNdots\tNcorrelated\tXshift\tVshift\tAvDev"
    "iation\n";

// A TDOA channel line as the writers format it; the defaults pass every test.
struct Line {
    int channel = 1, isExcluded = 0, isBase = 0, divrat = 8;
    std::string start = "20240612 2130:45.123456";
    double duration = 5.0, fMin = 40.0, fMax = 60.0;
    int nDots = 20, nCorrelated = 20;
    double xShift = 0.0, vShift = 0.0, avDeviation = 1.0;
    std::string Text() const {
        // snprintf cuts the text at the buffer size, so an overlong start string would give a
        // shortened line without its line end rather than an overrun.
        char buf[300];
        std::snprintf(buf, sizeof buf, "C\t%d\t%d\t%d\t%d\t%s\t%7.3f\t%10.6f\t%10.6f\t%d\t%d\t%+8.3f\t%+7.3f\t%10.3f\n",
                      channel, isExcluded, isBase, divrat, start.c_str(), duration, fMin, fMax, nDots, nCorrelated,
                      xShift, vShift, avDeviation);
        return buf;
    }
};

// A tracker with the five-microphone array above.
struct Loaded : Probe {
    explicit Loaded(const ScratchFolder& dir) : Probe(8) {
        // EXPECT is used because the ASSERT macros return from the function and cannot be used in
        // a constructor.
        EXPECT_EQ(tracker.LoadArrayFile(dir.Write("site_Array.txt", kArray)), 1);  // 5 of 8 microphones
        // Dropping whatever loading reported lets the tests count only the messages of their own
        // calls.
        messages.clear();
    }
};

}  // namespace

TEST(TrackerTdoaFile, WritesTheHeaderAndEveryFixLine) {
    ScratchFolder dir;
    Loaded p(dir);
    std::vector<std::pair<int, std::string>> calls;
    p.tracker.SetStatusCallback([&](int code, std::string text) { calls.emplace_back(code, std::move(text)); });
    // The channel with the later time is written first in the fix. The time reported must still be
    // 45.100, the earliest one, and not that of the first line read.
    Line early, late;
    late.channel = 2;
    late.start = "20240612 2130:45.200000";
    early.channel = 3;
    early.start = "20240612 2130:45.100000";
    // The first fix is closed by an empty line, while the second runs into the end of the file.
    const std::string tdoa =
        dir.Write("N1_TDOA.txt", kTitle + kHeader + "P\tN1.zca @ 21:30:45\n" + late.Text() + early.Text() + "\n" +
                                     "P\tlast fix, no end line\n" + late.Text());
    const std::string bats = dir.path() + "N1_Bats.txt";
    ASSERT_EQ(p.tracker.ProcessTdoaFile(tdoa, bats, ""), 1);
    EXPECT_EQ(qwtest::ReadFile(bats), Crlf("T\tBat Position File\n\n"
                                           "M\t  1\t     0.000\t     0.000\t     1.000\n"
                                           "M\t  2\t     4.000\t     0.000\t     1.000\n"
                                           "M\t  3\t     4.000\t     3.000\t     1.000\n"
                                           "M\t  4\t     0.000\t     3.000\t     1.000\n"
                                           "M\t  5\t     2.000\t     1.500\t     2.250\n"
                                           "\n"
                                           "O\t  1\t    10.0\t    45.0\n"
                                           "O\t  3\t    -5.0\t  -135.0\n"
                                           "\n"
                                           // No bat-position solver yet: a fix gives its P line and an empty line.
                                           "P\tN1.zca @ 21:30:45\n\n"
                                           "P\tlast fix, no end line\n"));
    // The time line appears once, for the closed fix only. The fix still open at the end of the
    // file adds its P line to the output but no time here and no second time among the status
    // calls.
    const std::string info = qwtest::ReadFile(dir.path() + "N1_Bats_Info.txt");
    EXPECT_EQ(info, Crlf("Processing TDOA file\n20240612 2130:45.100\nBat position interpretation complete\n"));
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], std::make_pair(1, std::string("Processing fix number 1")));
    EXPECT_EQ(calls[1], std::make_pair(1, std::string("20240612 2130:45.100")));
    EXPECT_EQ(calls[2], std::make_pair(1, std::string("Processing fix number 2")));
    EXPECT_TRUE(p.messages.empty());

    // An empty TDOA file has no title and no fixes.
    ASSERT_EQ(p.tracker.ProcessTdoaFile(dir.Write("empty_TDOA.txt", ""), bats, ""), 1);
    EXPECT_EQ(qwtest::ReadFile(bats).find("P\t"), std::string::npos);
}

TEST(TrackerTdoaFile, ChannelLineTests) {
    ScratchFolder dir;
    Loaded p(dir);
    struct Case {
        const char* what;
        Line line;
        bool valid;
    };
    // Each case starts from a line that passes and changes as little as possible, so the rejection
    // can be traced to one test.
    auto with = [](auto change) {
        Line l;
        change(l);
        return l;
    };
    // The case for Fmax also lowers Fmin to 2.0, because the default of 40 would break the rule
    // that Fmin may not exceed Fmax. Two correlated dots are too few for an ordinary channel but
    // accepted on the base. Both signs of Xshift are tried, so the limit applies to its size.
    // Channel 6 fits in a tracker for eight microphones but has no M line.
    const Case cases[] = {
        {"passes", Line{}, true},
        {"IsExcluded", with([](Line& l) { l.isExcluded = 1; }), false},
        {"Ndots 2", with([](Line& l) { l.nDots = 2; }), false},
        {"Ncorrelated 2", with([](Line& l) { l.nCorrelated = 2; }), false},
        {"Ncorrelated 2 on the base", with([](Line& l) { l.nCorrelated = 2, l.isBase = 1; }), true},
        {"Fmax below 4", with([](Line& l) { l.fMax = 3.9, l.fMin = 2.0; }), false},
        {"Fmin below 1", with([](Line& l) { l.fMin = 0.9; }), false},
        {"Fmin above Fmax", with([](Line& l) { l.fMin = 61.0; }), false},
        {"Duration", with([](Line& l) { l.duration = 0.09; }), false},
        {"Xshift", with([](Line& l) { l.xShift = 1000.5; }), false},
        {"Xshift negative", with([](Line& l) { l.xShift = -1000.5; }), false},
        {"Vshift", with([](Line& l) { l.vShift = 30.5; }), false},
        {"Divrat", with([](Line& l) { l.divrat = 0; }), false},
        {"before 1980", with([](Line& l) { l.start = "19791231 2359:59.000000"; }), false},
        {"no CallStart: line ignored", with([](Line& l) { l.start = ""; }), false},
        {"channel 6 has no position", with([](Line& l) { l.channel = 6; }), false},
    };
    const std::string bats = dir.path() + "c_Bats.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fix stays open, so its channels keep what the line gave them.
        ASSERT_EQ(p.tracker.ProcessTdoaFile(dir.Write("c_TDOA.txt", kTitle + "P\tfix\n" + c.line.Text()), bats, ""), 1);
        // The lookup follows the channel of the case, since one of them uses channel 6 instead of
        // 1.
        const TrackerChannel& ch = TrackerTestAccess::Channel(p.tracker, c.line.channel);
        EXPECT_EQ(ch.validInFix, c.valid ? 1 : 0);
        EXPECT_EQ(ch.excluded, c.valid ? 0 : 1);
        if (c.valid) {
            // With a single valid channel the time of the fix is the start of that channel, down
            // to the microsecond.
            EXPECT_EQ(TrackerTestAccess::FixTime(p.tracker), VRT64(2024, 6, 12, 21, 30, 45, 123456));
        }
    }
    // Excluded lines store their fields, but no arrival time.
    ASSERT_EQ(p.tracker.ProcessTdoaFile(dir.Write("c_TDOA.txt", kTitle + "P\tfix\n" + with([](Line& l) {
                                                                                          l.isExcluded = 1;
                                                                                          l.nDots = 17;
                                                                                      }).Text()),
                                        bats, ""),
              1);
    // 17 differs from the default of 20 and from all counts used above, so it can only have come
    // from this excluded line.
    EXPECT_EQ(TrackerTestAccess::Channel(p.tracker, 1).nDots, 17);
    EXPECT_EQ(TrackerTestAccess::Channel(p.tracker, 1).callStart, VRT64());
}

TEST(TrackerTdoaFile, RefusesToOverwriteItsInputs) {
    ScratchFolder dir;
    Loaded p(dir);
    const std::string body = kTitle + "P\tfix\n" + Line{}.Text() + "\n";
    const std::string tdoa = dir.Write("N1_TDOA.txt", body);
    const std::string weather = dir.Write("N1_Weather.txt", "e\t300\n");
    struct Case {
        std::string bats;
        const char* message;
    };
    // The second path reaches the TDOA file through "./", so comparing the path texts would not be
    // enough to notice that both are the same file.
    const Case cases[] = {
        {tdoa, "The Bat Position file must not be the TDOA or weather file"},
        {dir.path() + "./N1_TDOA.txt", "The Bat Position file must not be the TDOA or weather file"},
        {weather, "The Bat Position file must not be the TDOA or weather file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bats);
        p.messages.clear();
        EXPECT_EQ(p.tracker.ProcessTdoaFile(tdoa, c.bats, weather), -1);
        ASSERT_EQ(p.messages.size(), 1u);
        EXPECT_EQ(p.messages[0], c.message);
        // Both inputs are compared in each case, so a refusal that comes only after a file was
        // emptied would show.
        EXPECT_EQ(qwtest::ReadFile(tdoa), body);
        EXPECT_EQ(qwtest::ReadFile(weather), "e\t300\n");
    }
    // The output N2.bats would get the information file N2_Info.txt, which here is the TDOA input
    // itself. The output path alone looks harmless, so the derived name needs its own check.
    const std::string infoNamed = dir.Write("N2_Info.txt", body);
    p.messages.clear();
    EXPECT_EQ(p.tracker.ProcessTdoaFile(infoNamed, dir.path() + "N2.bats", ""), -1);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0], "The information file of this Bat Position file would replace the TDOA or weather file");
    EXPECT_EQ(qwtest::ReadFile(infoNamed), body);
}

TEST(TrackerTdoaFile, ChecksTheTdoaFileBeforeTouchingTheOutput) {
    ScratchFolder dir;
    Loaded p(dir);
    const std::string bats = dir.Write("N1_Bats.txt", "results of last night");
    // The second title begins correctly but goes on after "TDOA File", so a match on the beginning
    // alone must not be accepted.
    for (const std::string& first :
         {std::string("T\tMicrophone Position File\n"), std::string("T\tTDOA File, 2024\n")}) {
        p.messages.clear();
        // -256 stands for a file that opens but has the wrong content; files that cannot be opened
        // give -1 further down.
        EXPECT_EQ(p.tracker.ProcessTdoaFile(dir.Write("x_TDOA.txt", first + "P\tfix\n"), bats, ""), -256);
        ASSERT_EQ(p.messages.size(), 1u);
        EXPECT_EQ(p.messages[0], "Not a TDOA File");
        EXPECT_EQ(qwtest::ReadFile(bats), "results of last night");
    }
    p.messages.clear();
    EXPECT_EQ(p.tracker.ProcessTdoaFile(dir.path() + "missing_TDOA.txt", bats, ""), -1);
    EXPECT_EQ(p.messages.back(), "Cannot open TDOA file");
    EXPECT_EQ(qwtest::ReadFile(bats), "results of last night");
    // The TDOA file is valid this time, so the run gets as far as creating the output, which fails
    // because the folder does not exist.
    EXPECT_EQ(p.tracker.ProcessTdoaFile(dir.Write("x_TDOA.txt", kTitle), dir.path() + "no/folder/b.txt", ""), -1);
    EXPECT_EQ(p.messages.back(), "Cannot open Bat Position file");

    // Three microphones are too few to process a TDOA file, even a correct one. Messages from
    // loading are cleared so that exactly one remains to be checked.
    Probe few(8);
    few.tracker.LoadArrayFile(
        dir.Write("few_Array.txt", "T\tArray Definition File\nM\t1\t0\t0\t0\nM\t2\t1\t0\t0\nM\t3\t0\t1\t0\n"));
    few.messages.clear();
    EXPECT_EQ(few.tracker.ProcessTdoaFile(dir.Write("x_TDOA.txt", kTitle), bats, ""), -1);
    ASSERT_EQ(few.messages.size(), 1u);
    EXPECT_EQ(few.messages[0], "Insufficient mic positions defined");
    EXPECT_EQ(qwtest::ReadFile(bats), "results of last night");
}

TEST(TrackerTdoaFile, StopsWhenAborted) {
    ScratchFolder dir;
    Loaded p(dir);
    int fixes = 0;
    p.tracker.SetStatusCallback([&](int code, std::string text) {
        // The counter goes up only for "Processing fix number" texts, because && stops before it
        // for all others. The abort is requested from inside the callback, while the second of
        // five fixes is being handled.
        if (code == 1 && text.rfind("Processing fix number", 0) == 0 && ++fixes == 2) p.tracker.RequestAbort();
    });
    std::string body = kTitle;
    for (int k = 0; k < 5; ++k) body += "P\tfix\n" + Line{}.Text() + "\n";
    ASSERT_EQ(p.tracker.ProcessTdoaFile(dir.Write("a_TDOA.txt", body), dir.path() + "a_Bats.txt", ""), -1);
    // The third fix must never be announced, so the request takes effect before another one
    // starts.
    EXPECT_EQ(fixes, 2);
    const std::string info = qwtest::ReadFile(dir.path() + "a_Bats_Info.txt");
    // "Aborted by user" has 15 characters and the line end two, which makes 17. The text must be
    // the very last thing in the file.
    EXPECT_EQ(info.substr(info.size() - 17), "Aborted by user\r\n");
    // The next run starts with the flag cleared.
    p.tracker.SetStatusCallback({});
    // The same input now runs through all five fixes and replaces the files of the aborted run.
    EXPECT_EQ(p.tracker.ProcessTdoaFile(dir.path() + "a_TDOA.txt", dir.path() + "a_Bats.txt", ""), 1);
}

TEST(TrackerTdoaFile, WeatherLookup) {
    ScratchFolder dir;
    Probe p(4);
    // The first line is free text and must be skipped. Each d line holds a date, a time, a
    // temperature and a humidity.
    const std::string weather = dir.Write("w_Weather.txt",
                                          "Weather at the site\n"
                                          "e\t450\n"
                                          "d\t2024/06/12\t12:00\t15.0\t60\n"
                                          "d\t2024/06/12\t12:01\t20.0\t0\n");
    struct Case {
        VRT64 fix;
        int result;
        double speed;
    };
    const double at1200 = 340.840187986378;  // computed outside, from the formula
    // The nearest entry counts, and only when it is less than 45 seconds away. 12:00:30 lies
    // exactly between the two entries and takes the earlier one. A fix that is too far from both
    // returns -1 and keeps the speed set beforehand.
    const Case cases[] = {
        {VRT64(2024, 6, 12, 12, 0, 30, 0), 1, at1200},  {VRT64(2024, 6, 12, 11, 59, 16, 0), 1, at1200},  // 44 s before
        {VRT64(2024, 6, 12, 12, 0, 50, 0), 1, 343.2},    // 12:00 is 50 s away; 12:01 only 10 s
        {VRT64(2024, 6, 12, 11, 59, 15, 0), -1, 344.0},  // 45 s before: too far
        {VRT64(2024, 6, 12, 12, 1, 45, 0), -1, 344.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fix.Format("hh:mm:ss"));
        // Resetting to 344.0 before each lookup makes an untouched speed recognisable and keeps
        // the result of one case out of the next.
        p.tracker.SetSpeedOfSound(344.0, 50.0);
        TrackerTestAccess::SetWeatherPath(p.tracker, weather);
        EXPECT_EQ(p.tracker.UpdateSpeedOfSound(c.fix), c.result);
        EXPECT_NEAR(TrackerTestAccess::Speed(p.tracker), c.speed, 1e-9);
        // The speed must also reach the channels; channel 4 is the last one of this tracker.
        EXPECT_NEAR(TrackerTestAccess::Channel(p.tracker, 4).speedOfSound, c.speed, 1e-9);
    }
    const VRT64 noon(2024, 6, 12, 12, 0, 0, 0);
    // The broken line is followed by a good entry for exactly noon. The lookup must still fail, so
    // one malformed line rejects the file instead of being skipped. The second text is malformed
    // because its humidity is missing.
    for (const std::string& bad : {std::string("e\thigh\n"), std::string("d\t2024/06/12\t12:00\t15.0\n")}) {
        TrackerTestAccess::SetWeatherPath(p.tracker,
                                          dir.Write("bad_Weather.txt", bad + "d\t2024/06/12\t12:00\t15.0\t60\n"));
        EXPECT_EQ(p.tracker.UpdateSpeedOfSound(noon), -256) << bad;
    }
    TrackerTestAccess::SetWeatherPath(p.tracker, dir.path() + "missing.txt");
    EXPECT_EQ(p.tracker.UpdateSpeedOfSound(noon), -256);
    TrackerTestAccess::SetWeatherPath(p.tracker, "");
    EXPECT_EQ(p.tracker.UpdateSpeedOfSound(noon), 0);
    // At humidity 0 the first argument must not matter: 1234.0 gives the same 343.2 as the 12:01
    // entry, which stands under an e line of 450.
    EXPECT_NEAR(SpeedOfSound(1234.0, 20.0, 0.0), 343.2, 1e-12);  // dry air at 20 degrees
}

TEST(TrackerTdoaFile, BatAndChannelLinesOfASolvedFix) {
    ScratchFolder dir;
    Loaded p(dir);
    // The solver results are set by hand, and only for channel 3, so exactly one C line may follow
    // the B line.
    TrackerChannel& c3 = TrackerTestAccess::Channel(p.tracker, 3);
    c3.bearingComputed = 1;
    c3.batDistance = 5.0;
    // Angles are kept in radians and written in degrees, here as 30.000 and -90.000. Distance and
    // off-axis angle also give the two columns 4.3 and 2.5, which are 5 * cos 30 and 5 * sin 30.
    c3.offAxisAngle = std::numbers::pi / 6.0;
    c3.aroundAxisAngle = -std::numbers::pi / 2.0;
    c3.inSolution = 1;
    c3.travelTime = 14.535;
    // The time is split on output: the date and whole seconds in one column, the 123456
    // microseconds in the next.
    c3.relativeArrival = VRT64(2024, 6, 12, 21, 30, 45, 123456);
    c3.weight = 1234.5678;
    // Counts status calls that carry code 5 and no text; writing one solved fix must make exactly
    // one.
    int fives = 0;
    p.tracker.SetStatusCallback([&](int code, std::string text) { fives += code == 5 && text.empty(); });
    const std::string path = dir.path() + "b.txt";
    {
        TrackerTextFile out;
        ASSERT_TRUE(out.Create(path));
        // The order is that of the table headings: DOP, xDOP, yDOP, zDOP and cDOP.
        const double dop[5] = {1.5, 0.25, 0.5, 1.25, 0.125};
        ASSERT_TRUE(TrackerTestAccess::WriteSolvedFix(p.tracker, out, 7, VRT64(2024, 6, 12, 21, 30, 45, 98765), 2, 3.0,
                                                      -4.0, 2.5, 0.0000123, dop, 4.5));
        // Closing has to succeed before the file is read back below.
        ASSERT_TRUE(out.Close());
    }
    EXPECT_EQ(fives, 1);
    // The empty line at the end closes the fix. 0.0000123 is written with two significant digits
    // as 1.2e-05, and the weight 1234.5678 is rounded to 1234.568.
    EXPECT_EQ(qwtest::ReadFile(path),
              Crlf("B\t    7\t 2024/06/12 21:30:45\t   98765\t 2\t      3.00\t     -4.00\t      2.50\t"
                   "   1.2e-05\t   1.500\t   0.250\t   0.500\t   1.250\t   0.125\t   4.500\n"
                   "C\t    7\t  3\t   5.000\t  30.000\t -90.000\t  1\t   4.3\t   2.5\t14.535\t"
                   " 2024/06/12 21:30:45\t  123456\t1234.568\n"
                   "\n"));
}
