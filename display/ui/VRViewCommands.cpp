// The command table of the zero-crossing view: its own rows, searched before
// those of every call view (QuenfelView::BaseCommands). Rows with only a
// menu place put the base's commands into the view's menus (the main window
// shows them while a zero-crossing view is active) with the base's texts;
// their handlers and item states stay those of the base rows.
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/VRView.h"

#include "display/ui/CallViewServices.h"
#include "display/ui/ViewToolDialogs.h"

namespace {

using Row = CommandRow<QuenfelView>;
// Shorthand for the rows below that open a new group within their menu. Flags combine with |, as
// in the kDisperseFiles row, which also sets kPrepareFirst. A separator belongs to the row that
// carries it, so moving such a row moves the separator too.
constexpr unsigned S = CommandItem::kSeparatorBefore;

// Menu places: the ampersand stands before the mnemonic letter, and a vertical bar leads from a
// menu to a submenu. Rows name these constants instead of repeating the text, so a menu is renamed
// in one place.
constexpr const char* kFile = "&File";
constexpr const char* kView = "&View";
// The part before the bar repeats kView character by character in this and the following submenu
// paths. A change to kView, even of its mnemonic, has to be made in these as well, and in the
// literal "&View|Si&ze" of the kChooseSize row, for them to go on naming the same menu.
constexpr const char* kTbcFreq = "&View|TBC &frequency scale";
constexpr const char* kTbcTime = "&View|TBC t&ime scale";
constexpr const char* kTbcGap = "&View|TBC minimum &gap";
constexpr const char* kTbcBar = "&View|TBC pi&xels per bar";
// Holds two groups, the four true-time scales and then the four compressed ones, divided by the
// separator flag on the F6 row.
constexpr const char* kAltTime = "&View|Alternate view time &scale";
// Unlike the other View submenus named here, the rows placed in this one bring their own handlers,
// because the panel's commands are VRView methods.
constexpr const char* kFullSpectrum = "&View|F&ull spectrum";
constexpr const char* kModes = "&View|&Alternate view";
constexpr const char* kDivratio = "&View|&Division ratio";
constexpr const char* kSmoothing = "&View|S&moothing";
constexpr const char* kCycles = "&View|C&ycles axis";
constexpr const char* kSlope = "&View|Slope &transitions";
// Menu mnemonics stay clear of the view's Alt accelerators (Alt+M, Alt+R,
// Alt+U, Alt+0..9): a menu-bar mnemonic on the same key makes both dead.
constexpr const char* kFreq = "Fre&quency";
// Repeats kFreq in front of the bar. The presets go into this submenu, while the custom range and
// the two scale switches stay directly in the Frequency menu.
constexpr const char* kFreqPresetsMenu = "Fre&quency|&Presets";
constexpr const char* kTime = "&Time";
constexpr const char* kFilter = "F&ilter";
// The ten built-in filters are put here and the filter and scan file commands directly under
// kFilter; the text before the bar must stay equal to kFilter.
constexpr const char* kBuiltin = "F&ilter|&Builtin";
constexpr const char* kGo = "&Go";
// The mnemonic sits on K because Alt+M is one of the view's accelerators. The top-level letters
// are now F, V, Q, T, I, G and K, with no letter used twice; a new menu needs one outside this set
// and outside M, R and U.
constexpr const char* kMarks = "Mar&ks";

// State function for an item that must show as unavailable whatever the view is doing. The one row
// using it has no handler of its own either.
void Disabled(QuenfelView&, ViewCmdUI& ui) { ui.Enable(false); }

// Turns a pointer to a member function into the plain handler a row stores. The binding is made at
// compile time, so a row holds no object; the view arrives as an argument when the command runs.
// The table is typed on QuenfelView, hence the second template argument, even where F is a VRView
// method. The rows that spell out CallMember do the same thing.
template <auto F>
constexpr Row::Handler Do = &CallMember<F, QuenfelView>;

// Gets from the base type of the table back to the view that owns these commands. The static_cast
// checks nothing at run time: it holds because VRView::Commands() is what hands out this table, so
// the view passed in is a VRView. Using one of these state functions in the table of another view
// class would be undefined behaviour.
VRView& Zc(QuenfelView& v) { return static_cast<VRView&>(v); }

// Asks the same question that OnPasteCalls asks again before it pastes, so the item is available
// just when the clipboard text starts with the calls header.
void PasteEnabled(QuenfelView&, ViewCmdUI& ui) { ui.Enable(VRView::ClipboardHoldsCalls()); }
// The check marks are read from the view's option bits each time and not kept here, so they follow
// a change whichever menu or method made it.
void CheckDoubleWide(QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(Zc(v).FullSpectrumOptions() & VRView::kFsDouble); }
void CheckAllScreen(QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(Zc(v).FullSpectrumOptions() & VRView::kFsAllScreen); }
void CheckOsc(QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(Zc(v).FullSpectrumOptions() & VRView::kFsOscillogram); }
// FFT is the negation of CheckOsc and not a bit of its own: with kFsOscillogram set, Osc is
// checked and FFT is not; with it clear, the reverse. Exactly one of the two is therefore checked,
// and they behave like a pair of radio items.
void CheckFft(QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(!(Zc(v).FullSpectrumOptions() & VRView::kFsOscillogram)); }

// Entries whose dialog the program has not installed stay disabled.
void HasRangeDialog(QuenfelView&, ViewCmdUI& ui) { ui.Enable(bool(CallViewServices::Instance().chooseFrequencyRange)); }
// Looks at the hook on each call, so the item becomes available once a dialog is installed, even
// if that happens after the table was built.
void HasPlacementDialog(QuenfelView&, ViewCmdUI& ui) { ui.Enable(bool(CallViewServices::Instance().choosePlacement)); }

// File commands whose window another part of the program registers.
template <int Id>
void HasToolDialog(QuenfelView&, ViewCmdUI& ui) {
    // The id is a template parameter because a row's state function receives only the view and the
    // item; each id thus gets a plain function of its own. The id in the angle brackets must equal
    // the row's .first, or the item would follow the presence of a different dialog.
    ui.Enable(ViewToolDialogs::Has(Id));
}

}  // namespace

