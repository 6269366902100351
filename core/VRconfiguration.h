/*
 * Holds the program's settings as public members and moves them to and from a text file. The key
 * list is expanded with different argument macros: here to declare the members, in the source file
 * to build the key table and to set the time members, so one name in the list serves as member and
 * as file key. Load takes lines from ReadConfigLines and stores them through the typed readers;
 * Save turns members into lines through the typed writers and stores them through ReplaceFile.
 * These helpers are static and need no object. PushRecentState and PopRecentState work on State
 * and its ten numbered slots.
 */
#pragma once
// Every setting of QuenfelW, held in one object and kept in a plain text file
// of "key value" lines (one blank between key and value, CR LF line ends).
//
// The key list below is the single table of all settings: its order is the
// file order that Save writes and Load tests, and it declares each member
// (named after its key) with its type and default. Add, remove or move a key
// only here.
//
// Threads: no lock. Load, Save and the recent-state stack belong to the
// user-interface thread; other threads only read members that do not change
// while they run.
#include <cstdint>
#include <functional>
#include <string>

#include "core/SamplingStrategyKeys.h"
#include "core/VRT64.h"

// X(name, default...) for each of the five value types, in file order.
//   INT  signed 32-bit, decimal
//   TEXT single-byte text to the end of the line
//   RECT left top right bottom
//   SIZE cx cy
//   TIME VRT64, "YYYYMMDD hhmm ss.dddddd"; default true = the local time at
//        construction, false = 0
#define VR_CONFIGURATION_KEYS(INT, TEXT, RECT, SIZE, TIME)                                  \
    TEXT(LastConfig, "default.cfg")                                                         \
    INT(PO_General_MeasureMode, 0)                                                          \
    INT(QuenfelRegisterFileTypes, 1)                                                        \
    TEXT(MeasureFile, "")                                                                   \
    INT(RestoreFiles, 1)                                                                    \
    INT(RestoreFileNumber, 0)                                                               \
    INT(AllowDuplicateSpeciesLabels, 0)                                                     \
    INT(AltViewCycleState, 0)                                                               \
    INT(MakeZCfiles, 0)                                                                     \
    INT(RegisterFileTypes, 1)                                                               \
    INT(ChangeFileDelay_ms, 0)                                                              \
    INT(RetainStatus, 1)                                                                    \
    TEXT(RestoreVireta, "")                                                                 \
    TEXT(RestoreZCA, "")                                                                    \
    TEXT(ZCAtransformOutFile, "")                                                           \
    INT(ZCAtransformSmoothness, 0)                                                          \
    INT(ZCAtransformAutoSmooth, 0)                                                          \
    INT(ZCAtransformModify, 0)                                                              \
    INT(ZCAtransformHScale, 0)                                                              \
    INT(ZCAtransformDotSize, 0)                                                             \
    RECT(ZCAtransformPlacement, 100, 100, 200, 200)                                         \
    TEXT(ZCAtransformViewState, "")                                                         \
    RECT(BFrect, 100, 100, 500, 400)                                                        \
    TEXT(PathNewVireta, "")                                                                 \
    TEXT(PathLatestVireta, "")                                                              \
    TEXT(PathLatestMoistrix, "")                                                            \
    TEXT(PathLatestList, "")                                                                \
    TEXT(PathLatestCopy, "")                                                                \
    TEXT(PathLatestTreeCopy, "")                                                            \
    TEXT(PathLatestZCA, "")                                                                 \
    TEXT(PathLatestMap, "")                                                                 \
    TEXT(PathLatestDispersalTo, "")                                                         \
    TEXT(PathLatestDispersalFrom, "")                                                       \
    INT(DispersalIncludeSubfolders, 0)                                                      \
    INT(DispersalAction, 0)                                                                 \
    INT(DispersalIgnoresPrefixes, 0)                                                        \
    TEXT(DesiredLabel, "")                                                                  \
    TEXT(CustomFreqRange1, "")                                                              \
    TEXT(CustomFreqRange2, "")                                                              \
    TEXT(CustomFreqRange3, "")                                                              \
    TEXT(CustomFreqRange4, "")                                                              \
    TEXT(ScanFile, "")                                                                      \
    TEXT(ScanStartPath, "")                                                                 \
    TEXT(ScanOutPath, "")                                                                   \
    RECT(ScanRect, 100, 100, 500, 400)                                                      \
    INT(ScanOutType, 0)                                                                     \
    RECT(FilterActionEditRect, 0, 0, 100, 100)                                              \
    INT(ShowAll, 1)                                                                         \
    TEXT(WaveConverterPath, "")                                                             \
    TEXT(WaveConverterTree, "")                                                             \
    INT(WaveExpansionIndex, 0)                                                              \
    INT(WaveNameFromIndex, 0)                                                               \
    INT(WaveThresholdIndex, 0)                                                              \
    INT(WaveDivratIndex, 0)                                                                 \
    INT(WavePresetIndex, 0)                                                                 \
    INT(WaveChannelIndex, 0)                                                                \
    INT(WaveTreeOutputIndex, 0)                                                             \
    INT(GPSconverterKeep, 0)                                                                \
    INT(GPSconverterTimeInterval, 0)                                                        \
    INT(GPSconverterTZ, 600)                                                                \
    TEXT(GPSConverterSourcePathPDA, "")                                                     \
    TEXT(GPSConverterSourcePathGPSU, "")                                                    \
    INT(GPSfilemakerType, 0)                                                                \
    INT(GPSfilemakerTree, 0)                                                                \
    INT(GPSfilemakerTimezone, 0)                                                            \
    TEXT(KORVOConverterSourcePathRAWSERIAL, "")                                             \
    TEXT(KORVOConverterSourcePathDAT, "")                                                   \
    TEXT(KORVOConverterSourcePathELK, "")                                                   \
    TEXT(KORVOConverterSourcePathMoistrix, "")                                              \
    TEXT(KORVOConverterSourcePathVPL, "")                                                   \
    TEXT(KORVOConverterOutputPathVIRETAweather, "")                                         \
    TEXT(ViretaViewState, kDefaultViewState)                                                \
    TEXT(ViretaRecordingState, "")                                                          \
    INT(ConverterKeep, 0)                                                                   \
    INT(ViewType, 0)                                                                        \
    INT(ViewTypeAlt, 0)                                                                     \
    INT(DragAction, 0)                                                                      \
    INT(FreqScaleType, 0)                                                                   \
    INT(HSall, 0)                                                                           \
    INT(VRhastitle, 1)                                                                      \
    INT(SerialPort, 0)                                                                      \
    TEXT(State, kDefaultViewState)                                                          \
    TEXT(State0, "")                                                                        \
    TEXT(State1, "")                                                                        \
    TEXT(State2, "")                                                                        \
    TEXT(State3, "")                                                                        \
    TEXT(State4, "")                                                                        \
    TEXT(State5, "")                                                                        \
    TEXT(State6, "")                                                                        \
    TEXT(State7, "")                                                                        \
    TEXT(State8, "")                                                                        \
    TEXT(State9, "")                                                                        \
    INT(AltStateMicrosecondsPerPixelTrue, 6250)                                             \
    INT(AltStateMicrosecondsPerPixelComp, 625)                                              \
    TEXT(StateRecorder, "")                                                                 \
    TEXT(StateBuddy, "")                                                                    \
    RECT(MainFrameRect, 100, 100, 500, 300)                                                 \
    INT(MainFrameState, 3)                                                                  \
    INT(MainFrameFlags, 0)                                                                  \
    RECT(MainFrameMinMax, 0, 0, 0, 0)                                                       \
    RECT(HorToolRect, 0, 0, 0, 0)                                                           \
    RECT(RecordToolRect, 0, 0, 0, 0)                                                        \
    TEXT(ZCAViewState, "")                                                                  \
    RECT(ZCAFrameRect, 50, 50, 550, 450)                                                    \
    RECT(ZCAViewRect0, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect1, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect2, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect3, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect4, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect5, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect6, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect7, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect8, 0, 0, 0, 0)                                                          \
    RECT(ZCAViewRect9, 0, 0, 0, 0)                                                          \
    INT(ZCAViewHeight, 0)                                                                   \
    INT(ZCAScrollViewHeight, 0)                                                             \
    TEXT(ZCALastFile, "")                                                                   \
    TEXT(ZCAname1, "")                                                                      \
    TEXT(ZCAname2, "")                                                                      \
    TEXT(ZCAname3, "")                                                                      \
    TEXT(ZCAname4, "")                                                                      \
    TEXT(ZCAname5, "")                                                                      \
    TEXT(ZCAname6, "")                                                                      \
    TEXT(ZCAname7, "")                                                                      \
    TEXT(ZCAname8, "")                                                                      \
    TEXT(ZCAjoin1, "")                                                                      \
    TEXT(ZCAjoin2, "")                                                                      \
    TEXT(ZCAjoin3, "")                                                                      \
    TEXT(ZCAjoin4, "")                                                                      \
    TEXT(ZCAjoin5, "")                                                                      \
    TEXT(ZCAjoin6, "")                                                                      \
    TEXT(ZCAjoin7, "")                                                                      \
    TEXT(ZCAjoin8, "")                                                                      \
    TEXT(ZCAjoinout, "")                                                                    \
    TEXT(TestZCAFile, "")                                                                   \
    INT(TestZCAReport, 0)                                                                   \
    RECT(MapPlacement, 50, 50, 550, 450)                                                    \
    SIZE(MapScrollsizeTotal, 100, 0)                                                        \
    SIZE(MapScrollsizePage, 100, 0)                                                         \
    SIZE(MapScrollsizeLine, 10, 0)                                                          \
    INT(MapSliderR, 0)                                                                      \
    INT(MapSliderG, 0)                                                                      \
    INT(MapSliderB, 0)                                                                      \
    INT(MapMag, 1)                                                                          \
    RECT(GraphPlacement, 50, 50, 550, 450)                                                  \
    SIZE(GraphScrollsizeTotal, 100, 0)                                                      \
    SIZE(GraphScrollsizePage, 100, 0)                                                       \
    SIZE(GraphScrollsizeLine, 10, 0)                                                        \
    INT(GraphMag, 1)                                                                        \
    INT(GraphTmin, -20)                                                                     \
    INT(GraphTmax, 40)                                                                      \
    INT(GraphRHmin, 0)                                                                      \
    INT(GraphRHmax, 100)                                                                    \
    INT(GraphDotSize, 1)                                                                    \
    INT(Graphcol1, 4210752)                                                                 \
    INT(Graphcol2, 4227136)                                                                 \
    INT(Graphcol3, 8405056)                                                                 \
    INT(Graphcol4, 8421440)                                                                 \
    INT(Graphcol5, 4210816)                                                                 \
    INT(Graphcol6, 4227200)                                                                 \
    INT(Graphcol7, 8405120)                                                                 \
    INT(Graphcol8, 8421504)                                                                 \
    /* The channels a graph draws (bit n: channel n + 1). All of them until */              \
    /* the user hides some: with none, every logger file would open as an   */              \
    /* empty plot, as if it held no readings, and no message says why.      */              \
    INT(GraphDraw, 255)                                                                     \
    INT(GraphScroll, 0)                                                                     \
    INT(GraphSecsPerPixel, 1)                                                               \
    INT(AttribColor16, 0)                                                                   \
    INT(AttribColor17, 0)                                                                   \
    INT(AttribColor18, 0)                                                                   \
    INT(AttribColor19, 0)                                                                   \
    INT(AttribColor20, 0)                                                                   \
    INT(AttribColor21, 0)                                                                   \
    INT(AttribColor22, 0)                                                                   \
    INT(AttribColor23, 0)                                                                   \
    INT(AttribColor24, 0)                                                                   \
    INT(AttribColor25, 0)                                                                   \
    INT(AttribColor26, 0)                                                                   \
    INT(AttribColor27, 0)                                                                   \
    INT(AttribColor28, 0)                                                                   \
    INT(AttribColor29, 0)                                                                   \
    INT(AttribColor30, 0)                                                                   \
    INT(AttribColor31, 0)                                                                   \
    INT(TRHSampleRateNum, 0)                                                                \
    INT(TRHPortNum, 0)                                                                      \
    TEXT(TRHOutputPath, "")                                                                 \
    RECT(TRHrect, 0, 0, 0, 0)                                                               \
    INT(VNLtoMAPdate, 1)                                                                    \
    INT(VNLtoMAPtime, 1)                                                                    \
    INT(VNLtoMAPnumber, 1)                                                                  \
    INT(VNLtoMAPouttype, 0)                                                                 \
    RECT(VNLtoMAPrect, 100, 100, 200, 200)                                                  \
    TEXT(VNLtoMAPinpath, "")                                                                \
    TEXT(VNLtoMAPoutpath, "")                                                               \
    INT(VNLtoMAPsumtime, 0)                                                                 \
    TEXT(DatGenLastSource, "")                                                              \
    TEXT(ViretaZCAlastSource, "")                                                           \
    TEXT(ViretaToDotZClastSource, "")                                                       \
    TEXT(FixOversizedFileLastSource, "")                                                    \
    INT(HeadViewType, 3)                                                                    \
    INT(Headcol0width, 250)                                                                 \
    INT(Headcol0min, 100)                                                                   \
    INT(Headcol1width, 100)                                                                 \
    INT(Headcol1min, 100)                                                                   \
    INT(Headcol2width, 250)                                                                 \
    INT(Headcol2min, 100)                                                                   \
    RECT(HeadRect, 100, 100, 500, 400)                                                      \
    TEXT(HeadGPSPath, "")                                                                   \
    TEXT(HeadTreePath, "")                                                                  \
    TEXT(HeadWayfilePath, "")                                                               \
    TEXT(HeadGPSPathCur, "")                                                                \
    TEXT(HeadTreePathCur, "")                                                               \
    TEXT(HeadWayfilePathCur, "")                                                            \
    INT(HeadIsCur, 0)                                                                       \
    INT(HeadFromCur, 0)                                                                     \
    INT(HeadManElevation, 0)                                                                \
    INT(HeadManLatitude, 0)                                                                 \
    INT(HeadManLatSign, 0)                                                                  \
    INT(HeadManLongitude, 0)                                                                \
    INT(HeadManLonSign, 0)                                                                  \
    INT(HeadManDatum, 0)                                                                    \
    TEXT(FilterName, "")                                                                    \
    TEXT(FilterPath, "")                                                                    \
    TEXT(FilterFolder, "")                                                                  \
    INT(FilterType, 0)                                                                      \
    TEXT(FilterString, "")                                                                  \
    RECT(PropFilterRect, 0, 0, 0, 0)                                                        \
    RECT(VRFilterFormRect, 100, 100, 500, 300)                                              \
    INT(VRFilterFormPage, 1)                                                                \
    TEXT(SplitFolderPath, "")                                                               \
    INT(SplitFolderMove, 0)                                                                 \
    TEXT(UnsplitFolderPath, "")                                                             \
    INT(UnsplitFolderMove, 0)                                                               \
    INT(ViewHeaderVisible, 1)                                                               \
    RECT(ViewHeaderRect, 0, 0, 0, 0)                                                        \
    INT(ShowInfoBar, 1)                                                                     \
    INT(ViewSpeciesListVisible, 1)                                                          \
    RECT(ViewOptionsRect, 652, 316, 1029, 707)                                              \
    INT(PO_NoViewpage, 0)                                                                   \
    INT(PO_Viretapage, 1)                                                                   \
    INT(PO_ZCApage, 0)                                                                      \
    INT(PO_Graphpage, 0)                                                                    \
    INT(RecordMode, 0)                                                                      \
    INT(RecordBuddyMode, 0)                                                                 \
    INT(RecordScroll, 0)                                                                    \
    INT(RecordDivrat, 8)                                                                    \
    INT(RecordUseCalTone, 1)                                                                \
    TEXT(RecordPath, "")                                                                    \
    TEXT(RecordHeader, "")                                                                  \
    RECT(RecordWindow, 0, 0, 300, 200)                                                      \
    RECT(RecordBuddyWindow, 0, 250, 300, 450)                                               \
    INT(autoLineLength, 5)                                                                  \
    INT(autoMaxTBC, 5000000)                                                                \
    INT(autoSlack, 1)                                                                       \
    INT(autoSaveOnCal, 0)                                                                   \
    INT(rslPos, 0)                                                                          \
    INT(rslSelected, 1)                                                                     \
    TEXT(rslPath, "")                                                                       \
    TEXT(rslPath1, "")                                                                      \
    TEXT(rslPath2, "")                                                                      \
    TEXT(rslPath3, "")                                                                      \
    TEXT(rslPath4, "")                                                                      \
    TEXT(rslQuickPath, "")                                                                  \
    TEXT(rslString, "")                                                                     \
    TEXT(rslbuffer1, "")                                                                    \
    TEXT(rslbuffer2, "")                                                                    \
    TEXT(rslbuffer3, "")                                                                    \
    TEXT(rslbuffer4, "")                                                                    \
    INT(rslLastUsed, -1)                                                                    \
    TEXT(rslReplaceFrom, "")                                                                \
    TEXT(rslReplaceTo, "")                                                                  \
    INT(datashowDur, 0)                                                                     \
    INT(datashowFc, 0)                                                                      \
    INT(datashowTc, 0)                                                                      \
    INT(datashowSc, 0)                                                                      \
    INT(datashowFk, 0)                                                                      \
    INT(datashowTk, 0)                                                                      \
    INT(datashowFmean, 0)                                                                   \
    INT(datashowFmin, 0)                                                                    \
    INT(datashowFmax, 0)                                                                    \
    INT(datashowSweep, 0)                                                                   \
    INT(datashowS1, 0)                                                                      \
    INT(datashowPrev, 0)                                                                    \
    INT(datashowNext, 0)                                                                    \
    TEXT(FormatConvertInFolder, "")                                                         \
    TEXT(LabelCounterInFolder, "")                                                          \
    TEXT(LabelCounterOutFolder, "")                                                         \
    INT(LabelCounterLevels, 0)                                                              \
    INT(LabelCounterTime, 0)                                                                \
    INT(LabelCounterDummy, 0)                                                               \
    INT(LabelCounterUseTotalPeriod, 0)                                                      \
    TIME(LabelCounterFromTime, true)                                                        \
    TIME(LabelCounterToTime, true)                                                          \
    INT(LabelCounterFormat, 0)                                                              \
    INT(TrackerLoadArrayFile, 0)                                                            \
    TEXT(TrackerMicPosFile, "")                                                             \
    TEXT(TrackerWeatherFile, "")                                                            \
    TEXT(TrackerTDOAFile, "")                                                               \
    TEXT(TrackerOutputFile, "")                                                             \
    TEXT(TrackerInfoFile, "")                                                               \
    TEXT(TrackerArrayFile, "")                                                              \
    INT(WaveDlgDiv, 0)                                                                      \
    INT(WaveDlgRampup, 0)                                                                   \
    INT(WaveDlgRampdown, 0)                                                                 \
    INT(WaveDlgShape, 0)                                                                    \
    INT(WaveDlgStretch, 0)                                                                  \
    INT(WaveDlgTE, 0)                                                                       \
    INT(WaveGap, 1000)                                                                      \
    INT(WaveWholeFolder, 0)                                                                 \
    RECT(SupervisorRect, 100, 100, 300, 300)                                                \
    INT(SupervisorDivratIndex, 2)                                                           \
    INT(SupervisorSensitivity, 0)                                                           \
    INT(SupervisorLatitude, 0)                                                              \
    INT(SupervisorLongitude, 0)                                                             \
    INT(SupervisorTimeZone, 0)                                                              \
    INT(SupervisorSunAngle, 0)                                                              \
    INT(SupervisorBeginTime, 64800)                                                         \
    INT(SupervisorEndTime, 21600)                                                           \
    INT(SupervisorMonitorTiming, 0)                                                         \
    RECT(TesterMonitorRect, 100, 100, 300, 300)                                             \
    RECT(VRscanRect, 100, 100, 300, 300)                                                    \
    TEXT(VRscanInTree, "")                                                                  \
    TEXT(VRscanInFile, "")                                                                  \
    INT(VRscanInFileOrTree, 0)                                                              \
    TEXT(VRscanFilterFile, "")                                                              \
    TEXT(VRscanScanFile, "")                                                                \
    TEXT(VRscanOutSpec, "")                                                                 \
    INT(VRscanInType, 1)                                                                    \
    INT(VRscanScanType, 0)                                                                  \
    INT(VRscanOutType, 1)                                                                   \
    INT(VRscanPeriodIndex, 0)                                                               \
    INT(VRscanStoreFiles, 0)                                                                \
    INT(VRscanStoreVFLFiles, 0)                                                             \
    TEXT(VMLsubsamplerPath, "")                                                             \
    TEXT(VMLsubsamplerOutPath, "")                                                          \
    INT(VMLsubsamplerMax, 1000)                                                             \
    SAMPLING_STRATEGY_KEYS(INT, TIME, 0)                                                    \
    INT(FnDLdoFolderPerNight, 0)                                                            \
    TEXT(FnDLlastDrive, "")                                                                 \
    TEXT(FnDLoutpath, "C:\\NewFennickData\\")                                               \
    INT(FnDLautoErase, 0)                                                                   \
    TEXT(DudoVU_HSbatsPath, "C:\\DudoVU\\HSbats\\")                                         \
    TEXT(GPSMapScriptAddress, "https://maps.googleapis.com/maps/api/js?v=3.9&sensor=false") \
    TEXT(GPSMapKey, "")                                                                     \
    TEXT(SerialDevice, "/dev/ttyUSB%d")

