// The command table of every call view: the commands, accelerators and item
// states of the base view. Rows are searched in order and the first row
// holding an id wins (CommandTable.h): single ids that have a text, a key or
// a rule of their own stand before the range row that would take them
// otherwise, with the same handler. "E" rows end the pending action before
// their handler runs.
#include "display/ui/QuenfelView.h"

#include "core/VRconfiguration.h"
#include "display/QuenfelViewTables.h"
#include "display/ui/FileSelectorLink.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

namespace {

using V = QuenfelView;
using Row = CommandRow<V>;
constexpr unsigned E = CommandItem::kPrepareFirst;

template <auto F>
constexpr Row::Handler Do = &CallMember<F, V>;
template <auto F>
constexpr Row::Rule Is = &CallRule<F, V>;

constexpr Row::Handler kMagnification = Do<&V::OnMagnificationCommand>;
constexpr Row::Handler kDivratio = Do<&V::OnDivratioCommand>;
constexpr Row::Handler kSmoothing = Do<&V::OnSmoothingCommand>;
// Ids of a range that no row of their own takes: the pending action ends
// (E), nothing else happens.
constexpr Row::Handler kNothing = [](V&, int) {};
constexpr Row::Handler kRefresh = [](V& v, int) { v.Refresh(); };
constexpr Row::Handler kBuiltinFilter = [](V& v, int id) { v.SetBuiltinFilter(id == 37510 ? 0 : id - 37500); };

int Inverse(int flag)
{
    return (flag & 1) ^ 1;
}

// An alternate view's command: shows its mode beside the frequency display
// (the vertical bit stays), or takes it away when it is shown.
template <int Bit, void (V::*Show)()>
void ToggleMode(V& v, int)
{
    v.PushUndoState();
    const int shown = v.DisplayMode();
    const bool added = !(shown & Bit);
    const int mode = (shown & V::kModeVertical) | (added ? Bit : 0);
    v.SetDisplayMode(mode);
    theConfiguration.ViewType = mode;
    if (added)
        theConfiguration.ViewTypeAlt = mode;
    v.SetDrawingComplete(false);
    (v.*Show)();
}

}  // namespace

