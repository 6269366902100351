#pragma once
// The fixed tables of the call views: time scale and dots-per-pixel per
// command id, the frequency-scale presets, the alternate-view settings, the
// character keys and the placement arithmetic (the accelerators are rows of
// the call view's command table). Pure functions of their arguments; any thread.
//
// Units: time scales in microseconds per pixel; frequencies in millihertz;
// TBC scale maxima in millihertz (frequency scale) or microseconds (time
// scale); placements in twelfths of the main window's client area.
#include "display/VRRect.h"

class QuenfelViewTables {
public:
    // 36711-36714 and 36721-36724 give 1-4; every other id 0.
    static int DotsPerPixelForId(int id);
    // Microseconds per pixel of a time-per-tick command (40 pixels per
    // major tick); 0 for an id that is not a time-per-tick command.
    static int MagnificationForId(int id);

    struct FreqRange {
        int fmin = 0;  // mHz
        int fmax = 0;  // mHz
        int isLog = 0;
        bool operator==(const FreqRange&) const = default;
    };
    // The preset of a command 37000-37069; any id without a preset gives the
    // default 4 kHz to 220 kHz logarithmic.
    static FreqRange FreqPresetForId(int id);

    struct TbcScale {
        int isFreq = 0;
        int max = 0;
        int isLog = 0;
    };
    // Commands 34410-34417 (frequency scale) and 34510-34517 (time scale);
    // false for any other id.
    static bool TbcScaleForId(int id, TbcScale& out);
    // 34610-34614: 5, 10, 20, 50, 100; else 0.
    static int TbcIgnoreForId(int id);
    // 34208-34211: 40, 80, 160, 320; else 0.
    static int SlopeTransitionsForId(int id);
    // 34826-34829: 625, 250, 125, 63; any other id 0.
    static int AltCompMagnificationForId(int id);
    // 34801-34804: 25000, 12500, 6250, 2500; any other id 0.
    static int AltTrueMagnificationForId(int id);

    // What a character typed into a call view does.
    enum class CharAction {
        None,  // not a key of the view: default processing
        ActivateNextView,
        SpaceKey,  // StopLive while recording, else ToggleCompressed
        PreviousMarkedFile,
        NextMarkedFile,
        NumberKey,  // number below
        OpenHere,
        RecordKey,
        ShowHeaderBar,
        CycleAlternateView,
        DecreaseSmoothing,
        IncreaseSmoothing,
        PreviousFile,
        NextFile,
        ToggleMeasures,
        SaveKey,
        EditHeader,
        ToggleAlternateView,
        OffDots,
        PreviousLabelledFile,
        NextLabelledFile,
    };
    struct CharEntry {
        CharAction action = CharAction::None;
        int number = 0;                // for NumberKey: 1..15 or -10..-15
        bool endPendingFirst = false;  // the entry ends the pending action first
    };
    static CharEntry CharActionFor(int character);

    // A placement chosen in twelfths (0..12) of an area width x height, in
    // pixels of that area; each rounding adds 0.5 and truncates.
    static VRRect PlacementRect(int left12, int top12, int right12, int bottom12, int width, int height);

    // The frame rectangle a stored RectFrame gives: widened to at least
    // 200 x 200 pixels.
    static VRRect FrameRectFromState(const VRRect& stored);

    // True when a frame rectangle was ever stored (a fresh state has none).
    static bool HasStoredFrame(const VRRect& stored) { return stored.Width() > 0 && stored.Height() > 0; }

    // The first rectangle of a call window without a stored one, in an area
    // of width x height pixels, for the index-th window in the area (from
    // 0): three quarters of the area each way, at least 480 x 320 where the
    // area has room, each window a step (24 pixels) right of and below the
    // one before, starting again at the corner when the next would not fit.
    static VRRect FirstFrameRect(int width, int height, int index);
};