// The class does not guard its members: they are public, and the checks on them (the coordinate
// limit, the length of RecordHeader, the least size of MainFrameRect) run only when Load reads the
// line of that key. Code that assigns a member directly can therefore leave a value that Load
// would have changed, and Save writes it as it stands, apart from texts with line breaks. The
// constructor applies none of these checks to the defaults either: RecordHeader starts as an empty
// text and gets its 275 characters only from a line in a file or from code that sets it.
class VRconfiguration {
public:
    // Four edges, not a position with an extent: the width is right - left and the height bottom -
    // top. The default of MainFrameRect, 100 100 500 300, is thus 400 wide and 200 high, exactly
    // the least that Load allows. The order of the fields matters, because the key list fills them
    // by position in braces; exchanging two fields would exchange their defaults without an error.
    // Nothing requires right to be at least left: apart from MainFrameRect, a loaded rectangle may
    // be empty or reversed, and code that uses one has to expect that.
    struct Rect {
        // Stays where it is when Load widens MainFrameRect; the right edge moves instead.
        int32_t left = 0;
        // Likewise the edge that is kept when Load makes MainFrameRect higher.
        int32_t top = 0;
        // Can exceed the coordinate limit by up to 400 in MainFrameRect, because Load enlarges the
        // rectangle after the clamp: with left and right both at 100000, right becomes 100400.
        int32_t right = 0;
        // Can exceed the limit in the same way, by up to 200: a top and bottom of 100000 give a
        // bottom of 100200.
        int32_t bottom = 0;
        bool operator==(const Rect&) const = default;
    };
    // A pair of extents, filled by position like Rect, so cx must stay ahead of cy. Unlike the
    // coordinates of a rectangle, the two numbers are not clamped when read, except to 32 bits,
    // and may be negative or very large after loading a file edited by hand. Arithmetic on them,
    // such as a product or a sum, has to allow for the full range.
    struct Size {
        // Set to 0, and not left at its former value, when the stored text holds only one number.
        int32_t cx = 0;
        // Starts at 0 in the SIZE entries written out in the list, for example 100, 0 in
        // MapScrollsizeTotal.
        int32_t cy = 0;
        bool operator==(const Size&) const = default;
    };

