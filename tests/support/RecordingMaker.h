#pragma once
// ZC recordings generated with our own writer for the tests and benchmarks.
// Each writer returns an empty text when the file was written, else the
// reason.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/VRT64.h"
#include "tests/support/DotTrain.h"

namespace qwtest {

// The interval (us) of one dot at hz and that divide ratio: half a divided
// period, rounded.
int IntervalAt(double hz, int divRatio = 8);

// The intervals (us) of one call falling linearly in frequency from fromHz
// to toHz over `dots` intervals.
std::vector<int> SweepIntervals(int dots, double fromHz, double toHz, int divRatio = 8);

// `calls` calls, each falling linearly in frequency from fromHz to toHz over
// dotsPerCall intervals (all dots on), then one interval that fills up to
// gapUs from the call's start. No start time: the writer's default.
std::string WriteSweepCalls(const std::string& path, int calls, int dotsPerCall, int gapUs,
                            const std::optional<VRT64>& start = std::nullopt, double fromHz = 80000,
                            double toHz = 40000, int divRatio = 8);

// The dots of a train as a recording in the new form.
std::string WriteTrain(const std::string& path, const DotTrain& t, int divRatio = 8,
                       const std::optional<VRT64>& start = std::nullopt);

// A type-132 file with its points stored: times in us from point 0, their
// status bytes (none given: those a fresh point array holds) and the
// species field (none given: blank).
std::string WritePoints(const std::string& path, const std::vector<std::int32_t>& times,
                        const std::vector<std::uint8_t>& statuses = {}, const std::string& species = {});

}  // namespace qwtest