const CommandTable<QuenfelView>& QuenfelView::BaseCommands()
{
    // Rules and handlers that need the view's own members are written here,
    // inside the class's scope.
    static constexpr Row::Rule kCheckDivratio = [](V& v, ViewCmdUI& ui) {
        ui.SetCheck(v.state_.ChangeDivrat == ui.id - 33251);
    };
    static constexpr Row::Rule kCheckSmoothing = [](V& v, ViewCmdUI& ui) {
        ui.SetCheck(v.state_.CYCAverageOver == ui.id - 34900);
    };
    static constexpr Row::Handler kTbcScale = [](V& v, int id) {
        v.PushUndoState();
        QuenfelViewTables::TbcScale scale;
        if (QuenfelViewTables::TbcScaleForId(id, scale)) {
            v.state_.TBCIsFreq = scale.isFreq;
            v.state_.TBCMax = scale.max;
            v.state_.TBCIsLog = scale.isLog;
        }
        v.drawingComplete_ = 0;
        if (id <= 34417)
            v.OnTbcFrequencyScaleSet();
        else
            v.OnTbcTimeScaleSet();
    };
    static constexpr Row::Rule kCheckTbcScale = [](V& v, ViewCmdUI& ui) {
        const VRviewstate& s = v.state_;
        const bool freqRow = ui.id <= 34417;
        const bool logRow = ui.id == 34417 || ui.id == 34517;
        QuenfelViewTables::TbcScale scale;
        if (freqRow != (s.TBCIsFreq != 0))
            ui.SetCheck(false);
        else if (logRow)
            ui.SetCheck(s.TBCIsLog != 0);
        else
            ui.SetCheck(QuenfelViewTables::TbcScaleForId(ui.id, scale) && s.TBCMax == scale.max && s.TBCIsLog == 0);
    };
    static constexpr Row::Rule kModeItem = [](V& v, ViewCmdUI& ui) {
        struct Item {
            int id;
            int bit;
            const char* on;
            const char* off;
        };
        static constexpr Item kItems[] = {
            {33182, kModeSlope, "Slo&pe\tv", "Slo&pe"},
            {33183, kModeTbc, "T&BC\tv", "T&BC"},
            {33184, kModeCycles, "&Cycles\tv", "&Cycles"},
            {33493, kModeCompTrue, "Comp + Tr&ue\tv", "Comp + Tr&ue"},
        };
        for (const Item& item : kItems)
            if (item.id == ui.id) {
                const bool set = v.displayMode_ & item.bit;
                ui.SetText(set ? item.on : item.off);
                ui.SetCheck(set);
            }
    };
    static constexpr Row::Rule kPaneText = [](V& v, ViewCmdUI& ui) {
        std::string text;
        switch (ui.id) {
        case 120: v.GetDivPaneText(text); break;
        case 121: v.GetFileTimePaneText(text); break;
        case 122: v.GetPointsPaneText(text); break;
        default: v.GetDrawTimeText(text); break;
        }
        ui.SetText(text);
    };

    static const Row rows[] = {
        {{.first = 37100, .text = "Choose"}, Do<&V::OnChooseSize>},
        {{.first = 35501, .last = 35510, .keys = "F1; F2; F3; F4; F5; F6; F7; F8; F9; F10"}, Do<&V::OnFunctionKeyCommand>},

        // Time per tick and dots per pixel: the tool-bar buttons, then the range.
        {{.first = 36724, .text = "&4 Dots per pixel", .toolText = "4/px"}, kMagnification},
        {{.first = 36723, .text = "&3 Dots per pixel", .toolText = "3/px"}, kMagnification},
        {{.first = 36722, .text = "&2 Dots per pixel", .toolText = "2/px"}, kMagnification},
        {{.first = 36721, .text = "&1 Dot per pixel", .toolText = "1/px"}, kMagnification},
        {{.first = 36850, .text = "1 s per tick", .toolText = "1s"}, kMagnification},
        {{.first = 36851, .text = "500 ms per tick", .toolText = "500ms"}, kMagnification},
        {{.first = 36852, .text = "250 ms per tick", .toolText = "250ms"}, kMagnification},
        {{.first = 36853, .text = "100 ms per tick", .toolText = "100ms"}, kMagnification},
        {{.first = 36854, .text = "50 ms per tick", .toolText = "50ms"}, kMagnification},
        {{.first = 36855, .text = "25 ms per tick", .toolText = "25ms"}, kMagnification},
        {{.first = 36856, .text = "10 ms per tick", .toolText = "10ms"}, kMagnification},
        {{.first = 36857, .text = "5 ms per tick", .toolText = "5ms"}, kMagnification},
        {{.first = 36858, .text = "2.5 ms per tick", .toolText = "2.5ms"}, kMagnification},
        {{.first = 36859, .text = "1 ms per tick", .toolText = "1ms"}, kMagnification},
        {{.first = 36910, .text = "5 min per tick", .toolText = "5min"}, kMagnification},
        {{.first = 36911, .text = "2 min per tick", .toolText = "2min"}, kMagnification},
        {{.first = 36912, .text = "1 min per tick", .toolText = "1min"}, kMagnification},
        {{.first = 36913, .text = "15 s per tick", .toolText = "15s"}, kMagnification},
        {{.first = 36914, .text = "5 s per tick", .toolText = "5s"}, kMagnification},
        {{.first = 36915, .text = "2 s per tick", .toolText = "2s"}, kMagnification},
        {{.first = 36916, .text = "400 us per tick", .toolText = "400us"}, kMagnification},
        {{.first = 36917, .text = "200 us per tick", .toolText = "200us"}, kMagnification},
        {{.first = 36010, .text = "&Whole file", .toolText = "Whole", .tip = "Displays whole file content"}, kMagnification},
        {{.first = 36020, .text = "&Compressed", .toolText = "Comp", .tip = "Compressed time: calls side by side, gaps removed"},
         kMagnification},
        {{.first = 36000, .last = 36999}, kMagnification, Is<&V::OnUpdateRange>},
        {{.first = 37000, .last = 37069}, Do<&V::OnFreqPresetCommand>},

        // The filter menu: built-in filters (Alt+1 .. Alt+0), then the rest.
        {{.first = 37501, .text = "1", .keys = "Alt+1", .flags = E}, kBuiltinFilter},
        {{.first = 37502, .text = "2", .keys = "Alt+2", .flags = E}, kBuiltinFilter},
        {{.first = 37503, .text = "3", .keys = "Alt+3", .flags = E}, kBuiltinFilter},
        {{.first = 37504, .text = "4", .keys = "Alt+4", .flags = E}, kBuiltinFilter},
        {{.first = 37505, .text = "5", .keys = "Alt+5", .flags = E}, kBuiltinFilter},
        {{.first = 37506, .text = "6", .keys = "Alt+6", .flags = E}, kBuiltinFilter},
        {{.first = 37507, .text = "7", .keys = "Alt+7", .flags = E}, kBuiltinFilter},
        {{.first = 37508, .text = "8", .keys = "Alt+8", .flags = E}, kBuiltinFilter},
        {{.first = 37509, .text = "9", .keys = "Alt+9", .flags = E}, kBuiltinFilter},
        {{.first = 37510, .text = "0", .keys = "Alt+0", .flags = E}, kBuiltinFilter},
        {{.first = 37520, .text = "&None", .flags = E}, Do<&V::FilterOff>},
        {{.first = 37521, .text = "New &Filter", .flags = E}, Do<&V::NewFilter>, Is<&V::OnUpdateNewFilter>},
        {{.first = 37522, .text = "&Load Filter", .flags = E}, Do<&V::ChooseFilterFile>},
        {{.first = 37523, .text = "L&oad Scan", .flags = E}, Do<&V::ChooseScanFile>},
        {{.first = 37524, .text = "&Reload", .flags = E}, Do<&V::ReloadFilter>,
         [](V& v, ViewCmdUI& ui) { ui.Enable(!v.state_.FilterOldString.empty()); }},
        {{.first = 37525, .text = "&Save", .flags = E}, Do<&V::SaveFilter>, Is<&V::OnUpdateSaveFilter>},
        {{.first = 37526, .text = "&Edit", .flags = E}, Do<&V::EditFilter>, Is<&V::OnUpdateEditFilter>},
        {{.first = 37527, .text = "Show All", .flags = E}, Do<&V::OnShowAll>},
        {{.first = 37528, .text = "Retain dot status from file", .flags = E}, Do<&V::OnRetainStatus>},
        {{.first = 37529, .text = "Save&As", .flags = E}, Do<&V::SaveFilterAs>, Is<&V::OnUpdateSaveFilterAs>},
        {{.first = 37540, .text = "Ne&w Scan", .flags = E}, Do<&V::NewScan>, Is<&V::OnUpdateNewScan>},
        {{.first = 37541, .text = "Edit Scan", .flags = E}, Do<&V::EditScan>, Is<&V::OnUpdateEditScan>},
        {{.first = 37542, .text = "S&can", .flags = E}, Do<&V::OpenScanDialog>},
        {{.first = 37500, .last = 37999, .flags = E}, kNothing},

        // Marks and files.
        {{.first = 33135, .text = "Toggle file marked", .keys = "Alt+M", .toolText = "Mark"}, Do<&V::ToggleMarkCurrent>,
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.selector_ && v.selector_->IsCurrentMarked()); }},
        {{.first = 33138, .text = "Reverse Marks", .keys = "Alt+R"}, Do<&V::ReverseAllMarks>},
        {{.first = 33137, .text = "Unmark All", .keys = "Alt+U"}, Do<&V::ClearAllMarks>},
        {{.first = 33162, .text = "Copy if &marked"}, Do<&V::CopyMarked>},
        {{.first = 33519, .text = "Copy marked by tre&e"}, Do<&V::CopyMarkedByTree>},
        {{.first = 33161, .text = "Mo&ve if marked"}, Do<&V::MoveMarked>},
        {{.first = 33277, .text = "&Generate Map File", .flags = E}, Do<&V::GenerateMapFile>},
        {{.first = 33324, .text = "Vireta to Wave", .flags = E}, Do<&V::ExportWave>},
        {{.first = 33159, .text = "&Mark if labelled", .flags = E}, Do<&V::MarkIfLabelled>},
        {{.first = 33518, .text = "Mark if desired label", .flags = E}, Do<&V::MarkIfDesiredLabel>},
        {{.first = 35854, .text = "&Mark\tAlt+m", .flags = E}, Do<&V::MarkCurrentCommand>},
        {{.first = 35855, .text = "U&nmark\tAlt+m", .flags = E}, Do<&V::UnmarkCurrentCommand>},
        {{.first = 35856, .text = "Mark &All\tAlt+u,Alt+r", .flags = E}, Do<&V::MarkAllCommand>},
        {{.first = 35857, .text = "&Unmark All\tAlt+u", .flags = E}, Do<&V::UnmarkAllCommand>},
        {{.first = 35858, .text = "&Reverse All\tAlt+r", .flags = E}, Do<&V::ReverseAllCommand>},
        {{.first = 33264, .flags = E}, Do<&V::OpenFileDialog>},
        {{.first = 35859, .text = "Open &here\tShift+l", .flags = E}, Do<&V::OpenHere>},
        {{.first = 57603, .text = "&Save", .flags = E}, Do<&V::SaveFile>},
        {{.first = 33160, .text = "&Disperse", .tip = "Disperse files to folders by species field", .flags = E}, Do<&V::DisperseFiles>},
        {{.first = 57607, .last = 57608, .text = "&Print", .flags = E}, Do<&V::PrintView>},
        {{.first = 33402, .text = "Print Pre&view", .flags = E}, Do<&V::PrintPreview>},
        {{.first = 35851, .text = "Go to previous file in folder", .toolText = "File <", .icon = "SP_ArrowBack", .flags = E},
         Do<&V::PreviousFile>},
        {{.first = 35850, .text = "Go to next file in folder", .toolText = "File >", .icon = "SP_ArrowForward", .flags = E},
         Do<&V::NextFile>},
        {{.first = 35853, .text = "Go to previous folder", .toolText = "Folder <", .icon = "SP_MediaSkipBackward", .flags = E},
         Do<&V::PreviousFolder>},
        {{.first = 35852, .text = "Go to next folder", .toolText = "Folder >", .icon = "SP_MediaSkipForward", .flags = E},
         Do<&V::NextFolder>},
        {{.first = 33180, .text = "&Global header change", .flags = E}, Do<&V::GlobalHeaderChange>},
        {{.first = 33179, .text = "&Delete if marked", .flags = E}, Do<&V::DeleteMarked>},
        {{.first = 57643, .text = "&Undo", .flags = E}, Do<&V::Undo>},
        {{.first = 32861, .flags = E}, Do<&V::Undo>},
        {{.first = 33265, .text = "&Header\tt", .flags = E}, Do<&V::EditHeader>},
        {{.first = 57637, .text = "&Paste", .flags = E}, Do<&V::PasteCommand>,
         [](V&, ViewCmdUI& ui) {
             const QMimeData* data = QApplication::clipboard()->mimeData();
             ui.Enable(data && data->hasText());
         }},
        {{.first = 33266, .flags = E}, Do<&V::EditSpeciesList>},
        {{.first = 33403, .text = "&Measures\tm"}, Do<&V::ToggleMeasures>,
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.Measures != 0); }},
        {{.first = 33426, .text = "Make &GPS File"}, Do<&V::MakeGpsFile>},

        // Drag modes (their texts are the main window's, whose tool bar has them).
        {{.first = 33246}, Do<&V::SetDragMagnify>},
        {{.first = 33248}, Do<&V::SetDragSelect>},
        {{.first = 33288}, Do<&V::SetDragClearDots>},
        {{.first = 33408}, Do<&V::SetDragRestoreDots>},
        {{.first = 33413}, Do<&V::SetDragClearOutside>},

        // Alternate views and their settings.
        {{.first = 33185, .text = "ALTERNATE &VIEW ON\tv"}, Do<&V::ToggleAlternateView>,
         [](V& v, ViewCmdUI& ui) {
             ui.SetText(v.displayMode_ == 0 ? "SWITCH ON ALT &VIEW\tv" : "SWITCH OFF ALT &VIEW\tv");
         }},
        {{.first = 35500, .keys = "Esc"}, Do<&V::OnEscapeCommand>},
        {{.first = 33291, .text = "Copy"}, Do<&V::CopyCalls>},
        {{.first = 33289, .text = "Delete"}, Do<&V::DeleteCalls>},
        {{.first = 33251, .text = "&Original"}, kDivratio, kCheckDivratio},
        {{.first = 33252, .text = "&a) 4,8->16; 5,10->20"}, kDivratio, kCheckDivratio},
        {{.first = 33253, .text = "&b) 4->8; 5->10"}, kDivratio, kCheckDivratio},
        {{.first = 33254, .text = "&c) 4,8->16; 5->10"}, kDivratio, kCheckDivratio},
        {{.first = 33194, .text = "Cycles", .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             v.state_.CYCIsCycles = 1;
             v.OnCyclesSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.CYCIsCycles != 0); }},
        {{.first = 33193, .text = "Time", .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             v.state_.CYCIsCycles = 0;
             v.OnTimeSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.CYCIsCycles == 0); }},
        {{.first = 34900, .text = "None"}, kSmoothing, kCheckSmoothing},
        {{.first = 34901, .text = "Over 3"}, kSmoothing, kCheckSmoothing},
        {{.first = 34902, .text = "Over 5"}, kSmoothing, kCheckSmoothing},
        {{.first = 34826, .last = 34829, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             v.state_.MicrosecondsPerPixelAltComp = QuenfelViewTables::AltCompMagnificationForId(id);
             v.OnAltCompMagnificationSet();
         },
         [](V& v, ViewCmdUI& ui) {
             const VRviewstate& s = v.state_;
             ui.Enable(!s.IsCompressed);
             ui.SetCheck(!s.IsCompressed &&
                         s.MicrosecondsPerPixelAltComp == QuenfelViewTables::AltCompMagnificationForId(ui.id));
         }},
        {{.first = 34801, .last = 34804, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             v.state_.MicrosecondsPerPixelAltTrue = QuenfelViewTables::AltTrueMagnificationForId(id);
             v.OnAltTrueMagnificationSet();
         },
         [](V& v, ViewCmdUI& ui) {
             const VRviewstate& s = v.state_;
             ui.Enable(s.IsCompressed != 0);
             ui.SetCheck(s.IsCompressed &&
                         s.MicrosecondsPerPixelAltTrue == QuenfelViewTables::AltTrueMagnificationForId(ui.id));
         }},
        {{.first = 33452, .text = "Mark if pass &filter", .flags = E}, Do<&V::MarkIfPassFilterCommand>},
        {{.first = 32775, .text = "Vyr&Head"}, Do<&V::OpenHeaderTool>},
        {{.first = 32934, .text = "S&p List", .flags = E}, Do<&V::SpeciesListCommand>},
        {{.first = 33421, .text = "Auto", .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             v.state_.SlopeAuto = Inverse(v.state_.SlopeAuto);
             v.OnSlopeAutoSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.SlopeAuto != 0); }},
        {{.first = 34208, .last = 34211, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             v.state_.SlopeTransitions = QuenfelViewTables::SlopeTransitionsForId(id);
             v.state_.SlopeAuto = 0;
             v.OnSlopeTransitionsSet();
         },
         [](V& v, ViewCmdUI& ui) {
             const VRviewstate& s = v.state_;
             ui.SetCheck(!s.SlopeAuto && s.SlopeTransitions == QuenfelViewTables::SlopeTransitionsForId(ui.id));
         }},
        {{.first = 34410, .last = 34417, .flags = E}, kTbcScale, kCheckTbcScale},
        {{.first = 34510, .last = 34517, .flags = E}, kTbcScale, kCheckTbcScale},
        {{.first = 34610, .last = 34614, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             v.state_.TBCIgnore = QuenfelViewTables::TbcIgnoreForId(id);
             v.OnTbcMinGapSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.TBCIgnore == QuenfelViewTables::TbcIgnoreForId(ui.id)); }},
        {{.first = 34701, .last = 34716, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             v.state_.TBCPixelsPerBar = id - 34700;
             v.drawingComplete_ = 0;
             v.OnTbcPixelsPerBarSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.TBCPixelsPerBar == ui.id - 34700); }},
        {{.first = 33401}, Do<&V::OnOffDotsCommand>, [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.ShowOffDots != 0); }},
        {{.first = 33182, .text = "Slo&pe", .flags = E}, ToggleMode<kModeSlope, &V::ShowSlopeView>, kModeItem},
        {{.first = 33181, .text = "Freq &Only", .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             const int mode = v.displayMode_ & kModeVertical;
             v.displayMode_ = mode;
             theConfiguration.ViewType = mode;
             v.drawingComplete_ = 0;
             v.ShowFreqOnly();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck((v.displayMode_ & ~kModeVertical) == 0); }},
        {{.first = 33183, .text = "T&BC", .flags = E}, ToggleMode<kModeTbc, &V::ShowTbcView>, kModeItem},
        {{.first = 33184, .text = "&Cycles", .flags = E}, ToggleMode<kModeCycles, &V::ShowCyclesView>, kModeItem},
        {{.first = 33493, .text = "Comp + True", .flags = E}, ToggleMode<kModeCompTrue, &V::ShowCompTrueView>,
         kModeItem},
        // The second magnified panel is the alternate mode only, never the
        // display type.
        {{.first = 33454, .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             const int mode = (v.displayMode_ & kMode8) ? (v.displayMode_ & kModeVertical)
                                                         : ((v.displayMode_ & kModeVertical) | kMode8);
             v.displayMode_ = mode;
             theConfiguration.ViewTypeAlt = mode;
             v.drawingComplete_ = 0;
             v.ShowMode8View();
         }},
        // Bound to nothing: the vertical alternate view stays off.
        {{.first = 33495}, [](V&, int) {},
         [](V&, ViewCmdUI& ui) {
             ui.Enable(false);
             ui.SetCheck(false);
         }},
        {{.first = 32927, .text = "&Last recording"}, Do<&V::OnLastRecordingCommand>,
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.IsRecordBuddy != 0); }},

        // Commands of the multi-channel view.
        {{.first = 33275, .text = "Calc Positions", .flags = E}, Do<&V::CalcPositions>},
        {{.first = 33368, .text = "Output 40T10K times", .flags = E}, Do<&V::OutputTimes40T10K>},
        {{.first = 33274, .text = "Output Delays", .flags = E}, Do<&V::OutputDelays>},
        {{.first = 33305, .text = "&Fix Times", .flags = E}, Do<&V::FixTimes>},
        {{.first = 33407, .text = "&Make empty file", .flags = E}, Do<&V::MakeEmptyFile>},
        {{.first = 33412, .text = "&Purge", .flags = E}, Do<&V::PurgeOffDots>},
        {{.first = 33353, .text = "&Split ZCA", .flags = E}, Do<&V::SplitZca>},
        {{.first = 33405, .text = "ChannelBar", .flags = E}, Do<&V::ToggleChannelBar>,
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.ShowChannelBar != 0); }},
        {{.first = 33307, .text = "Transform", .toolText = "Transform", .tip = "Opens the Transform dialog", .flags = E},
         Do<&V::OpenTransformDialog>},
        {{.first = 33279, .text = "Save to new ZCA file", .flags = E}, Do<&V::SaveToNewZcaFile>},
        {{.first = 33306, .text = "Find TDAs", .flags = E}, Do<&V::FindTdas>},

        // Everything else from 35500 to 37999: keys, view switches, size; an
        // id without a row of its own refreshes the view.
        {{.first = 35601, .keys = "PgUp", .flags = E}, Do<&V::OnPageUpKey>},
        {{.first = 35602, .keys = "PgDown", .flags = E}, Do<&V::OnPageDownKey>},
        {{.first = 35603, .flags = E}, Do<&V::OnHomeKey>},
        {{.first = 35604, .flags = E}, Do<&V::OnEndKey>},
        {{.first = 35605, .flags = E}, Do<&V::OnUpKey>},
        {{.first = 35606, .flags = E}, Do<&V::OnDownKey>},
        {{.first = 35610, .keys = "Return; Enter", .flags = E}, Do<&V::OnEnterKey>},
        {{.first = 35821, .text = "Sc&ale absolute", .flags = E},
         [](V& v, int) { v.SetScaleAbsolute(Inverse(v.state_.ScaleAbsolute)); }},
        {{.first = 35822, .text = "Link views", .toolText = "Link", .tip = "Links many parameters of similar file types",
          .flags = E},
         [](V& v, int) { v.SetLinkViews(Inverse(v.state_.LinkViews)); }},
        {{.first = 35823, .text = "Restore preset scales", .toolText = "Preset", .flags = E},
         Do<&V::RestorePresetScales>},
        {{.first = 35824, .text = "Magnify frequency as well as time", .toolText = "F+T", .flags = E},
         [](V& v, int) { v.SetQMagF(Inverse(v.state_.QMagF)); }},
        {{.first = 37130, .text = "Size now", .flags = E}, kRefresh, Is<&V::OnUpdateSizeNow>},
        {{.first = 35500, .last = 37999, .flags = E}, kRefresh, Is<&V::OnUpdateRange>},

        {{.first = 33458, .text = "Title Bar"}, Do<&V::OnTitleBarCommand>,
         [](V& v, ViewCmdUI& ui) {
             const VRviewstate& s = v.state_;
             ui.Enable(!s.IsRecorder && !s.IsRecordBuddy);
             ui.SetCheck(s.HasTitle != 0);
         }},
        {{.first = 33464}, Do<&V::OnFillWindow>},
        {{.first = 33473, .text = "Choose &placement"}, Do<&V::ChoosePlacement>},
        {{.first = 33477, .keys = "Ctrl+[", .flags = E}, Do<&V::OnCtrlOpenBracket>},
        // Ctrl+] marks and steps on in a call view; with no call view
        // active the main frame takes it for the old-format fixer.
        {{.first = 33478, .keys = "Ctrl+]", .flags = E}, Do<&V::OnCtrlCloseBracket>},
        {{.first = 33176}, Do<&V::OnCustomFrequency>},

        // Status pane 105 (filter), 102 (cursor) and info panes 120-123.
        {{.first = 105}, nullptr, Is<&V::OnUpdateFilterPane>},
        {{.first = 102}, nullptr, Is<&V::OnUpdateCursorPane>},
        {{.first = 120, .last = 123}, nullptr, kPaneText},
    };
    static const CommandTable<QuenfelView> table(rows);
    return table;
}