    // The view-state text that a new call view starts from (tab-separated
    // "key~value" pairs, each followed by a tab).
    static constexpr const char* kDefaultViewState =
        "Version~Version 3.8n   15 December 2010\t"
        "Path~\t"
        "StartIndex~0\t"
        "RectFrame~0,0,0,0\t"
        "IsRecorder~0\t"
        "IsRecordBuddy~0\t"
        "StartTime~1970/01/01 00:00:00.000000\t"
        "EndIndex~9111\t"
        "EndTime~1970/01/01 00:00:00.000000\t"
        "DivratOriginal~8\t"
        "DivratDisplay~8\t"
        "ChangeDivrat~0\t"
        "IsCompressed~0\t"
        "PixelsBetweenCalls~1\t"
        "MicrosecondsPerPixel~25000\t"
        "MicrosecondsPerPixelAlt~25000\t"
        "DotsPerPixel~0\t"
        "ShowWholeFile~1\t"
        "ScaleAbsolute~1\t"
        "DotSize~4\t"
        "Fmin~3500000\t"
        "Fmax~210000000\t"
        "FreqIsLog~1\t"
        "QMagF~0\t"
        "HasTitle~1\t"
        "CYCAverageOver~0\t"
        "CYCIsCycles~1\t"
        "TBCPixelsPerBar~8\t"
        "TBCIgnore~5\t"
        "TBCMax~10000\t"
        "TBCIsFreq~0\t"
        "TBCIsLog~1\t"
        "SlopeTransitions~80\t"
        "SlopeAuto~1\t"
        "ColourBack~16777215\t"
        "ColourCursor~4210752\t"
        "Colour1~255\t"
        "Colour2~33023\t"
        "Colour3~32896\t"
        "Colour4~65280\t"
        "Colour5~32768\t"
        "Colour6~16711680\t"
        "Colour7~16744448\t"
        "Colour8~16711808\t"
        "Colour9~65535\t"
        "Colour10~16512\t"
        "ShowChannelBar~1\t"
        "ShowChannel1~1\t"
        "ShowChannel2~1\t"
        "ShowChannel3~1\t"
        "ShowChannel4~1\t"
        "ShowChannel5~1\t"
        "ShowChannel6~1\t"
        "ShowChannel7~1\t"
        "ShowChannel8~1\t"
        "ColourOnDots~0\t"
        "ColourOffDots~33023\t"
        "ColourMainDots~255\t"
        "ColourYbars~8421631\t"
        "ColourXbars~8421631\t"
        "ColourYscale~0\t"
        "ColourXscale~0\t"
        "ColourYaxes~0\t"
        "ColourXaxes~0\t"
        "ColourMeasureBackground~16744576\t"
        "ColourMeasureText~16777215\t"
        "ColourMeasureTextBackground~16744576\t"
        "ShowOffDots~0\t"
        "LinkViews~0\t"
        "FilterString~\t"
        "FilterOldString~\t"
        "RetainStatus~1\t"
        "Measures~0\t";