// Builds the table on the first call and returns the same one from then on. The static locals are
// initialised once, in the order written, and C++ makes that initialisation safe against
// simultaneous first calls. Handlers and state functions take the view as a parameter because this
// single table serves all zero-crossing views; nothing belonging to one view may be captured or
// stored in a row. The lambdas in the rows stand inside a member function and so have its access
// to VRView's members, which the free functions above do not have.
const CommandTable<QuenfelView>& VRView::ZcCommands() {
    using V = VRView;
    // A row is the item's description in the inner braces, then an optional handler, then an
    // optional state function. To give a state function without a handler, nullptr has to fill the
    // middle place, as for kPrintPreview's neighbour kAllBatsFilterButton. Designated initialisers
    // must follow the declaration order of the fields, so .first, .last, .text, .toolText, .menu
    // and .flags cannot be swapped freely. A row with .last stands for a range of ids, as from
    // kPrint to kPrintDirect. Preset texts are plain labels: the range applied is decided by the
    // command id, so text and id have to be kept in step by hand.
    static const Row rows[] = {
        // File commands: marks, files of the list, copies, the dialogs of
        // other parts of the program.
        {{.first = cmd::kSaveFile, .keys = "Ctrl+S", .menu = kFile}},
        {{.first = cmd::kPaste, .keys = "Ctrl+V"}},
        {{.first = cmd::kExportWave, .menu = kFile}},
        {{.first = cmd::kDisperseFiles, .menu = kFile, .flags = S | CommandItem::kPrepareFirst},
         &CallMember<&V::DisperseFiles, QuenfelView>,
         HasToolDialog<cmd::kDisperseFiles>},
        {{.first = cmd::kCopyMarked, .menu = kFile}},
        {{.first = cmd::kCopyMarkedByTree, .menu = kFile}},
        {{.first = cmd::kMoveMarked, .menu = kFile}},
        {{.first = cmd::kDeleteMarked, .menu = kFile}},
        // The header dialog the global change needs does not exist yet.
        {{.first = cmd::kGlobalHeaderChange, .menu = kFile, .flags = S},
         nullptr,
         [](QuenfelView&, ViewCmdUI& ui) { ui.Enable(static_cast<bool>(CallViewServices::Instance().editHeader)); }},
        {{.first = cmd::kOpenHeaderTool, .menu = kFile},
         &CallMember<&V::OpenHeaderTool, QuenfelView>,
         HasToolDialog<cmd::kOpenHeaderTool>},
        {{.first = cmd::kMakeGpsFile, .menu = kFile},
         &CallMember<&V::MakeGpsFile, QuenfelView>,
         HasToolDialog<cmd::kMakeGpsFile>},
        {{.first = cmd::kOpenFileDialog, .flags = CommandItem::kPrepareFirst},
         &CallMember<&V::OpenFileDialog, QuenfelView>,
         [](QuenfelView&, ViewCmdUI& ui) { ui.Enable(bool(CallViewServices::Instance().runAppCommand)); }},
        {{.first = cmd::kMarkCurrent, .menu = kMarks}},
        {{.first = cmd::kUnmarkCurrent, .menu = kMarks}},
        {{.first = cmd::kMarkAll, .menu = kMarks}},
        {{.first = cmd::kUnmarkAll, .menu = kMarks}},
        {{.first = cmd::kReverseAll, .menu = kMarks}},
        {{.first = cmd::kMarkIfLabelled, .menu = kMarks, .flags = S}},
        {{.first = cmd::kMarkIfDesiredLabel, .menu = kMarks, .flags = CommandItem::kPrepareFirst},
         &CallMember<&V::MarkIfDesiredLabel, QuenfelView>,
         [](QuenfelView& v, ViewCmdUI& ui) {
             // Two things are needed: a file list to mark in and the installed question for the
             // label. A view without a selector keeps the item disabled even when the dialog
             // exists. The && converts the hook to bool by itself, so the explicit bool(...) of
             // the neighbouring rows is not needed.
             ui.Enable(v.Selector() && CallViewServices::Instance().askDesiredLabel);
         }},
        {{.first = cmd::kMarkIfPassFilter, .menu = kMarks}},

        // The button stays disabled: the smooth-section measuring switches the
        // all-bats filter on, no command does.
        {{.first = cmd::kAllBatsFilterButton, .text = "Apply AllBats built-in filter", .toolText = "AllBats"},
         nullptr,
         Disabled},
        {{.first = cmd::kPrint, .last = cmd::kPrintDirect, .menu = kFile}},
        {{.first = cmd::kPrintPreview, .menu = kFile}},
        {{.first = cmd::kOptions, .text = "&Options...", .menu = kView, .flags = S},
         &CallMember<&V::OnOptions, QuenfelView>,
         [](QuenfelView&, ViewCmdUI& ui) { ui.Enable(bool(CallViewServices::Instance().editOptions)); }},
        // Window > New Window (the main window's item and the application's
        // handler): not while this view records, monitors or looks for the
        // module, nor without a file to show.
        {{.first = cmd::kNewWindow},
         nullptr,
         [](QuenfelView& v, ViewCmdUI& ui) {
             // All three conditions must hold. A view with a file shown still has the item
             // disabled while searchingPorts_ is set, and an idle view has it disabled as long as
             // its path is empty. The two flags are VRView members and need the cast; the path is
             // reachable through the base type.
             ui.Enable(!Zc(v).recordingActive_ && !Zc(v).searchingPorts_ && !v.ShownFilePath().empty());
         }},

        // View: alternate views, display modes and settings, window.
        {{.first = cmd::kToggleAlternateView, .menu = kView}},
        {{.first = cmd::kShowFreqOnly, .menu = kModes}},
        {{.first = cmd::kShowSlopeView, .menu = kModes}},
        {{.first = cmd::kShowTbcView, .menu = kModes}},
        {{.first = cmd::kShowCyclesView, .menu = kModes}},
        {{.first = cmd::kShowCompTrueView, .menu = kModes}},
        {{.first = cmd::kDivratioOriginal, .menu = kDivratio}},
        {{.first = cmd::kDivratioA, .menu = kDivratio}},
        {{.first = cmd::kDivratioB, .menu = kDivratio}},
        {{.first = cmd::kDivratioC, .menu = kDivratio}},
        {{.first = cmd::kSmoothingNone, .menu = kSmoothing}},
        {{.first = cmd::kSmoothingOver3, .menu = kSmoothing}},
        {{.first = cmd::kSmoothingOver5, .menu = kSmoothing}},
        {{.first = cmd::kCyclesAxisCycles, .menu = kCycles}},
        {{.first = cmd::kCyclesAxisTime, .menu = kCycles}},
        {{.first = cmd::kSlopeAuto, .menu = kSlope}},
        {{.first = cmd::kSlopeTransitions40, .text = "40", .menu = kSlope}},
        {{.first = cmd::kSlopeTransitions80, .text = "80", .menu = kSlope}},
        {{.first = cmd::kSlopeTransitions160, .text = "160", .menu = kSlope}},
        {{.first = cmd::kSlopeTransitions320, .text = "320", .menu = kSlope}},
        {{.first = cmd::kTbcFrequency10Hz, .text = "10 Hz", .menu = kTbcFreq}},
        {{.first = cmd::kTbcFrequency20Hz, .text = "20 Hz", .menu = kTbcFreq}},
        {{.first = cmd::kTbcFrequency50Hz, .text = "50 Hz", .menu = kTbcFreq}},
        {{.first = cmd::kTbcFrequency100Hz, .text = "100 Hz", .menu = kTbcFreq}},
        {{.first = cmd::kTbcFrequency200Hz, .text = "200 Hz", .menu = kTbcFreq}},
        {{.first = cmd::kTbcFrequency500Hz, .text = "500 Hz", .menu = kTbcFreq}},
        {{.first = cmd::kTbcFrequency1000Hz, .text = "1000 Hz", .menu = kTbcFreq}},
        {{.first = cmd::kTbcFrequencyLog, .text = "Log", .menu = kTbcFreq}},
        {{.first = cmd::kTbcTime100ms, .text = "0.1 s", .menu = kTbcTime}},
        {{.first = cmd::kTbcTime200ms, .text = "0.2 s", .menu = kTbcTime}},
        {{.first = cmd::kTbcTime500ms, .text = "0.5 s", .menu = kTbcTime}},
        {{.first = cmd::kTbcTime1s, .text = "1 s", .menu = kTbcTime}},
        {{.first = cmd::kTbcTime2s, .text = "2 s", .menu = kTbcTime}},
        {{.first = cmd::kTbcTime5s, .text = "5 s", .menu = kTbcTime}},
        {{.first = cmd::kTbcTime10s, .text = "10 s", .menu = kTbcTime}},
        {{.first = cmd::kTbcTimeLog, .text = "Log", .menu = kTbcTime}},
        {{.first = cmd::kTbcGap5, .text = "5", .menu = kTbcGap}},
        {{.first = cmd::kTbcGap10, .text = "10", .menu = kTbcGap}},
        {{.first = cmd::kTbcGap20, .text = "20", .menu = kTbcGap}},
        {{.first = cmd::kTbcGap50, .text = "50", .menu = kTbcGap}},
        {{.first = cmd::kTbcGap100, .text = "100", .menu = kTbcGap}},
        {{.first = cmd::kTbcPixelsPerBar1, .text = "1", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar2, .text = "2", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar3, .text = "3", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar4, .text = "4", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar5, .text = "5", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar6, .text = "6", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar7, .text = "7", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar8, .text = "8", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar9, .text = "9", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar10, .text = "10", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar11, .text = "11", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar12, .text = "12", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar13, .text = "13", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar14, .text = "14", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar15, .text = "15", .menu = kTbcBar}},
        {{.first = cmd::kTbcPixelsPerBar16, .text = "16", .menu = kTbcBar}},
        {{.first = cmd::kAltTrueTimeF1, .text = "True time F1", .menu = kAltTime}},
        {{.first = cmd::kAltTrueTimeF2, .text = "True time F2", .menu = kAltTime}},
        {{.first = cmd::kAltTrueTimeF3, .text = "True time F3", .menu = kAltTime}},
        {{.first = cmd::kAltTrueTimeF4, .text = "True time F4", .menu = kAltTime}},
        {{.first = cmd::kAltCompressedF6, .text = "Compressed F6", .menu = kAltTime, .flags = S}},
        {{.first = cmd::kAltCompressedF7, .text = "Compressed F7", .menu = kAltTime}},
        {{.first = cmd::kAltCompressedF8, .text = "Compressed F8", .menu = kAltTime}},
        {{.first = cmd::kAltCompressedF9, .text = "Compressed F9", .menu = kAltTime}},
        // The full-spectrum panel (also on the plot's context menus).
        {{.first = cmd::kShowFullSpectrum, .text = "Show FS", .menu = kFullSpectrum}, Do<&VRView::ShowFullSpectrum>},
        {{.first = cmd::kCloseFullSpectrum, .text = "Close", .menu = kFullSpectrum}, Do<&VRView::CloseFullSpectrum>},
        {{.first = cmd::kShowOscillogram, .text = "Osc", .menu = kFullSpectrum, .flags = S},
         Do<&VRView::ShowOscillogram>,
         CheckOsc},
        {{.first = cmd::kShowSpectrum, .text = "FFT", .menu = kFullSpectrum}, Do<&VRView::ShowSpectrum>, CheckFft},
        {{.first = cmd::kToggleFullSpectrumDoubleWidth, .text = "DoubleWide", .menu = kFullSpectrum, .flags = S},
         Do<&VRView::ToggleFullSpectrumDoubleWidth>,
         CheckDoubleWide},
        {{.first = cmd::kToggleFullSpectrumAllScreen, .text = "All Screen", .menu = kFullSpectrum},
         Do<&VRView::ToggleFullSpectrumAllScreen>,
         CheckAllScreen},
        // Calls pasted from the clipboard (the plot's context menu).
        {{.first = cmd::kPasteCalls, .text = "&Paste"}, Do<&VRView::OnPasteCalls>, PasteEnabled},
        {{.first = cmd::kToggleMeasures, .menu = kView, .flags = S}},
        {{.first = cmd::kToggleOffDots, .text = "Show &off dots\tx", .menu = kView}},
        {{.first = cmd::kToggleTitleBar, .menu = kView, .flags = S}},
        {{.first = cmd::kFillWindow, .text = "&Fill", .menu = kView}},
        {{.first = cmd::kChoosePlacement, .menu = kView}, nullptr, HasPlacementDialog},
        {{.first = cmd::kChooseSize, .menu = "&View|Si&ze"}},
        {{.first = cmd::kLoadStyle, .text = "&Load Style", .menu = kView, .flags = S}},
        {{.first = cmd::kSaveStyle, .text = "Sa&ve Style", .menu = kView}},
        {{.first = cmd::kUndo, .menu = kView, .flags = S}},

        // Frequency: presets, a range of one's own, scale switches.
        {{.first = cmd::kCustomFrequency, .text = "&Custom range...", .menu = kFreq}, nullptr, HasRangeDialog},
        {{.first = cmd::kToggleMagnifyFrequency, .menu = kFreq, .flags = S}},
        {{.first = cmd::kToggleScaleAbsolute, .menu = kFreq}},
        {{.first = cmd::kFreq4To160Log, .text = "4 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq15To160Log, .text = "15 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq4To80Log, .text = "4 - 80 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq15To100Log, .text = "15 - 100 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq15To220Log, .text = "15 - 220 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq30To80Log, .text = "30 - 80 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq30To100Log, .text = "30 - 100 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq30To160Log, .text = "30 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq30To220Log, .text = "30 - 220 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq80To320Log, .text = "80 - 320 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq40To80Log, .text = "40 - 80 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq40To160Log, .text = "40 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq40To220Log, .text = "40 - 220 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq40To100Log, .text = "40 - 100 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq80To160Log, .text = "80 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq5To25Linear, .text = "5 - 25 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq15To30Linear, .text = "15 - 30 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq15To40Linear, .text = "15 - 40 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq15To80Linear, .text = "15 - 80 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq20To60Linear, .text = "20 - 60 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To30Linear, .text = "0 - 30 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To60Linear, .text = "0 - 60 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To100Linear, .text = "0 - 100 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To120Linear, .text = "0 - 120 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To220Linear, .text = "0 - 220 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq40To120Linear, .text = "40 - 120 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq60To160Linear, .text = "60 - 160 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq80To220Linear, .text = "80 - 220 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq100To300Linear, .text = "100 - 300 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq4To320Log, .text = "4 - 320 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq4To100Log, .text = "4 - 100 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq15To80Log, .text = "15 - 80 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq4To25Log, .text = "4 - 25 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To320Linear, .text = "0 - 320 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To160Linear, .text = "0 - 160 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To80Linear, .text = "0 - 80 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To40Linear, .text = "0 - 40 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq10HzTo25kLog, .text = "0.01 - 25 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq100HzTo10kLog, .text = "0.1 - 10 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To10Linear, .text = "0 - 10 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To5Linear, .text = "0 - 5 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq4To220Log, .text = "4 - 220 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = cmd::kFreq0To20Linear, .text = "0 - 20 kHz linear", .menu = kFreqPresetsMenu}},

        // Time per tick and dots per pixel.
        {{.first = cmd::kWholeFile, .menu = kTime}},
        {{.first = cmd::kCompressedTime, .menu = kTime}},
        {{.first = cmd::kTick200us, .menu = kTime, .flags = S}},
        {{.first = cmd::kTick400us, .menu = kTime}},
        {{.first = cmd::kTick1ms, .menu = kTime}},
        {{.first = cmd::kTick2500us, .menu = kTime}},
        {{.first = cmd::kTick5ms, .menu = kTime}},
        {{.first = cmd::kTick10ms, .menu = kTime}},
        {{.first = cmd::kTick25ms, .menu = kTime}},
        {{.first = cmd::kTick50ms, .menu = kTime}},
        {{.first = cmd::kTick100ms, .menu = kTime}},
        {{.first = cmd::kTick250ms, .menu = kTime}},
        {{.first = cmd::kTick500ms, .menu = kTime}},
        {{.first = cmd::kTick1s, .menu = kTime}},
        {{.first = cmd::kTick2s, .menu = kTime}},
        {{.first = cmd::kTick5s, .menu = kTime}},
        {{.first = cmd::kTick15s, .menu = kTime}},
        {{.first = cmd::kTick1min, .menu = kTime}},
        {{.first = cmd::kTick2min, .menu = kTime}},
        {{.first = cmd::kTick5min, .menu = kTime}},
        {{.first = cmd::kDotsPerPixel1, .menu = kTime, .flags = S}},
        {{.first = cmd::kDotsPerPixel2, .menu = kTime}},
        {{.first = cmd::kDotsPerPixel3, .menu = kTime}},
        {{.first = cmd::kDotsPerPixel4, .menu = kTime}},
        {{.first = cmd::kToggleLinkViews, .menu = kTime, .flags = S}},
        {{.first = cmd::kRestorePresetScales, .menu = kTime}},

        // Filter: the built-in filters (Alt+1 .. Alt+0), then filter files.
        {{.first = cmd::kBuiltinFilter1, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter2, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter3, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter4, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter5, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter6, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter7, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter8, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter9, .menu = kBuiltin}},
        {{.first = cmd::kBuiltinFilter0, .menu = kBuiltin}},
        {{.first = cmd::kFilterOff, .menu = kFilter}},
        {{.first = cmd::kNewFilter, .menu = kFilter, .flags = S}},
        {{.first = cmd::kChooseFilterFile, .menu = kFilter}},
        {{.first = cmd::kEditFilter, .menu = kFilter}},
        {{.first = cmd::kReloadFilter, .menu = kFilter}},
        {{.first = cmd::kSaveFilter, .menu = kFilter}},
        {{.first = cmd::kSaveFilterAs, .menu = kFilter}},
        {{.first = cmd::kNewScan, .menu = kFilter, .flags = S}},
        {{.first = cmd::kChooseScanFile, .menu = kFilter}},
        {{.first = cmd::kEditScan, .menu = kFilter}},
        {{.first = cmd::kOpenScanDialog, .menu = kFilter}},

        // The file list, and stepping through the files of the folder.
        {{.first = cmd::kOpenHere, .menu = kGo}},
        {{.first = cmd::kNextFile, .menu = kGo, .flags = S}},
        {{.first = cmd::kPreviousFile, .menu = kGo}},
        {{.first = cmd::kNextFolder, .menu = kGo}},
        {{.first = cmd::kPreviousFolder, .menu = kGo}},
    };
    // Chains the base table behind the rows above. An id such as kShowFullSpectrum finds its
    // handler here, while kNextFile has only a menu place here and is carried out by the base row.
    // BaseCommands() is called during this initialisation, so the base table exists before this
    // one is complete. It is named directly on purpose of order: going through Commands() would
    // lead back into ZcCommands() while its static is still being initialised, which is undefined
    // behaviour.
    static const CommandTable<QuenfelView> table(rows, &QuenfelView::BaseCommands());
    // The reference stays valid until the statics are destroyed at program exit, so callers can
    // keep it beyond the life of a view.
    return table;
}

// The way from a view object to its table. A class derived from VRView gets these commands too
// unless it supplies its own, and the cast in Zc remains valid for it.
const CommandTable<QuenfelView>& VRView::Commands() const { return ZcCommands(); }
