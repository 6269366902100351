// The command table of the zero-crossing view: its own rows, searched before
// those of every call view (QuenfelView::BaseCommands). Rows with only a
// menu place put the base's commands into the view's menus (the main window
// shows them while a zero-crossing view is active) with the base's texts;
// their handlers and item states stay those of the base rows.
#include "display/ui/VRView.h"

#include "display/ui/CallViewServices.h"
#include "display/ui/ViewToolDialogs.h"


namespace {

using Row = CommandRow<QuenfelView>;
constexpr unsigned S = CommandItem::kSeparatorBefore;

constexpr const char* kFile = "&File";
constexpr const char* kView = "&View";
constexpr const char* kTbcFreq = "&View|TBC &frequency scale";
constexpr const char* kTbcTime = "&View|TBC t&ime scale";
constexpr const char* kTbcGap = "&View|TBC minimum &gap";
constexpr const char* kTbcBar = "&View|TBC pi&xels per bar";
constexpr const char* kAltTime = "&View|Alternate view time &scale";
constexpr const char* kFullSpectrum = "&View|F&ull spectrum";
constexpr const char* kModes = "&View|&Alternate view";
constexpr const char* kDivratio = "&View|&Division ratio";
constexpr const char* kSmoothing = "&View|S&moothing";
constexpr const char* kCycles = "&View|C&ycles axis";
constexpr const char* kSlope = "&View|Slope &transitions";
// Menu mnemonics stay clear of the view's Alt accelerators (Alt+M, Alt+R,
// Alt+U, Alt+0..9): a menu-bar mnemonic on the same key makes both dead.
constexpr const char* kFreq = "Fre&quency";
constexpr const char* kFreqPresetsMenu = "Fre&quency|&Presets";
constexpr const char* kTime = "&Time";
constexpr const char* kFilter = "F&ilter";
constexpr const char* kBuiltin = "F&ilter|&Builtin";
constexpr const char* kGo = "&Go";
constexpr const char* kMarks = "Mar&ks";

void Disabled(QuenfelView&, ViewCmdUI& ui) { ui.Enable(false); }

template <auto F>
constexpr Row::Handler Do = &CallMember<F, QuenfelView>;

VRView& Zc(QuenfelView& v) { return static_cast<VRView&>(v); }

void PasteEnabled(QuenfelView&, ViewCmdUI& ui) { ui.Enable(VRView::ClipboardHoldsCalls()); }
void CheckDoubleWide(QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(Zc(v).FullSpectrumOptions() & VRView::kFsDouble); }
void CheckAllScreen(QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(Zc(v).FullSpectrumOptions() & VRView::kFsAllScreen); }
void CheckOsc(QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(Zc(v).FullSpectrumOptions() & VRView::kFsOscillogram); }
void CheckFft(QuenfelView& v, ViewCmdUI& ui) { ui.SetCheck(!(Zc(v).FullSpectrumOptions() & VRView::kFsOscillogram)); }

// Entries whose dialog the program has not installed stay disabled.
void HasRangeDialog(QuenfelView&, ViewCmdUI& ui) { ui.Enable(bool(CallViewServices::Instance().chooseFrequencyRange)); }
void HasPlacementDialog(QuenfelView&, ViewCmdUI& ui) { ui.Enable(bool(CallViewServices::Instance().choosePlacement)); }

// File commands whose window another part of the program registers.
template <int Id>
void HasToolDialog(QuenfelView&, ViewCmdUI& ui)
{
    ui.Enable(ViewToolDialogs::Has(Id));
}

}  // namespace