    // A plain literal that is not derived from VR_CONFIGURATION_KEYS, so adding or removing an
    // entry does not change it. Keys() counts for itself: its vector has one element for each
    // entry of the list, and both Load and Save go by that table and not by this constant.
    static constexpr int kKeyCount = 379;
    // Length that RecordHeader must have; any other length loads as blanks.
    static constexpr size_t kRecordHeaderLength = 275;

    // Every member at its default; the "now" times from platform::LocalNow().
    VRconfiguration();
    // Virtual, so that an object of a derived class is destroyed whole through a pointer to
    // VRconfiguration.
    virtual ~VRconfiguration();
    // Copies member by member, which differs from default construction in the times: the copy
    // takes those of its source and does not read the clock. NextViewUsesState is copied too,
    // although no file carries it. Since the copy operations are declared, the class gets no move
    // operations of its own; std::move on a configuration makes a full copy and leaves the source
    // with all its texts.
    VRconfiguration(const VRconfiguration&) = default;
    // Replaces each setting, whereas Load leaves a member alone when the file has no line for it.
    // Assigning a newly built VRconfiguration is thus the way to get back to the defaults before
    // loading, so that nothing from an earlier file remains; the times marked true in the list
    // then hold the moment at which the new object was built. Pointers or views into the old texts
    // must not be used after it.
    VRconfiguration& operator=(const VRconfiguration&) = default;

