#pragma once
// Turns a whole ZCA file into an activity map (MapFile): one row per minute
// of the recording, one column per pixel row of the view's frequency scale,
// and in each cell a score of the regular dots of that frequency in that
// minute over all channels. A dot counts when its two-interval span lies in
// its channel's accepted range; the middle one of three consecutive binned
// dots on a channel scores into its bin 10 when it lies exactly half way,
// down to 0 a quarter span off.
//
// Every minute from the first record's minute to the last record's minute
// gets its row, also the minute still being filled when the data end. The
// row axis runs from the file's start to its end time; where the data pass
// that end (a last data block that spans a day or more states its span
// modulo a day) the rows go on and the axis ends at their last minute.
//
// Runs on the caller's thread, one pass over the file from its first data
// block; on a large file whose dots go channel by channel a second thread
// takes a share of the channels, and is joined before Generate returns.
// The stop flag is cleared when a generation starts; a stopped generation
// leaves no map file.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "zca/ZcaFrequencyLayout.h"

class ZCAfile;

class ActivityMapGenerator {
public:
    enum Result {
        Done,
        Stopped,
        StartDiscrepancy,  // the first data block's minute is not the file's start minute
        BadTimeRange,      // the file's start or end cannot be read, or the end lies before the start or years after it
        BadLayout,         // see ZcaFrequencyLayout::IsValid
        NotOpen,           // the ZCA file is not open for reading
        WriteFailed,       // the map file could not be written (GetErrorText)
    };
    // Rows written so far and the row total; called after every written row.
    using Progress = std::function<void(int rows, int total)>;

    // folder + base name of the ZCA file + "_FREQNIGHT.vrm".
    static std::string MapPathFor(const std::string& zcaPath);

    // The map of `file` (open for reading; the reader moves) with the view's
    // layout into mapPath, replacing any file there once it is complete.
    // `stop` may be null.
    Result Generate(ZCAfile& file, const ZcaFrequencyLayout& layout, const std::string& mapPath,
                    std::atomic<bool>* stop = nullptr, const Progress& progress = {});

    // Whether a second thread takes a share of the channels: on large files
    // (Auto), never, or on any file it can (to compare both forms).
    enum class Threads { Auto, One, Two };
    void SetThreads(Threads t) { threads_ = t; }

    // The user's text for a result other than Done.
    static std::string MessageFor(Result r);
    const std::string& GetErrorText() const { return error_; }

private:
    std::string error_;
    Threads threads_ = Threads::Auto;
};
