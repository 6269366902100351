#pragma once
// The engine of Find TDAs: the dots of up to eight channels of a ZCA file's
// displayed span, one base channel, and the searches that shift every other
// channel in time and Doppler until its frequency track lies on the base's.
// The results are appended to a TDOA text file that the tracker reads.
//
// Channels are 1..8; the current channel is the one the searches change.
// Operations that refuse keep the data unchanged and leave the reason in
// TakeErrorText (the dialog shows it). Units as in ZCAtransformData.
// No Qt, no threads; the dialog drives it on the UI thread.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/VRT64.h"
#include "zca/ZCAtransformData.h"

class ZCAtransform {
public:
    static constexpr int kChannels = 8;
    static constexpr double kSpeedOfSound = 345.0;
    // Progress of a search: (evaluations done, range).
    using Progress = std::function<void(int done, int total)>;

    // A new collection starting at `start`: every channel emptied, no base;
    // the TDOA file becomes <folder of zcaPath><name>_TDOA.txt.
    void Begin(const VRT64& start, const std::string& zcaPath);
    void AddDot(int32_t time, int32_t frequency, int channel);
    // Every shift to 0, then with autoClean every channel cleaned.
    void ZeroAllShifts(bool autoClean, int tolerance);
    void CleanAll(int tolerance);
    void UncleanAll() { CleanAll(0); }

    void SetBase(int channel) { base_ = channel >= 1 && channel <= kChannels ? channel : 0; }
    int Base() const { return base_; }
    void SetCurrent(int channel) { current_ = channel >= 1 && channel <= kChannels ? channel : 0; }
    int Current() const { return current_; }
    ZCAtransformData& Data(int channel) { return data_[static_cast<size_t>(channel)]; }
    const ZCAtransformData& Data(int channel) const { return data_[static_cast<size_t>(channel)]; }
    void SetDivisionRatio(int channel, int ratio) { Data(channel).divisionRatio = ratio; }

    // Mean |base frequency - shifted frequency| over the kept dots of
    // `channel` where the base has a frequency; -1 where it has none.
    // lastCount / lastSum keep the figures of the last call.
    double AverageDeviation(int channel);
    int lastCount = 0;
    double lastSum = 0;

    // Each returns true when it changed the current channel's shifts.
    bool FirstGuess();
    bool TuneTime(const Progress& progress = {});
    bool TuneDoppler(const Progress& progress = {});
    bool FineTune(const Progress& progress = {});
    // First guess and fine tune for every usable channel but the base.
    bool AutoShiftAll(const Progress& progress = {});
    // A channel the searches and Next/Previous may take: not the base, not
    // excluded, with kept dots.
    bool Usable(int channel) const;
    // The next (step +1) or previous (-1) usable channel after the current
    // one, cyclically; 0 when there is none.
    int NextUsable(int step) const;

    // Appends the P line, eight C lines and an empty line (after the two
    // heading lines when the file is empty). False with the reason kept.
    bool SaveToFile();
    const std::string& TdoaPath() const { return tdoaPath_; }
    void SetTdoaPath(const std::string& p) { tdoaPath_ = p; }
    VRT64 StartTime() const { return start_; }

    std::string TakeErrorText();

private:
    bool CheckChannels();
    // Sweeps one shift over [from, to] by step: the value with the smallest
    // deviation (the first of equal ones), 0 when none gave one.
    int Sweep(bool time, int from, int to, int step, const Progress& progress, int& done, int total, int advance);
    void Apply(int timeShift, int dopplerShift);

    std::array<ZCAtransformData, kChannels + 1> data_;
    int base_ = 0;
    int current_ = 0;
    VRT64 start_;
    std::string zcaPath_;
    std::string tdoaPath_;
    std::string error_;
};