    // Reads the file over the current values (keys missing from the file keep
    // their values). Returns 0 when the file was opened (a read error stops
    // early; lines read so far stay applied), 1 when it could not be opened
    // or is no regular file (a folder, a FIFO, a device).
    int Load(const std::string& path);

    // Writes every key in table order. The file is replaced whole
    // (FileReplace): written beside the target under a temporary name and
    // renamed over it, so the old file stays whole when anything fails; a
    // link is written through to its target. Returns 0 done, 1 the file
    // could not be created or was refused (write-protected, not a regular
    // file, owner not keepable), 2 a write, flush or rename error (the old
    // file is untouched). On failure `why`, when given, receives the reason.
    int Save(const std::string& path, std::string* why = nullptr) const;

    // The saved-window stack: State0 newest, State9 oldest.
    void PushRecentState(const std::string& text);
    // Makes the newest saved text the current State, takes it off the stack and returns a copy.
    // The stack keeps no count, and an unused slot is simply an empty text. Popping an empty stack
    // therefore returns an empty text and also empties State; a caller who wants to keep State
    // must look at State0 first. After pushing A and then B onto an empty stack, the first pop
    // returns B, the second A and the third an empty text. An empty text that was pushed on
    // purpose cannot be told from an unused slot.
    std::string PopRecentState();

