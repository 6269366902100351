#pragma once
// The card's sampling-strategy settings, kept by both programs under the same
// keys in the same order: QuenfelW's card download wizard and pontrix's
// sampling tables read and write them. One list, spliced into each program's
// settings table, so the two files cannot drift apart.
//
// INT(name, default) and TIME(name, startsAtNow) as in the settings tables.
// The session preset is the one default the programs do not share: QuenfelW
// starts with no preset, pontrix with the first; each passes its own.
#define SAMPLING_STRATEGY_KEYS(INT, TIME, sessionPresetDefault) \
    INT(SampStratDateFirst, 0)                                  \
    INT(SampStratDateLast, 0)                                   \
    INT(SampStratDaily, 0)                                      \
    INT(SampStratSessionPreset, sessionPresetDefault)           \
    INT(SampStratTotalPreset, 1)                                \
    INT(SampStratTotalUseDelay, 0)                              \
    TIME(SampStratTotalTdelay, false)                           \
    INT(SampStratTotalInterval, 0)                              \
    INT(SampStratTotalNdays, 1)                                 \
    INT(SampStratTotalNweeks, 1)                                \
    INT(SampStratTotalNmonths, 1)                               \
    INT(SampStratStartTime, 0)                                  \
    INT(SampStratStartOffset, 0)                                \
    INT(SampStratEndTime, 0)                                    \
    INT(SampStratEndOffset, 0)                                  \
    INT(SampStratLatitude, 0)                                   \
    INT(SampStratLongitude, 0)                                  \
    INT(SampStratTimeZone, 0)                                   \
    INT(SampStratBackgroundRate, 0)                             \
    INT(SampStratPeriodFirstDuration, 0)                        \
    INT(SampStratPeriodFirstPercent, 0)                         \
    INT(SampStratPeriodFirstRate, 0)                            \
    INT(SampStratPeriodMiddleDuration, 0)                       \
    INT(SampStratPeriodMiddlePercent, 0)                        \
    INT(SampStratPeriodMiddleRate, 0)                           \
    INT(SampStratPeriodLastDuration, 0)                         \
    INT(SampStratPeriodLastPercent, 0)                          \
    INT(SampStratPeriodLastRate, 0)                             \
    INT(SampStratCapacity, 0)                                   \
    INT(SampStratDetectorType, 0)                               \
    INT(SampStratCurrentAsleep, 0)                              \
    INT(SampStratCurrentAwake, 0)                               \
    INT(SampStratCurrentSaving, 0)                              \
    INT(SampStrat15minBins00, 0)                                \
    INT(SampStrat15minBins32, 0)                                \
    INT(SampStrat15minBins64, 0)                                \
    INT(SampStrat15minBySunBins00, 0)                           \
    INT(SampStrat15minBySunBins32, 0)                           \
    INT(SampStrat15minBySunBins64, 0)                           \
    INT(SampStratUseFlexibleBySun, 0)                           \
    INT(SampStratUseFlexibleByTime, 0)
