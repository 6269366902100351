#pragma once
// The six ways a zero-crossing plot places dots in pixel columns: true time
// (u microseconds per column), compressed time (runs of visible dots in
// true time, the gaps between runs shrunk to a few columns) and dots per
// pixel (n visible dots per column), each forward from the first shown dot
// or backward from the last. Every variant steps through the dots with the
// dot stride, keeps the first and last shown dot up to date and records in
// columnFirstDot the dot at which each column begins.
//
// Times in microseconds from the recording's first dot. Columns are client
// columns; columnFirstDot must hold at least right + 2 entries.
// Not thread-safe; one painter thread runs a plot.
#include <cstdint>

class DotRows;

class DotPlot {
public:
    // Where the dots go: Dot draws (or only counts) a visible dot; Visit
    // runs after every dot visited and returns false to stop the plot (an
    // abort).
    class Sink {
    public:
        virtual ~Sink() = default;
        virtual void Dot(int column, int dotIndex) = 0;
        virtual bool Visit() = 0;
    };

    const std::int32_t* times = nullptr;
    const std::int8_t* states = nullptr;
    const int* rows = nullptr;
    const DotRows* dotRows = nullptr;  // used instead of rows when set
    int count = 0;
    int stride = 1;
    int left = 0;   // first usable column
    int right = 0;  // last usable column
    int usPerPixel = 1;
    int pixelsBetweenCalls = 1;
    int dotsPerPixel = 0;
    bool showOffDots = false;
    int* columnFirstDot = nullptr;

    // A dot is visible with a row on the plot and a state of 2 or more
    // (any state when off dots are shown).
    bool Visible(int i) const { return Row(i) > 0 && (states[i] >= 2 || showOffDots); }
    int Row(int i) const;

    // By dotsPerPixel, then compressed, else true time; backward when asked.
    // Rounds startIndex up (forward) or endIndex down (backward) to a
    // multiple of the stride first. Returns the dots drawn or counted.
    int Plot(Sink& sink, bool compressed, bool backward, int& startIndex, int& endIndex);

    int TrueForward(Sink& sink, int& startIndex, int& endIndex);
    int TrueBackward(Sink& sink, int& startIndex, int& endIndex);
    int CompressedForward(Sink& sink, int& startIndex, int& endIndex);
    int CompressedBackward(Sink& sink, int& startIndex, int& endIndex);
    int DotsPerPixelForward(Sink& sink, int& startIndex, int& endIndex);
    int DotsPerPixelBackward(Sink& sink, int& startIndex, int& endIndex);

private:
    void FillColumns(int from, int to, int value);
    int ClampIndex(int i) const;
};