const CommandTable<QuenfelView>& VRView::ZcCommands()
{
    using V = VRView;
    static const Row rows[] = {
        // File commands: marks, files of the list, copies, the dialogs of
        // other parts of the program.
        {{.first = 57603, .keys = "Ctrl+S", .menu = kFile}},
        {{.first = 57637, .keys = "Ctrl+V"}},
        {{.first = 33324, .menu = kFile}},
        {{.first = 33160, .menu = kFile, .flags = S | CommandItem::kPrepareFirst},
         &CallMember<&V::DisperseFiles, QuenfelView>, HasToolDialog<33160>},
        {{.first = 33162, .menu = kFile}},
        {{.first = 33519, .menu = kFile}},
        {{.first = 33161, .menu = kFile}},
        {{.first = 33179, .menu = kFile}},
        // The header dialog the global change needs does not exist yet.
        {{.first = 33180, .menu = kFile, .flags = S}, nullptr,
         [](QuenfelView&, ViewCmdUI& ui) { ui.Enable(static_cast<bool>(CallViewServices::Instance().editHeader)); }},
        {{.first = 32775, .menu = kFile}, &CallMember<&V::OpenHeaderTool, QuenfelView>, HasToolDialog<32775>},
        {{.first = 33426, .menu = kFile}, &CallMember<&V::MakeGpsFile, QuenfelView>, HasToolDialog<33426>},
        {{.first = 33264, .flags = CommandItem::kPrepareFirst}, &CallMember<&V::OpenFileDialog, QuenfelView>,
         [](QuenfelView&, ViewCmdUI& ui) { ui.Enable(bool(CallViewServices::Instance().runAppCommand)); }},
        {{.first = 35854, .menu = kMarks}},
        {{.first = 35855, .menu = kMarks}},
        {{.first = 35856, .menu = kMarks}},
        {{.first = 35857, .menu = kMarks}},
        {{.first = 35858, .menu = kMarks}},
        {{.first = 33159, .menu = kMarks, .flags = S}},
        {{.first = 33518, .menu = kMarks, .flags = CommandItem::kPrepareFirst},
         &CallMember<&V::MarkIfDesiredLabel, QuenfelView>,
         [](QuenfelView& v, ViewCmdUI& ui) { ui.Enable(v.Selector() && CallViewServices::Instance().askDesiredLabel); }},
        {{.first = 33452, .menu = kMarks}},

        // The button stays disabled: the smooth-section measuring switches the
        // all-bats filter on, no command does.
        {{.first = 33516, .text = "Apply AllBats built-in filter", .toolText = "AllBats"}, nullptr, Disabled},
        {{.first = 57607, .last = 57608, .menu = kFile}},
        {{.first = 33402, .menu = kFile}},
        {{.first = 32875, .text = "&Options...", .menu = kView, .flags = S}, &CallMember<&V::OnOptions, QuenfelView>,
         [](QuenfelView&, ViewCmdUI& ui) { ui.Enable(bool(CallViewServices::Instance().editOptions)); }},
        // Window > New Window (the main window's item and the application's
        // handler): not while this view records, monitors or looks for the
        // module, nor without a file to show.
        {{.first = 57648}, nullptr,
         [](QuenfelView& v, ViewCmdUI& ui) {
             ui.Enable(!Zc(v).recordingActive_ && !Zc(v).searchingPorts_ && !v.ShownFilePath().empty());
         }},

        // View: alternate views, display modes and settings, window.
        {{.first = 33185, .menu = kView}},
        {{.first = 33181, .menu = kModes}},
        {{.first = 33182, .menu = kModes}},
        {{.first = 33183, .menu = kModes}},
        {{.first = 33184, .menu = kModes}},
        {{.first = 33493, .menu = kModes}},
        {{.first = 33251, .menu = kDivratio}},
        {{.first = 33252, .menu = kDivratio}},
        {{.first = 33253, .menu = kDivratio}},
        {{.first = 33254, .menu = kDivratio}},
        {{.first = 34900, .menu = kSmoothing}},
        {{.first = 34901, .menu = kSmoothing}},
        {{.first = 34902, .menu = kSmoothing}},
        {{.first = 33194, .menu = kCycles}},
        {{.first = 33193, .menu = kCycles}},
        {{.first = 33421, .menu = kSlope}},
        {{.first = 34208, .text = "40", .menu = kSlope}},
        {{.first = 34209, .text = "80", .menu = kSlope}},
        {{.first = 34210, .text = "160", .menu = kSlope}},
        {{.first = 34211, .text = "320", .menu = kSlope}},
        {{.first = 34410, .text = "10 Hz", .menu = kTbcFreq}},
        {{.first = 34411, .text = "20 Hz", .menu = kTbcFreq}},
        {{.first = 34412, .text = "50 Hz", .menu = kTbcFreq}},
        {{.first = 34413, .text = "100 Hz", .menu = kTbcFreq}},
        {{.first = 34414, .text = "200 Hz", .menu = kTbcFreq}},
        {{.first = 34415, .text = "500 Hz", .menu = kTbcFreq}},
        {{.first = 34416, .text = "1000 Hz", .menu = kTbcFreq}},
        {{.first = 34417, .text = "Log", .menu = kTbcFreq}},
        {{.first = 34510, .text = "0.1 s", .menu = kTbcTime}},
        {{.first = 34511, .text = "0.2 s", .menu = kTbcTime}},
        {{.first = 34512, .text = "0.5 s", .menu = kTbcTime}},
        {{.first = 34513, .text = "1 s", .menu = kTbcTime}},
        {{.first = 34514, .text = "2 s", .menu = kTbcTime}},
        {{.first = 34515, .text = "5 s", .menu = kTbcTime}},
        {{.first = 34516, .text = "10 s", .menu = kTbcTime}},
        {{.first = 34517, .text = "Log", .menu = kTbcTime}},
        {{.first = 34610, .text = "5", .menu = kTbcGap}},
        {{.first = 34611, .text = "10", .menu = kTbcGap}},
        {{.first = 34612, .text = "20", .menu = kTbcGap}},
        {{.first = 34613, .text = "50", .menu = kTbcGap}},
        {{.first = 34614, .text = "100", .menu = kTbcGap}},
        {{.first = 34701, .text = "1", .menu = kTbcBar}},
        {{.first = 34702, .text = "2", .menu = kTbcBar}},
        {{.first = 34703, .text = "3", .menu = kTbcBar}},
        {{.first = 34704, .text = "4", .menu = kTbcBar}},
        {{.first = 34705, .text = "5", .menu = kTbcBar}},
        {{.first = 34706, .text = "6", .menu = kTbcBar}},
        {{.first = 34707, .text = "7", .menu = kTbcBar}},
        {{.first = 34708, .text = "8", .menu = kTbcBar}},
        {{.first = 34709, .text = "9", .menu = kTbcBar}},
        {{.first = 34710, .text = "10", .menu = kTbcBar}},
        {{.first = 34711, .text = "11", .menu = kTbcBar}},
        {{.first = 34712, .text = "12", .menu = kTbcBar}},
        {{.first = 34713, .text = "13", .menu = kTbcBar}},
        {{.first = 34714, .text = "14", .menu = kTbcBar}},
        {{.first = 34715, .text = "15", .menu = kTbcBar}},
        {{.first = 34716, .text = "16", .menu = kTbcBar}},
        {{.first = 34801, .text = "True time F1", .menu = kAltTime}},
        {{.first = 34802, .text = "True time F2", .menu = kAltTime}},
        {{.first = 34803, .text = "True time F3", .menu = kAltTime}},
        {{.first = 34804, .text = "True time F4", .menu = kAltTime}},
        {{.first = 34826, .text = "Compressed F6", .menu = kAltTime, .flags = S}},
        {{.first = 34827, .text = "Compressed F7", .menu = kAltTime}},
        {{.first = 34828, .text = "Compressed F8", .menu = kAltTime}},
        {{.first = 34829, .text = "Compressed F9", .menu = kAltTime}},
        // The full-spectrum panel (also on the plot's context menus).
        {{.first = 33521, .text = "Show FS", .menu = kFullSpectrum}, Do<&VRView::ShowFullSpectrum>},
        {{.first = 33529, .text = "Close", .menu = kFullSpectrum}, Do<&VRView::CloseFullSpectrum>},
        {{.first = 33530, .text = "Osc", .menu = kFullSpectrum, .flags = S}, Do<&VRView::ShowOscillogram>, CheckOsc},
        {{.first = 33531, .text = "FFT", .menu = kFullSpectrum}, Do<&VRView::ShowSpectrum>, CheckFft},
        {{.first = 33533, .text = "DoubleWide", .menu = kFullSpectrum, .flags = S},
         Do<&VRView::ToggleFullSpectrumDoubleWidth>, CheckDoubleWide},
        {{.first = 33532, .text = "All Screen", .menu = kFullSpectrum}, Do<&VRView::ToggleFullSpectrumAllScreen>,
         CheckAllScreen},
        // Calls pasted from the clipboard (the plot's context menu).
        {{.first = 33517, .text = "&Paste"}, Do<&VRView::OnPasteCalls>, PasteEnabled},
        {{.first = 33403, .menu = kView, .flags = S}},
        {{.first = 33401, .text = "Show &off dots\tx", .menu = kView}},
        {{.first = 33458, .menu = kView, .flags = S}},
        {{.first = 33464, .text = "&Fill", .menu = kView}},
        {{.first = 33473, .menu = kView}, nullptr, HasPlacementDialog},
        {{.first = 37100, .menu = "&View|Si&ze"}},
        {{.first = 33468, .text = "&Load Style", .menu = kView, .flags = S}},
        {{.first = 33469, .text = "Sa&ve Style", .menu = kView}},
        {{.first = 57643, .menu = kView, .flags = S}},

        // Frequency: presets, a range of one's own, scale switches.
        {{.first = 33176, .text = "&Custom range...", .menu = kFreq}, nullptr, HasRangeDialog},
        {{.first = 35824, .menu = kFreq, .flags = S}},
        {{.first = 35821, .menu = kFreq}},
        {{.first = 37009, .text = "4 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37010, .text = "15 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37011, .text = "4 - 80 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37012, .text = "15 - 100 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37013, .text = "15 - 220 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37014, .text = "30 - 80 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37015, .text = "30 - 100 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37016, .text = "30 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37017, .text = "30 - 220 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37018, .text = "80 - 320 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37019, .text = "40 - 80 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37020, .text = "40 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37021, .text = "40 - 220 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37022, .text = "40 - 100 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37023, .text = "80 - 160 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37024, .text = "5 - 25 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37025, .text = "15 - 30 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37026, .text = "15 - 40 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37027, .text = "15 - 80 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37028, .text = "20 - 60 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37029, .text = "0 - 30 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37030, .text = "0 - 60 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37031, .text = "0 - 100 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37032, .text = "0 - 120 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37033, .text = "0 - 220 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37034, .text = "40 - 120 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37035, .text = "60 - 160 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37036, .text = "80 - 220 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37037, .text = "100 - 300 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37043, .text = "4 - 320 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37045, .text = "4 - 100 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37046, .text = "15 - 80 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37047, .text = "4 - 25 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37049, .text = "0 - 320 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37050, .text = "0 - 160 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37051, .text = "0 - 80 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37053, .text = "0 - 40 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37054, .text = "0.01 - 25 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37055, .text = "0.1 - 10 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37056, .text = "0 - 10 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37058, .text = "0 - 5 kHz linear", .menu = kFreqPresetsMenu}},
        {{.first = 37059, .text = "4 - 220 kHz log", .menu = kFreqPresetsMenu}},
        {{.first = 37060, .text = "0 - 20 kHz linear", .menu = kFreqPresetsMenu}},

        // Time per tick and dots per pixel.
        {{.first = 36010, .menu = kTime}},
        {{.first = 36020, .menu = kTime}},
        {{.first = 36917, .menu = kTime, .flags = S}},
        {{.first = 36916, .menu = kTime}},
        {{.first = 36859, .menu = kTime}},
        {{.first = 36858, .menu = kTime}},
        {{.first = 36857, .menu = kTime}},
        {{.first = 36856, .menu = kTime}},
        {{.first = 36855, .menu = kTime}},
        {{.first = 36854, .menu = kTime}},
        {{.first = 36853, .menu = kTime}},
        {{.first = 36852, .menu = kTime}},
        {{.first = 36851, .menu = kTime}},
        {{.first = 36850, .menu = kTime}},
        {{.first = 36915, .menu = kTime}},
        {{.first = 36914, .menu = kTime}},
        {{.first = 36913, .menu = kTime}},
        {{.first = 36912, .menu = kTime}},
        {{.first = 36911, .menu = kTime}},
        {{.first = 36910, .menu = kTime}},
        {{.first = 36721, .menu = kTime, .flags = S}},
        {{.first = 36722, .menu = kTime}},
        {{.first = 36723, .menu = kTime}},
        {{.first = 36724, .menu = kTime}},
        {{.first = 35822, .menu = kTime, .flags = S}},
        {{.first = 35823, .menu = kTime}},

        // Filter: the built-in filters (Alt+1 .. Alt+0), then filter files.
        {{.first = 37501, .menu = kBuiltin}},
        {{.first = 37502, .menu = kBuiltin}},
        {{.first = 37503, .menu = kBuiltin}},
        {{.first = 37504, .menu = kBuiltin}},
        {{.first = 37505, .menu = kBuiltin}},
        {{.first = 37506, .menu = kBuiltin}},
        {{.first = 37507, .menu = kBuiltin}},
        {{.first = 37508, .menu = kBuiltin}},
        {{.first = 37509, .menu = kBuiltin}},
        {{.first = 37510, .menu = kBuiltin}},
        {{.first = 37520, .menu = kFilter}},
        {{.first = 37521, .menu = kFilter, .flags = S}},
        {{.first = 37522, .menu = kFilter}},
        {{.first = 37526, .menu = kFilter}},
        {{.first = 37524, .menu = kFilter}},
        {{.first = 37525, .menu = kFilter}},
        {{.first = 37529, .menu = kFilter}},
        {{.first = 37540, .menu = kFilter, .flags = S}},
        {{.first = 37523, .menu = kFilter}},
        {{.first = 37541, .menu = kFilter}},
        {{.first = 37542, .menu = kFilter}},

        // The file list, and stepping through the files of the folder.
        {{.first = 35859, .menu = kGo}},
        {{.first = 35850, .menu = kGo, .flags = S}},
        {{.first = 35851, .menu = kGo}},
        {{.first = 35852, .menu = kGo}},
        {{.first = 35853, .menu = kGo}},
    };
    static const CommandTable<QuenfelView> table(rows, &QuenfelView::BaseCommands());
    return table;
}

const CommandTable<QuenfelView>& VRView::Commands() const
{
    return ZcCommands();
}