    // Line readers: when key equals name exactly (bytes, case-sensitive) the
    // value is stored into target and 1 is returned; else 0, target unchanged.
    static int ReadConfigInt(const std::string& key, const std::string& value, const char* name, int32_t& target);
    // Stores the value exactly as the line holds it: nothing is trimmed, unescaped or limited in
    // length, so blanks at either end survive, and backslashes in a path are single ones. An empty
    // value empties target and counts as read, with result 1. This is what lets an empty text pass
    // through Save and Load, where it is stored as the key and one blank. A rule for one
    // particular text, such as the length of RecordHeader, belongs in Load after this call.
    static int ReadConfigString(const std::string& key, const std::string& value, const char* name,
                                std::string& target);
    // Rectangles are window placements: each coordinate is clamped to
    // +-kScreenCoordinateLimit pixels.
    static constexpr int32_t kScreenCoordinateLimit = 100000;
    // Parses first and clamps afterwards, so an oversized number passes two limits: 9999999999
    // becomes 2147483647 and then 100000. The limits keep later sums of a coordinate and a window
    // size within 32 bits. Each edge is clamped on its own, which can make two edges meet: a left
    // of 150000 and a right of 160000 both become 100000, a width of 0. Only Load corrects that,
    // and only for MainFrameRect. The result 1 says that the key matched, not that the text held
    // four numbers.
    static int ReadConfigRect(const std::string& key, const std::string& value, const char* name, Rect& target);
    // Splits at the first blank: "640 480" gives cx 640 and cy 480. Whatever follows the second
    // number is ignored, because ParseConfigInt stops at the first character that is no digit, so
    // "640 480 9" reads the same. A lone "640" gives cx 0 and cy 640. As with the other readers, 1
    // means that the key matched, even when the text holds no digits and both fields become 0.
    static int ReadConfigSize(const std::string& key, const std::string& value, const char* name, Size& target);
    // A time that does not parse, or lies before 1970, reads as 0.
    static int ReadConfigTime(const std::string& key, const std::string& value, const char* name, VRT64& target);
    // Writes all four fields whatever the text holds, so no earlier value survives, and applies no
    // coordinate limit; that is left to ReadConfigRect. The numbers must be separated by exactly
    // one blank. A second blank counts as an empty number and shifts the rest: "1  2 3 4" with two
    // blanks after the 1 gives left 1, top 0, right 2 and bottom 3. An empty text gives four
    // zeros. With more than four numbers the surplus is ignored, since bottom is read only up to
    // its first character that is no digit.
    static void ParseConfigRect(const std::string& text, Rect& target);
    // The reading loop of every settings file (this program's and the card
    // reader's): each line, without its LF and a CR before it (also at the
    // end of a last line without LF), goes to `take` split at its first
    // blank into key and value (everything after that blank); a line without
    // a blank gives an empty key and value. 0 when the file was opened (a
    // read error ends the reading), 1 when it cannot be opened or is no
    // regular file (a FIFO in its place would block the start for ever).
    static int ReadConfigLines(const std::string& path,
                               const std::function<void(const std::string& key, const std::string& value)>& take);
    // Decimal integer as the C library's atoi reads it, clamped to 32 bits.
    static int32_t ParseConfigInt(const std::string& text);

