/*
 * Moves the sampling choices between the settings object and the strategy through the strategy's
 * setters and getters. Load and Save handle the same groups in the same order, so a value added to
 * one belongs in the other too.
 */
#include "cardreader/SamplingSettings.h"

#include <cstdint>

#include "cardreader/CFCconfiguration.h"
#include "cardreader/SamplingStrategy.h"

namespace {

// The settings hold the bin masks as signed numbers and the strategy takes them unsigned. This
// cast and its counterpart below keep all 32 bits, so a mask with bin 31 set is negative in the
// settings and comes back unchanged.
std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

std::int32_t I(std::uint32_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

void LoadSamplingSettings(const CFCconfiguration& c, SamplingStrategy& s) {
    s.SetTotalPreset(c.SampStratTotalPreset);
    s.SetTotalSettings(c.SampStratTotalUseDelay, c.SampStratTotalTdelay, c.SampStratTotalInterval,
                       c.SampStratTotalNdays, c.SampStratTotalNweeks, c.SampStratTotalNmonths);
    s.SetSessionPreset(c.SampStratSessionPreset);
    s.SetPosition(c.SampStratLatitude, c.SampStratLongitude, c.SampStratTimeZone);
    s.SetCapacity(c.SampStratCapacity);
    s.SetDetectorType(c.SampStratDetectorType);
    // The number in each name is the first bin of its word: 0, 32 and 64.
    s.SetTimeBinMasks(U(c.SampStrat15minBins00), U(c.SampStrat15minBins32), U(c.SampStrat15minBins64));
    s.SetSunBinMasks(U(c.SampStrat15minBySunBins00), U(c.SampStrat15minBySunBins32), U(c.SampStrat15minBySunBins64));
    s.SetFlexibleModes(c.SampStratUseFlexibleBySun, c.SampStratUseFlexibleByTime);
}

void SaveSamplingSettings(const SamplingStrategy& s, CFCconfiguration& c) {
    c.SampStratTotalPreset = s.GetTotalPreset();
    s.GetTotalSettings(c.SampStratTotalUseDelay, c.SampStratTotalTdelay, c.SampStratTotalInterval,
                       c.SampStratTotalNdays, c.SampStratTotalNweeks, c.SampStratTotalNmonths);
    c.SampStratSessionPreset = s.GetSessionPreset();
    s.GetPosition(c.SampStratLatitude, c.SampStratLongitude, c.SampStratTimeZone);
    c.SampStratCapacity = s.GetCapacity();
    c.SampStratDetectorType = s.GetDetectorType();
    std::uint32_t m[3];
    s.GetTimeBinMasks(m[0], m[1], m[2]);
    c.SampStrat15minBins00 = I(m[0]);
    c.SampStrat15minBins32 = I(m[1]);
    c.SampStrat15minBins64 = I(m[2]);
    s.GetSunBinMasks(m[0], m[1], m[2]);
    c.SampStrat15minBySunBins00 = I(m[0]);
    c.SampStrat15minBySunBins32 = I(m[1]);
    c.SampStrat15minBySunBins64 = I(m[2]);
    // The switch by sun comes first and the one by time second, as in the setter; swapping them
    // would exchange the two settings without an error.
    s.GetFlexibleModes(c.SampStratUseFlexibleBySun, c.SampStratUseFlexibleByTime);
}
