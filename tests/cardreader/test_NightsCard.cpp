// The card of nights that the download benchmarks read: what its writer
// says it wrote is what the sector decoder and the download find in it, so
// that the benchmark measures the card it claims to.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "cardreader/CardDownload.h"
#include "cardreader/CardSectorDecoder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/NightsCard.h"
#include "tests/support/ScratchDir.h"

namespace {

// A small card of quiet nights: several of them in 1 MiB.
qwtest::NightsCardSpec QuietNights(int damagedPerMillion) {
    qwtest::NightsCardSpec spec;
    spec.sectors = 2048;
    spec.seed = 7;
    spec.passesPerHourLow = 2;
    spec.passesPerHourHigh = 4;
    spec.waveEvery = 2LL * 3600'000'000;
    spec.damagedPerMillion = damagedPerMillion;
    return spec;
}

struct Found {
    std::map<int, std::uint64_t> events;
    std::uint64_t backwardClocks = 0;
};

// Every sector after the signature through one decoder, as the download
// reads them.
Found Decode(const std::string& bytes) {
    Found found;
    CardSectorDecoder d;
    d.AttachSector(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 512);
    std::int64_t lastClock = 0;
    for (std::size_t at = 512; at + 512 <= bytes.size(); at += 512) {
        d.buffer = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
        d.readIndex = 0;
        while (d.readIndex < CardSectorDecoder::kSectorBytes) {
            const int e = d.NextEvent();
            ++found.events[e];
            if (e == SectorEvent::ClockCheck) {
                found.backwardClocks += d.timeB.GetValue() < lastClock;
                lastClock = d.timeB.GetValue();
            }
            if (e == SectorEvent::CrcMismatch) d.readIndex = CardSectorDecoder::kSectorBytes;
        }
    }
    return found;
}

TEST(NightsCard, DecodesToWhatItsWriterCounted) {
    qwtest::ScratchDir dir("nights");
    for (const int damagedPerMillion : {0, 20'000}) {
        SCOPED_TRACE(damagedPerMillion);
        const std::string path = dir.path() + "DATA.DAT";
        const qwtest::NightsCardSpec spec = QuietNights(damagedPerMillion);
        const qwtest::NightsCardCounts c = qwtest::WriteNightsCard(path, spec);
        ASSERT_EQ(c.sectors, spec.sectors);
        const std::string bytes = qwtest::ReadFile(path);
        ASSERT_EQ(bytes.size(), spec.sectors * 512);
        EXPECT_GE(c.nights, 3);
        EXPECT_GT(c.waves, 0u);
        EXPECT_EQ(c.damaged > 0, damagedPerMillion > 0);

        Found f = Decode(bytes);
        // Every written sector, less the damaged ones, opens with its header
        // and clock; the clock never steps back.
        EXPECT_EQ(f.events[SectorEvent::CrcMismatch], c.damaged);
        EXPECT_EQ(f.events[SectorEvent::SectorHeader], spec.sectors - 1 - c.damaged);
        EXPECT_EQ(f.events[SectorEvent::ClockCheck], spec.sectors - 1 - c.damaged);
        EXPECT_EQ(f.backwardClocks, 0u);
        if (damagedPerMillion == 0) {
            // No error: every record and code is whole, and each is found.
            for (const auto& [event, count] : f.events)
                if (event < 0 && count > 0) ADD_FAILURE() << "event " << event << " x" << count;
            EXPECT_EQ(f.events[SectorEvent::Restart], static_cast<std::uint64_t>(c.nights));
            EXPECT_EQ(f.events[SectorEvent::Version], static_cast<std::uint64_t>(c.nights));
            EXPECT_EQ(f.events[SectorEvent::Powerdown], static_cast<std::uint64_t>(c.nights - 1));
            EXPECT_EQ(f.events[SectorEvent::GpsBlock], c.gpsBlocks);
            EXPECT_EQ(f.events[SectorEvent::WaveStart], c.waves);
            EXPECT_EQ(f.events[SectorEvent::Interval], c.intervals);
            EXPECT_EQ(f.events[SectorEvent::WaveSample], c.waveSamples);
            EXPECT_EQ(f.events[SectorEvent::ReadingTime], c.readings);
            EXPECT_EQ(f.events[SectorEvent::TempHumidity], c.readings);
            EXPECT_EQ(f.events[SectorEvent::Voltage], c.readings);
            // The card may end inside the last burst.
            EXPECT_GE(f.events[SectorEvent::WaveEnd] + 1, c.waves);
        }
    }
}

// A season's mix of species: passes of frequency-modulated bats, whose short
// calls put a longer code among every few one-byte changes, decode to what
// the writer counted, longer codes included.
TEST(NightsCard, MixOfSpeciesHasItsShareOfLongerCodes) {
    qwtest::ScratchDir dir("nights");
    const std::string path = dir.path() + "DATA.DAT";
    for (const double fmPassShare : {0.0, 0.9}) {
        SCOPED_TRACE(fmPassShare);
        qwtest::NightsCardSpec spec = QuietNights(0);
        spec.fmPassShare = fmPassShare;
        const qwtest::NightsCardCounts c = qwtest::WriteNightsCard(path, spec);
        ASSERT_EQ(c.sectors, spec.sectors);
        const std::string bytes = qwtest::ReadFile(path);
        std::uint64_t longer = 0, intervals = 0, errors = 0;
        CardSectorDecoder d;
        d.AttachSector(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 512);
        for (std::size_t at = 512; at + 512 <= bytes.size(); at += 512) {
            d.buffer = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
            d.readIndex = 0;
            while (d.readIndex < CardSectorDecoder::kSectorBytes) {
                const int e = d.NextEvent();
                intervals += e == SectorEvent::Interval;
                longer += e == SectorEvent::Interval && d.lastCode < 0;
                errors += e < 0;
            }
        }
        EXPECT_EQ(errors, 0u);
        EXPECT_EQ(intervals, c.intervals);
        EXPECT_EQ(longer, c.longerCodes);
        const double share = static_cast<double>(c.longerCodes) / static_cast<double>(c.intervals);
        if (fmPassShare > 0) {
            EXPECT_GT(c.fmPasses, 0u);
            EXPECT_GT(share, 0.10);
            EXPECT_LT(share, 0.20);
        } else {
            EXPECT_EQ(c.fmPasses, 0u);
            EXPECT_LT(share, 0.03);
        }
    }
}

struct QuietAsker : DownloadAsker {
    int Ask(const std::string&, Buttons) override { return kYes; }
    void Warn(const std::string&) override {}
    void Message(const std::string&) override {}
};

TEST(NightsCard, DownloadsToTheEndWithItsNightsInTheStatusFile) {
    qwtest::ScratchDir dir("nights");
    const std::string path = dir.path() + "DATA.DAT";
    const qwtest::NightsCardCounts c = qwtest::WriteNightsCard(path, QuietNights(20'000));
    ASSERT_GT(c.damaged, 0u);
    PontrixDlgValues v;
    v.filePath = path;
    v.batCallPath = dir.Folder("out") + "/";
    v.timeZone = "0";
    v.doSaveDataFile = 0;
    v.makeVireta = 0;
    v.makeOther = 1;
    v.makeStatus = 1;
    QuietAsker asker;
    CardDownload download(v, asker, nullptr);
    std::atomic<int> stop{0};
    EXPECT_EQ(download.Run(stop), "Finished");

    std::string status;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() + "out"))
        if (e.path().filename().string().ends_with("status.txt")) status = qwtest::ReadFile(e.path().string());
    std::map<std::string, std::uint64_t> lines;
    std::istringstream in(status);
    for (std::string line; std::getline(in, line);)
        for (const char* part : {"GPS sector", "Bad Sector", "Bad Checksum", "Firmware version", "Wave Data starts"})
            lines[part] += line.find(part) != std::string::npos;
    // Each pass reports each damaged sector; the rest is as the decoder
    // finds it.
    Found f = Decode(qwtest::ReadFile(path));
    EXPECT_EQ(lines["Bad Sector"], c.damaged);
    EXPECT_EQ(lines["Bad Checksum"], c.damaged);
    EXPECT_EQ(lines["GPS sector"], f.events[SectorEvent::GpsBlock]);
    EXPECT_EQ(lines["Firmware version"], f.events[SectorEvent::Version]);
    EXPECT_EQ(lines["Wave Data starts"], f.events[SectorEvent::WaveStart]);
    EXPECT_GT(lines["Wave Data starts"], 0u);
}

}  // namespace