    // Line writers: append one "name value" line ending in CR LF to out.
    static void WriteConfigInt(std::string& out, const char* name, int32_t value);
    // A text holding CR or LF (a Linux folder name may) cannot be one line:
    // it would end the line and plant keys of its own at the next Load. It
    // is refused: fallback (Save passes the key's default) is written in its
    // place and the result is false.
    static bool WriteConfigString(std::string& out, const char* name, const std::string& text,
                                  const std::string& fallback = std::string());
    // True for a CR or an LF anywhere in the text. An LF would end the line early, and a CR at the
    // end would be lost, because ReadConfigLines removes it as part of the line end: a value of
    // "abc" and a CR would come back as "abc". WriteConfigString applies this test to the text and
    // to the fallback. It is also the means to find out, before Save, whether a text can be stored
    // at all.
    static bool HoldsLineBreak(const std::string& text);
    // Writes the edges in the order in which ParseConfigRect reads them, left top right bottom,
    // with the one blank between them that it relies on. Negative coordinates need no special
    // care, as the sign belongs to the number. Nothing is clamped here, so the two directions are
    // not quite symmetrical: an edge of 150000 set by code is written as 150000 and comes back
    // from Load as 100000.
    static void WriteConfigRect(std::string& out, const char* name, const Rect& r);
    // Writes both fields even when they are 0, so the blank that ReadConfigSize splits at is
    // there: MapScrollsizeTotal at its default gives the line "MapScrollsizeTotal 100 0". Any pair
    // of 32-bit values comes back unchanged, including -2147483648, which ParseConfigInt reads
    // exactly.
    static void WriteConfigSize(std::string& out, const char* name, const Size& s);
    // Writes the time in the form shown for TIME above the key list, which is also the form that
    // ReadConfigTime has to parse again. A change of the pattern would affect the files already
    // stored: a time that no longer parses reads as 0. The object passed in is not changed, and a
    // time of 0 is written like any other and not left out.
    static void WriteConfigTime(std::string& out, const char* name, const VRT64& t);

