#pragma once
// Everything one call window shows: file and position, frame rectangle,
// time and frequency scales, alternate views, colours, ZCA channels, the
// filter in force and the measures switch. A plain value, copied freely;
// stored as one line of "key~value<TAB>" pairs inside the settings.
//
// Units: times are VRT64 (microseconds, local time); frequencies millihertz;
// time scales microseconds per pixel; colours window-system values
// 0x00BBGGRR, converted only where they are drawn.
//
// Threads: no locks; every thread works on its own copy. The version line is
// built once, on first use, from the program's version text.
#include "display/VRRect.h"

#include "core/VRT64.h"

#include <cstdint>
#include <string>

class VRviewstate {
public:
    // Every field at its default; Version is the program's version line.
    VRviewstate();

    // The program's version line ("Version 3.8n   15 December 2010" form);
    // new records take it as their Version. Any thread.
    static const std::string& VersionLine();

    // The record as text: every written key in order, each pair ending in TAB.
    std::string Write() const;
    // Reads pairs over the record (absent keys keep their values); stops at
    // a pair without "~", an empty pair, or text without a further TAB.
    // Integers that are not plain decimal numbers, and range-limited values
    // outside their range, take their fall-back. Sets ScaleChanged when Fmin,
    // Fmax or FreqIsLog changed.
    void Read(const std::string& text);

    // DivratDisplay and DivratFactor from DivratOriginal and ChangeDivrat.
    void ApplyChangeDivrat();
    // Makes the values a painter divides by or takes logarithms of drawable,
    // whatever a stored text held: a frequency range with Fmin < Fmax inside
    // 0 (1 Hz on a log scale) .. 1 MHz, and time scales, division ratios,
    // dot size and view parameters inside their ranges. For a painter's
    // own copy; a valid record is left unchanged.
    void ClampForDrawing();

    // Drawable frequency limits, mHz.
    static constexpr int32_t kDrawableFmax = 1000000000;
    static constexpr int32_t kLogFminFloor = 1000;

    int ScaleChanged = 0;
    std::string Version;
    std::string Path;
    VRRect RectFrame;
    int IsRecorder = 0;
    int IsRecordBuddy = 0;
    int StartIndex = 0;
    VRT64 StartTime;
    int EndIndex = 0;
    VRT64 EndTime;
    int DivratOriginal = 16;
    int DivratDisplay = 16;
    int ChangeDivrat = 0;
    int PaintedDivrat = 0;
    int DivratFactor = 1;
    int IsCompressed = 0;
    int PixelsBetweenCalls = 1;
    int MicrosecondsPerPixel = 25000;
    int MicrosecondsPerPixelAlt = 25000;
    int MicrosecondsPerPixelAltTrue = 25000;
    int MicrosecondsPerPixelAltComp = 625;
    int DotsPerPixel = 0;
    int ShowWholeFile = 0;
    int ScaleAbsolute = 1;
    int UseAllBats = 0;
    int FSon = 0;
    int DotSize = 4;
    int Fmin = 3500000;
    int Fmax = 210000000;
    int FreqIsLog = 1;
    int QMagF = 0;
    int HasTitle = 1;
    int CYCAverageOver = 0;
    int CYCIsCycles = 1;
    int TBCPixelsPerBar = 8;
    int TBCIgnore = 5;
    int TBCMax = 10000;
    int TBCIsFreq = 0;
    int TBCIsLog = 1;
    int SlopeTransitions = 80;
    int SlopeAuto = 1;
    int ColourBack = 16777215;
    int ColourCursor = 4210752;
    int Colour[10] = {255,      33023,    32896,    65280, 32768,
                      16711680, 16744448, 16711808, 65535, 16512};  // Colour1..Colour10
    int AttribColor[16] = {65535,    255,   16711680, 33023,   32896,    65280, 32768,   16711680, 16744448,
                           16711808, 16512, 4210752,  8421504, 12632256, 0,     16777215};  // AttribColor16..31
    int ShowChannelBar = 1;
    int ShowChannel[8] = {1, 1, 1, 1, 1, 1, 1, 1};  // ShowChannel1..8
    int ColourOnDots = 0;
    int ColourOffDots = 8421504;
    int ColourMainDots = 255;
    int ColourMeasureBackground = 16777215;
    int ColourMeasureText = 0;
    int ColourMeasureTextBackground = 16777215;
    int ColourYbars = 8421631;
    int ColourXbars = 8421631;
    int ColourYscale = 0;
    int ColourXscale = 0;
    int ColourYaxes = 0;
    int ColourXaxes = 0;
    int ShowOffDots = 0;
    int LinkViews = 0;
    std::string FilterString;
    std::string FilterOldString;
    int RetainStatus = 1;
    int Measures = 0;
};
