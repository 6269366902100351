#pragma once
// A card data file of recorded nights, as a storage module fills its card
// over a season: per night a restart with the module's settings and ID, a
// GPS fix, bat passes (calls as runs of zero-crossing intervals), a
// temperature, humidity and voltage reading every ten minutes, now and then
// a burst of wave samples, and a power-down at dawn; the next night follows
// in the next bytes. Every sector opens with its header and a clock record
// of the time it starts at; a few sectors are damaged (one byte changed
// after the module wrote them, so that their CRC no longer holds). For the
// download benchmarks and the tests that hold the card to what it claims.
#include <cstdint>
#include <string>
#include <vector>

namespace qwtest {

// The parameters of the card; the defaults are a busy site at a division
// ratio of 8. Times are microseconds. Whatever the seed, the same spec
// gives the same bytes.
struct NightsCardSpec {
    std::uint64_t sectors = 512 * 2048;  // the whole file, sector 0 included
    std::uint32_t seed = 1;
    bool crc = true;  // sectors of type 0xF1 (CRC-16), else 0xFF
    // The first night starts on 2024-05-01; each night at 20:30 give or take
    // half an hour, for 8 to 10 hours.
    int firstDay = 8887;  // module day number (days after 2000-01-01)
    // The nights written (0: as many as fill the card; else the card's
    // sectors after the last night stay free, as the module left them),
    // their length in minutes, drawn between the two, the days from one
    // night's start to the next, and the record that ends each night (a
    // power-down, 0xF5, or a data end, 0xF2).
    int nights = 0;
    int nightMinutesLow = 8 * 60, nightMinutesHigh = 10 * 60;
    int daysBetweenNights = 1;
    std::uint8_t nightEnd = 0xF5;
    // A night's bat passes per hour, drawn for each night between the two;
    // the silence before a pass is drawn at random around the mean this
    // gives (at most half an hour).
    double passesPerHourLow = 30, passesPerHourHigh = 200;
    // Calls in a pass, intervals in a call, and from one call's start to the
    // next (a call's intervals run from 8/120 kHz to 8/20 kHz and sweep
    // down in frequency by up to half).
    int callsLow = 5, callsHigh = 40;
    int intervalsLow = 50, intervalsHigh = 400;
    std::int64_t callEveryLow = 60'000, callEveryHigh = 160'000;
    // The share of passes by frequency-modulated bats: short calls of
    // fmIntervalsLow to fmIntervalsHigh intervals sweeping steeply down
    // (from 8/120..80 kHz to 8/35..20 kHz), in which a zero crossing goes
    // unseen now and then (at this chance for each interval), so that the
    // interval spans two. At 0 (the default) every pass is of the calls
    // above and nothing is drawn for the species, so that such a card's
    // bytes stay what they were without these fields.
    double fmPassShare = 0;
    int fmIntervalsLow = 10, fmIntervalsHigh = 40;
    double fmMissedCrossing = 0.1;
    std::int64_t readingEvery = 600'000'000;  // ten minutes
    // Wave bursts: on average one every this much of a night (drawn before
    // a pass), each of waveSamplesLow to waveSamplesHigh 8-bit samples at
    // 11025 per second (1 to 3 seconds).
    std::int64_t waveEvery = 3LL * 3600'000'000;
    int waveSamplesLow = 11025, waveSamplesHigh = 3 * 11025;
    // How fast the module's clock runs against its interval counter: every
    // time stamp (clock records, restarts, waves, readings, GPS fixes) is
    // the restart's time plus the intervals since it times this rate, so at
    // 0.99 the intervals sum up 1 % more than the clock records show. At 1
    // (the default) the stamps are the intervals' own times.
    double clockRate = 1.0;
    // Time pairs (records 0xF7), as a module whose clock is set now and
    // then writes them: one every timePairEvery of data time (0: none), at
    // the first place between intervals after it is due. The module's
    // clock gains timePairStep over each timePairEvery of data time since
    // the last pair (at 0.5 s a 5 minutes the stamps run 1/600 fast; a
    // negative step: the clock runs slow), so every stamp after a pair
    // carries an error growing from 0 (nights the module did not record
    // do not count). The pair ties the clock to the end of the interval
    // that follows it: its first time is the clock as it stood then, its
    // second the time without the error, which the clock holds from then
    // on.
    std::int64_t timePairEvery = 0;
    std::int64_t timePairStep = 0;
    // Added to every stamp until the first time pair sets the clock right:
    // the module whose clock was never set (at minus 24 years the stamps
    // read 2000, out of the range of a set clock); the first pair's first
    // time carries it, its second does not.
    std::int64_t clockOffset = 0;
    // The six-character firmware version the settings after a restart
    // give, which names the kind of module ("V40505": a QX2).
    std::string firmware = "V31020";
    // The clock record of every moveClockEvery-th sector of the file (0:
    // none) standing moveClockBy off the clock (+: ahead), as a QX2 writes
    // them; other stamps are not moved.
    int moveClockEvery = 0;
    std::int64_t moveClockBy = 0;
    // Sectors damaged at random, per million written; a sector of wave data
    // is never among them (the bytes of the cards the benchmarks read stay
    // as they were).
    int damagedPerMillion = 50;
    // Damaged besides: every sector that holds a wave start record, and
    // the sectors at these places in the file.
    bool damageWaveStarts = false;
    std::vector<std::uint64_t> damageSectors;
};

// What the card holds, counted while it was written.
struct NightsCardCounts {
    std::uint64_t sectors = 0;  // sector 0 included; 0 when the file could not be written
    int nights = 0;
    std::uint64_t passes = 0, calls = 0, intervals = 0;
    std::uint64_t fmPasses = 0;
    std::uint64_t longerCodes = 0;  // interval codes of more than one byte
    std::uint64_t readings = 0;     // reading times (each with one T/H and one voltage reading)
    std::uint64_t gpsBlocks = 0;
    std::uint64_t waves = 0, waveSectors = 0, waveSamples = 0;
    std::uint64_t damaged = 0;                  // sectors whose CRC no longer holds
    std::vector<std::uint64_t> damagedSectors;  // their places in the file
    // Every time pair written, where it stands: its sector in the file and
    // its code's offset.
    struct Place {
        std::uint64_t sector = 0;
        int offset = 0;
    };
    std::vector<Place> timePairs;
    std::uint64_t movedClocks = 0;  // clock records written off the clock
    // Each wave start record written: the module's clock as it stood (its
    // stamp) and as set right (without what it gained since a time pair),
    // and whether its end record was written too (not when the card filled
    // during the wave).
    struct Stamp {
        std::int64_t clock = 0, set = 0;
        bool ended = false;
    };
    std::vector<Stamp> waveStarts;
    // The clock records of the first and last sector after sector 0 (module
    // time, as TrueInterval's), which a download's file names give.
    std::int64_t firstClock = 0, lastClock = 0;
    // The latest time any record written stamps (a restart after the last
    // sector's clock record stands later than it).
    std::int64_t lastStamp = 0;
};

// One interval as the module measured it: its length and the module time
// it ends at (microseconds from 2000-01-01 12:00:00, the clock records'
// time), whether or not a download can read it back; and what the module's
// clock read at its end, as it stood (what a stamp there would read) and
// as set right (without what it gained since a time pair): a download
// dates the interval between the two.
struct TrueInterval {
    std::int64_t end = 0, us = 0;
    std::int64_t clock = 0, set = 0;
};

// truth, when given, receives every interval written, in order.
NightsCardCounts WriteNightsCard(const std::string& path, const NightsCardSpec& spec = {},
                                 std::vector<TrueInterval>* truth = nullptr);

}  // namespace qwtest