    // Replaces the file at path with bytes (FileReplace). Result codes and
    // `why` as for Save.
    static int ReplaceFile(const std::string& path, const std::string& bytes, std::string* why = nullptr);

    // The folder for the settings, named configurations and the program log,
    // ending in '/', wherever the program runs from: dataHome (empty: the
    // user's data home, $XDG_DATA_HOME when absolute, else $HOME/.local/share,
    // else the account's home folder + "/.local/share") plus
    // "Quorst/QuenfelW/". Created when missing; a folder that cannot be
    // created is returned all the same (the settings cannot be written
    // there, and the caller tells the user). Empty when no home is known.
    static std::string ChooseDataFolder(const std::string& dataHome = {});

// The default given here is what a new object holds, and what remains after Load when the file has
// no line for the key. The type has to be int32_t exactly, as MemberPtr has alternatives for five
// types only and a pointer to a member of another type would not compile in Keys(). Flags and
// choices are plain numbers as well: nothing limits a loaded value to 0 and 1 or to the choices
// that exist, so code that uses one as an index must check its range.
#define VRCFG_DECLARE_INT(name, def) int32_t name = def;
// The default has a second use: Save writes it in place of a text that holds a line break, so a
// default must not hold one itself, or an empty value is written instead. Backslashes are doubled
// in the list only because it is C++ source; the member and the file hold single ones.
#define VRCFG_DECLARE_TEXT(name, def) std::string name = def;
// The four numbers are edges, in the order of the fields: ViewOptionsRect, 652, 316, 1029, 707, is
// 377 wide and 391 high. The braces make the compiler refuse a constant that does not fit into 32
// bits. The coordinate limit is not applied to a default, so one beyond 100000 would hold until
// the first Save and Load and then change.
#define VRCFG_DECLARE_RECT(name, l, t, r, b) Rect name{l, t, r, b};
// Takes cx first and then cy, so MapScrollsizeLine, with 10 and 0, has cx 10 and cy 0. Braces
// refuse constants that do not fit here too.
#define VRCFG_DECLARE_SIZE(name, cx, cy) Size name{cx, cy};
// Drops the flag of the TIME entries, so the member starts as a default VRT64. The flag takes
// effect a moment later, in the body of the constructor, which expands the same list with a macro
// that does use it. Setting the time there allows one reading of the clock to serve all members
// marked true; an initialiser at this place would read it once for each member, and the times
// would differ slightly.
#define VRCFG_DECLARE_TIME(name, now) VRT64 name;
    // Has to stand after Rect and Size, which the expansion names as types. The order of the
    // members is the order of the lines in the file. A new key of a present type needs only its
    // entry in the list. A new value type needs more: a further parameter of the list, a macro at
    // each of its expansions, an alternative in MemberPtr, branches in Load and Save, and a reader
    // and a writer. The macros are undefined right afterwards, so they do not reach the files that
    // include this header.
    VR_CONFIGURATION_KEYS(VRCFG_DECLARE_INT, VRCFG_DECLARE_TEXT, VRCFG_DECLARE_RECT, VRCFG_DECLARE_SIZE,
                          VRCFG_DECLARE_TIME)
#undef VRCFG_DECLARE_INT
#undef VRCFG_DECLARE_TEXT
#undef VRCFG_DECLARE_RECT
#undef VRCFG_DECLARE_SIZE
#undef VRCFG_DECLARE_TIME

    // Transient, never in a file: 1 tells the next call view to take State.
    int NextViewUsesState = 0;
};

// The program's settings, built with all defaults during static
// initialisation.
extern VRconfiguration theConfiguration;

// The data folder (ends in '/'), and the folder and name (without ".cfg") of
// the current configuration. Set by the application at start.
extern std::string theDefaultFolder;
// Starts empty, as theDefaultFolder does, and carries no folder until the application has set it;
// a path put together before that would be relative to the working directory. Like
// theConfiguration it has no lock, so it should not be changed while another thread reads it.
extern std::string theConfigFolder;
// Starts as "default" and not empty, so it names a configuration from the outset. The extension
// has to be added when a file name is formed and removed when one is taken over, as LastConfig
// does carry it: "default" here stands beside "default.cfg" there.
extern std::string theConfigName;
