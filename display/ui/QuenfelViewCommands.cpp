// The command table of every call view: the commands, accelerators and item
// states of the base view. Rows are searched in order and the first row
// holding an id wins (CommandTable.h): single ids that have a text, a key or
// a rule of their own stand before the range row that would take them
// otherwise, with the same handler. "E" rows end the pending action before
// their handler runs.
#include "display/ui/CallViewCommandIds.h"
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
// Rows without this flag, such as the time scales, drag modes and divratio items, run with the
// pending action still open. Adding or dropping the flag therefore changes what a handler finds
// when it starts, not just how the row looks.
constexpr unsigned E = CommandItem::kPrepareFirst;

// Makes a plain (view, id) function out of a member pointer given at compile time, so a row stores
// no object. It serves members that take no argument, such as OnChooseSize, and members that take
// the command id, such as OnFunctionKeyCommand. For a virtual member the call goes to the derived
// view's override, so an override needs no new row.
template <auto F>
constexpr Row::Handler Do = &CallMember<F, V>;
// The counterpart for item states. The OnUpdate members take a ViewCmdUI pointer while a rule
// written as a lambda takes a reference; going through CallRule lets both kinds stand in the same
// column.
template <auto F>
constexpr Row::Rule Is = &CallRule<F, V>;

// Shared by the dots-per-pixel rows, the tick rows, whole file, compressed time and the range
// after them. The id is the sole thing that tells these commands apart, so OnMagnificationCommand
// has to sort them out itself.
constexpr Row::Handler kMagnification = Do<&V::OnMagnificationCommand>;
// This member and the smoothing one are not virtual, unlike OnMagnificationCommand. A derived view
// that wants another handler for these ids needs a row of its own ahead of the base rows.
constexpr Row::Handler kDivratio = Do<&V::OnDivratioCommand>;
constexpr Row::Handler kSmoothing = Do<&V::OnSmoothingCommand>;
// Ids of a range that no row of their own takes: the pending action ends
// (E), nothing else happens.
constexpr Row::Handler kNothing = [](V&, int) {};
// Drops the id on purpose: whichever command of the range arrives, the effect is one call of the
// virtual Refresh.
constexpr Row::Handler kRefresh = [](V& v, int) { v.Refresh(); };
// The filter number is the distance of the id from kFirstFilterCommand: an id three above it
// selects filter 3. The ids must therefore keep their order and spacing. kBuiltinFilter0 (Alt+0)
// is tested by name and gives 0 wherever its id lies.
constexpr Row::Handler kBuiltinFilter = [](V& v, int id) {
    v.SetBuiltinFilter(id == cmd::kBuiltinFilter0 ? 0 : id - cmd::kFirstFilterCommand);
};

// Looks at the lowest bit alone and returns 0 or 1: 0 gives 1, 1 gives 0, and a stray 2 gives 1.
// Used for the int flags of the state that a command turns over, such as SlopeAuto and LinkViews.
int Inverse(int flag) { return (flag & 1) ^ 1; }

// An alternate view's command: shows its mode beside the frequency display
// (the vertical bit stays), or takes it away when it is shown.
template <int Bit, void (V::*Show)()>
void ToggleMode(V& v, int) {
    // Comes before any change, because the entry must hold the state that Undo is to bring back.
    // The other handlers in the table that write the state themselves keep the same order.
    v.PushUndoState();
    // This template stands outside the class, so it reads and writes the mode through the public
    // accessors, where the lambdas in BaseCommands use displayMode_ directly.
    const int shown = v.DisplayMode();
    const bool added = !(shown & Bit);
    // Every bit but the vertical one is dropped before the new bit goes in, so choosing a mode
    // replaces the one on show. With 0x81 (slope, vertical) the TBC command gives 0x80 | 0x02 =
    // 0x82; given again, it finds its bit set and leaves 0x80.
    const int mode = (shown & V::kModeVertical) | (added ? Bit : 0);
    v.SetDisplayMode(mode);
    // The configuration follows the view's mode in both directions, on and off.
    theConfiguration.ViewType = mode;
    // Written only when a mode is switched on. Switching off leaves the last alternate mode on
    // record here, although ViewType no longer has it.
    if (added) theConfiguration.ViewTypeAlt = mode;
    // The mode and the drawing flag are both set before the virtual Show operation runs, so an
    // override already finds the new mode in DisplayMode() and a drawing marked as not complete.
    v.SetDrawingComplete(false);
    (v.*Show)();
}

}  // namespace

// One table serves all views of the program: rows keep no view, and each handler or rule gets the
// view it works on as its first argument. Nothing that belongs to a single view may be stored in a
// row. A derived view's table names this one as its base, so the reference returned has to stay
// valid for as long as such tables exist.
const CommandTable<QuenfelView>& QuenfelView::BaseCommands() {
    // Rules and handlers that need the view's own members are written here,
    // inside the class's scope.
    static constexpr Row::Rule kCheckDivratio = [](V& v, ViewCmdUI& ui) {
        // ChangeDivrat is read as the item's distance from kDivratioOriginal, so 0 ticks Original.
        // The field and the order of the four ids belong together: moving an id would tick the
        // wrong item for a state already stored. OnDivratioCommand has to count the same way.
        ui.SetCheck(v.state_.ChangeDivrat == ui.id - cmd::kDivratioOriginal);
    };
    static constexpr Row::Rule kCheckSmoothing = [](V& v, ViewCmdUI& ui) {
        // The field is compared with the item's distance from kSmoothingNone, where 0 means None.
        // It is not compared with the 3 or 5 named in the item texts.
        ui.SetCheck(v.state_.CYCAverageOver == ui.id - cmd::kSmoothingNone);
    };
    // Serves both the frequency and the time rows of the TBC scale. The state is changed here and
    // the virtual hook at the end lets the derived view react to it.
    static constexpr Row::Handler kTbcScale = [](V& v, int id) {
        v.PushUndoState();
        QuenfelViewTables::TbcScale scale;
        // The scale has no values until the lookup succeeds, so it may be read only inside this
        // branch. For an id the lookup does not know, the three fields keep their old values, but
        // the undo entry, the redraw flag and the hook still happen.
        if (QuenfelViewTables::TbcScaleForId(id, scale)) {
            // The three fields describe one scale and are written together; kCheckTbcScale reads
            // them together to find the single row to tick.
            v.state_.TBCIsFreq = scale.isFreq;
            v.state_.TBCMax = scale.max;
            v.state_.TBCIsLog = scale.isLog;
        }
        // Cleared before the hook, so that a redraw started from there does not take the old
        // drawing for a finished one.
        v.drawingComplete_ = 0;
        // Splits the two groups by id order: the frequency rows must all lie at or below
        // kTbcFrequencyLog and the time rows above it. kCheckTbcScale relies on the same order.
        if (id <= cmd::kTbcFrequencyLog)
            v.OnTbcFrequencyScaleSet();
        else
            v.OnTbcTimeScaleSet();
    };
    // Ticks at most the row that matches the state, by three tests in turn: the axis, then
    // logarithmic, then the maximum. Take TBCIsFreq 1 and TBCIsLog 0: time rows fail the first
    // test, the frequency log row is unticked by the second, and the linear frequency row whose
    // maximum equals TBCMax is ticked.
    static constexpr Row::Rule kCheckTbcScale = [](V& v, ViewCmdUI& ui) {
        const VRviewstate& s = v.state_;
        // Uses the same boundary as the handler, so a row is counted on the axis that choosing it
        // would set.
        const bool freqRow = ui.id <= cmd::kTbcFrequencyLog;
        const bool logRow = ui.id == cmd::kTbcFrequencyLog || ui.id == cmd::kTbcTimeLog;
        QuenfelViewTables::TbcScale scale;
        // The axis goes first because a frequency row and a time row could hold the same number as
        // their maximum; TBCMax alone would not tell them apart. Comparing with != 0 lets any
        // nonzero flag count as frequency.
        if (freqRow != (s.TBCIsFreq != 0))
            ui.SetCheck(false);
        else if (logRow)
            ui.SetCheck(s.TBCIsLog != 0);
        else
            ui.SetCheck(QuenfelViewTables::TbcScaleForId(ui.id, scale) && s.TBCMax == scale.max && s.TBCIsLog == 0);
    };
    // Shared by the four alternate views that ToggleMode switches. It sets both the text and the
    // tick, so the text given in the row itself is replaced once the states are updated.
    static constexpr Row::Rule kModeItem = [](V& v, ViewCmdUI& ui) {
        // The two texts of an item differ by the part after the tab, where menus show the key: the
        // v stands beside the mode that is on.
        struct Item {
            int id;
            int bit;
            const char* on;
            const char* off;
        };
        // A mode added with ToggleMode and kModeItem needs an entry here as well; without one its
        // item would get neither text nor tick from the rule, as an id that is not found leaves
        // the item alone.
        static constexpr Item kItems[] = {
            {cmd::kShowSlopeView, kModeSlope, "Slo&pe\tv", "Slo&pe"},
            {cmd::kShowTbcView, kModeTbc, "T&BC\tv", "T&BC"},
            {cmd::kShowCyclesView, kModeCycles, "&Cycles\tv", "&Cycles"},
            {cmd::kShowCompTrueView, kModeCompTrue, "Comp + Tr&ue\tv", "Comp + Tr&ue"},
        };
        for (const Item& item : kItems)
            if (item.id == ui.id) {
                // Tests the item's own bit, so the vertical bit does not disturb it: with mode
                // 0x82, the TBC item gets 0x82 & 0x02 = 2, which becomes true, and the slope item
                // gets 0.
                const bool set = v.displayMode_ & item.bit;
                ui.SetText(set ? item.on : item.off);
                ui.SetCheck(set);
            }
    };
    // Fills an information pane through the view's virtual getters, so a derived view supplies its
    // text by overriding the getter and needs no row.
    static constexpr Row::Rule kPaneText = [](V& v, ViewCmdUI& ui) {
        // Starts empty, so a getter that writes nothing blanks the pane and leaves no text of an
        // earlier file in it.
        std::string text;
        switch (ui.id) {
        case 120: v.GetDivPaneText(text); break;
        case 121: v.GetFileTimePaneText(text); break;
        case 122: v.GetPointsPaneText(text); break;
        // Stands for 123, the last pane of the range. A pane added to the range would show the
        // draw time until it has a case of its own.
        default: v.GetDrawTimeText(text); break;
        }
        ui.SetText(text);
    };

    // Each row gives the item, its handler and, where needed, a rule for its state. A null handler
    // marks a row that is there for its state alone, such as the panes at the end. When adding a
    // row, place it above any range that contains its id, or the range takes the command. The
    // lambdas capture nothing, since a row holds plain functions; what they need comes in through
    // the view and the id.
    static const Row rows[] = {
        {{.first = cmd::kChooseSize, .text = "Choose"}, Do<&V::OnChooseSize>},
        {{.first = cmd::kFunctionKeyF1, .last = cmd::kFunctionKeyF10, .keys = "F1; F2; F3; F4; F5; F6; F7; F8; F9; F10"}, Do<&V::OnFunctionKeyCommand>},

        // Time per tick and dots per pixel: the tool-bar buttons, then the range.
        {{.first = cmd::kDotsPerPixel4, .text = "&4 Dots per pixel", .toolText = "4/px"}, kMagnification},
        {{.first = cmd::kDotsPerPixel3, .text = "&3 Dots per pixel", .toolText = "3/px"}, kMagnification},
        {{.first = cmd::kDotsPerPixel2, .text = "&2 Dots per pixel", .toolText = "2/px"}, kMagnification},
        {{.first = cmd::kDotsPerPixel1, .text = "&1 Dot per pixel", .toolText = "1/px"}, kMagnification},
        {{.first = cmd::kTick1s, .text = "1 s per tick", .toolText = "1s"}, kMagnification},
        {{.first = cmd::kTick500ms, .text = "500 ms per tick", .toolText = "500ms"}, kMagnification},
        {{.first = cmd::kTick250ms, .text = "250 ms per tick", .toolText = "250ms"}, kMagnification},
        {{.first = cmd::kTick100ms, .text = "100 ms per tick", .toolText = "100ms"}, kMagnification},
        {{.first = cmd::kTick50ms, .text = "50 ms per tick", .toolText = "50ms"}, kMagnification},
        {{.first = cmd::kTick25ms, .text = "25 ms per tick", .toolText = "25ms"}, kMagnification},
        {{.first = cmd::kTick10ms, .text = "10 ms per tick", .toolText = "10ms"}, kMagnification},
        {{.first = cmd::kTick5ms, .text = "5 ms per tick", .toolText = "5ms"}, kMagnification},
        {{.first = cmd::kTick2500us, .text = "2.5 ms per tick", .toolText = "2.5ms"}, kMagnification},
        {{.first = cmd::kTick1ms, .text = "1 ms per tick", .toolText = "1ms"}, kMagnification},
        {{.first = cmd::kTick5min, .text = "5 min per tick", .toolText = "5min"}, kMagnification},
        {{.first = cmd::kTick2min, .text = "2 min per tick", .toolText = "2min"}, kMagnification},
        {{.first = cmd::kTick1min, .text = "1 min per tick", .toolText = "1min"}, kMagnification},
        {{.first = cmd::kTick15s, .text = "15 s per tick", .toolText = "15s"}, kMagnification},
        {{.first = cmd::kTick5s, .text = "5 s per tick", .toolText = "5s"}, kMagnification},
        {{.first = cmd::kTick2s, .text = "2 s per tick", .toolText = "2s"}, kMagnification},
        {{.first = cmd::kTick400us, .text = "400 us per tick", .toolText = "400us"}, kMagnification},
        {{.first = cmd::kTick200us, .text = "200 us per tick", .toolText = "200us"}, kMagnification},
        {{.first = cmd::kWholeFile, .text = "&Whole file", .toolText = "Whole", .tip = "Displays whole file content"}, kMagnification},
        {{.first = cmd::kCompressedTime, .text = "&Compressed", .toolText = "Comp", .tip = "Compressed time: calls side by side, gaps removed"},
         kMagnification},
        {{.first = cmd::kFirstTimeScale, .last = cmd::kLastTimeScale}, kMagnification, Is<&V::OnUpdateRange>},
        {{.first = cmd::kFirstFreqPreset, .last = cmd::kLastFreqPreset}, Do<&V::OnFreqPresetCommand>},

        // The filter menu: built-in filters (Alt+1 .. Alt+0), then the rest.
        {{.first = cmd::kBuiltinFilter1, .text = "1", .keys = "Alt+1", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter2, .text = "2", .keys = "Alt+2", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter3, .text = "3", .keys = "Alt+3", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter4, .text = "4", .keys = "Alt+4", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter5, .text = "5", .keys = "Alt+5", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter6, .text = "6", .keys = "Alt+6", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter7, .text = "7", .keys = "Alt+7", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter8, .text = "8", .keys = "Alt+8", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter9, .text = "9", .keys = "Alt+9", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kBuiltinFilter0, .text = "0", .keys = "Alt+0", .flags = E}, kBuiltinFilter},
        {{.first = cmd::kFilterOff, .text = "&None", .flags = E}, Do<&V::FilterOff>},
        {{.first = cmd::kNewFilter, .text = "New &Filter", .flags = E}, Do<&V::NewFilter>, Is<&V::OnUpdateNewFilter>},
        {{.first = cmd::kChooseFilterFile, .text = "&Load Filter", .flags = E}, Do<&V::ChooseFilterFile>},
        {{.first = cmd::kChooseScanFile, .text = "L&oad Scan", .flags = E}, Do<&V::ChooseScanFile>},
        {{.first = cmd::kReloadFilter, .text = "&Reload", .flags = E}, Do<&V::ReloadFilter>,
         [](V& v, ViewCmdUI& ui) { ui.Enable(!v.state_.FilterOldString.empty()); }},
        {{.first = cmd::kSaveFilter, .text = "&Save", .flags = E}, Do<&V::SaveFilter>, Is<&V::OnUpdateSaveFilter>},
        {{.first = cmd::kEditFilter, .text = "&Edit", .flags = E}, Do<&V::EditFilter>, Is<&V::OnUpdateEditFilter>},
        {{.first = cmd::kShowAll, .text = "Show All", .flags = E}, Do<&V::OnShowAll>},
        {{.first = cmd::kRetainStatus, .text = "Retain dot status from file", .flags = E}, Do<&V::OnRetainStatus>},
        {{.first = cmd::kSaveFilterAs, .text = "Save&As", .flags = E}, Do<&V::SaveFilterAs>, Is<&V::OnUpdateSaveFilterAs>},
        {{.first = cmd::kNewScan, .text = "Ne&w Scan", .flags = E}, Do<&V::NewScan>, Is<&V::OnUpdateNewScan>},
        {{.first = cmd::kEditScan, .text = "Edit Scan", .flags = E}, Do<&V::EditScan>, Is<&V::OnUpdateEditScan>},
        {{.first = cmd::kOpenScanDialog, .text = "S&can", .flags = E}, Do<&V::OpenScanDialog>},
        {{.first = cmd::kFirstFilterCommand, .last = cmd::kLastFilterCommand, .flags = E}, kNothing},

        // Marks and files.
        {{.first = cmd::kToggleMarkCurrent, .text = "Toggle file marked", .keys = "Alt+M", .toolText = "Mark"}, Do<&V::ToggleMarkCurrent>,
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.selector_ && v.selector_->IsCurrentMarked()); }},
        {{.first = cmd::kReverseAllMarks, .text = "Reverse Marks", .keys = "Alt+R"}, Do<&V::ReverseAllMarks>},
        {{.first = cmd::kClearAllMarks, .text = "Unmark All", .keys = "Alt+U"}, Do<&V::ClearAllMarks>},
        {{.first = cmd::kCopyMarked, .text = "Copy if &marked"}, Do<&V::CopyMarked>},
        {{.first = cmd::kCopyMarkedByTree, .text = "Copy marked by tre&e"}, Do<&V::CopyMarkedByTree>},
        {{.first = cmd::kMoveMarked, .text = "Mo&ve if marked"}, Do<&V::MoveMarked>},
        {{.first = cmd::kGenerateMapFile, .text = "&Generate Map File", .flags = E}, Do<&V::GenerateMapFile>},
        {{.first = cmd::kExportWave, .text = "Vireta to Wave", .flags = E}, Do<&V::ExportWave>},
        {{.first = cmd::kMarkIfLabelled, .text = "&Mark if labelled", .flags = E}, Do<&V::MarkIfLabelled>},
        {{.first = cmd::kMarkIfDesiredLabel, .text = "Mark if desired label", .flags = E}, Do<&V::MarkIfDesiredLabel>},
        {{.first = cmd::kMarkCurrent, .text = "&Mark\tAlt+m", .flags = E}, Do<&V::MarkCurrentCommand>},
        {{.first = cmd::kUnmarkCurrent, .text = "U&nmark\tAlt+m", .flags = E}, Do<&V::UnmarkCurrentCommand>},
        {{.first = cmd::kMarkAll, .text = "Mark &All\tAlt+u,Alt+r", .flags = E}, Do<&V::MarkAllCommand>},
        {{.first = cmd::kUnmarkAll, .text = "&Unmark All\tAlt+u", .flags = E}, Do<&V::UnmarkAllCommand>},
        {{.first = cmd::kReverseAll, .text = "&Reverse All\tAlt+r", .flags = E}, Do<&V::ReverseAllCommand>},
        {{.first = cmd::kOpenFileDialog, .flags = E}, Do<&V::OpenFileDialog>},
        {{.first = cmd::kOpenHere, .text = "Open &here\tShift+l", .flags = E}, Do<&V::OpenHere>},
        {{.first = cmd::kSaveFile, .text = "&Save", .flags = E}, Do<&V::SaveFile>},
        {{.first = cmd::kDisperseFiles, .text = "&Disperse", .tip = "Disperse files to folders by species field", .flags = E}, Do<&V::DisperseFiles>},
        {{.first = cmd::kPrint, .last = cmd::kPrintDirect, .text = "&Print", .flags = E}, Do<&V::PrintView>},
        {{.first = cmd::kPrintPreview, .text = "Print Pre&view", .flags = E}, Do<&V::PrintPreview>},
        {{.first = cmd::kPreviousFile, .text = "Go to previous file in folder", .toolText = "File <", .icon = "SP_ArrowBack", .flags = E},
         Do<&V::PreviousFile>},
        {{.first = cmd::kNextFile, .text = "Go to next file in folder", .toolText = "File >", .icon = "SP_ArrowForward", .flags = E},
         Do<&V::NextFile>},
        {{.first = cmd::kPreviousFolder, .text = "Go to previous folder", .toolText = "Folder <", .icon = "SP_MediaSkipBackward", .flags = E},
         Do<&V::PreviousFolder>},
        {{.first = cmd::kNextFolder, .text = "Go to next folder", .toolText = "Folder >", .icon = "SP_MediaSkipForward", .flags = E},
         Do<&V::NextFolder>},
        {{.first = cmd::kGlobalHeaderChange, .text = "&Global header change", .flags = E}, Do<&V::GlobalHeaderChange>},
        {{.first = cmd::kDeleteMarked, .text = "&Delete if marked", .flags = E}, Do<&V::DeleteMarked>},
        {{.first = cmd::kUndo, .text = "&Undo", .flags = E}, Do<&V::Undo>},
        {{.first = cmd::kUndoKey, .flags = E}, Do<&V::Undo>},
        {{.first = cmd::kEditHeader, .text = "&Header\tt", .flags = E}, Do<&V::EditHeader>},
        {{.first = cmd::kPaste, .text = "&Paste", .flags = E}, Do<&V::PasteCommand>,
         [](V&, ViewCmdUI& ui) {
             // The clipboard is asked at each update, so the item follows what other programs put
             // there. The pointer can be null, hence the test before hasText.
             const QMimeData* data = QApplication::clipboard()->mimeData();
             ui.Enable(data && data->hasText());
         }},
        {{.first = cmd::kEditSpeciesList, .flags = E}, Do<&V::EditSpeciesList>},
        {{.first = cmd::kToggleMeasures, .text = "&Measures\tm"}, Do<&V::ToggleMeasures>,
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.Measures != 0); }},
        {{.first = cmd::kMakeGpsFile, .text = "Make &GPS File"}, Do<&V::MakeGpsFile>},

        // Drag modes (their texts are the main window's, whose tool bar has them).
        {{.first = cmd::kSetDragMagnify}, Do<&V::SetDragMagnify>},
        {{.first = cmd::kSetDragSelect}, Do<&V::SetDragSelect>},
        {{.first = cmd::kSetDragClearDots}, Do<&V::SetDragClearDots>},
        {{.first = cmd::kSetDragRestoreDots}, Do<&V::SetDragRestoreDots>},
        {{.first = cmd::kSetDragClearOutside}, Do<&V::SetDragClearOutside>},

        // Alternate views and their settings.
        {{.first = cmd::kToggleAlternateView, .text = "ALTERNATE &VIEW ON\tv"}, Do<&V::ToggleAlternateView>,
         [](V& v, ViewCmdUI& ui) {
             // The text names what the command will do next, not what is on now, and takes the
             // place of the row's own text.
             ui.SetText(v.displayMode_ == 0 ? "SWITCH ON ALT &VIEW\tv" : "SWITCH OFF ALT &VIEW\tv");
         }},
        {{.first = cmd::kEscapeKey, .keys = "Esc"}, Do<&V::OnEscapeCommand>},
        {{.first = cmd::kCopyCalls, .text = "Copy"}, Do<&V::CopyCalls>},
        {{.first = cmd::kDeleteCalls, .text = "Delete"}, Do<&V::DeleteCalls>},
        {{.first = cmd::kDivratioOriginal, .text = "&Original"}, kDivratio, kCheckDivratio},
        {{.first = cmd::kDivratioA, .text = "&a) 4,8->16; 5,10->20"}, kDivratio, kCheckDivratio},
        {{.first = cmd::kDivratioB, .text = "&b) 4->8; 5->10"}, kDivratio, kCheckDivratio},
        {{.first = cmd::kDivratioC, .text = "&c) 4,8->16; 5->10"}, kDivratio, kCheckDivratio},
        {{.first = cmd::kCyclesAxisCycles, .text = "Cycles", .flags = E},
         [](V& v, int) {
             // The two axis items share the one field CYCIsCycles, which they set to 1 and 0.
             // Their rules test it for nonzero and for zero, so exactly one of the two is ticked.
             v.PushUndoState();
             v.state_.CYCIsCycles = 1;
             v.OnCyclesSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.CYCIsCycles != 0); }},
        {{.first = cmd::kCyclesAxisTime, .text = "Time", .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             v.state_.CYCIsCycles = 0;
             // Cycles and time have separate hooks, and the field is already set when either runs.
             v.OnTimeSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.CYCIsCycles == 0); }},
        {{.first = cmd::kSmoothingNone, .text = "None"}, kSmoothing, kCheckSmoothing},
        {{.first = cmd::kSmoothingOver3, .text = "Over 3"}, kSmoothing, kCheckSmoothing},
        {{.first = cmd::kSmoothingOver5, .text = "Over 5"}, kSmoothing, kCheckSmoothing},
        {{.first = cmd::kAltCompressedF6, .last = cmd::kAltCompressedF9, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             // The handler and the rule below both ask AltCompMagnificationForId, so the value
             // stored and the value ticked come from one table and cannot drift apart.
             v.state_.MicrosecondsPerPixelAltComp = QuenfelViewTables::AltCompMagnificationForId(id);
             v.OnAltCompMagnificationSet();
         },
         [](V& v, ViewCmdUI& ui) {
             const VRviewstate& s = v.state_;
             // These scales can be chosen while the main display is in true time; the group after
             // this one has the opposite condition. At any moment one of the two groups is enabled
             // and the other is not.
             ui.Enable(!s.IsCompressed);
             // IsCompressed is tested again because the field keeps its value while the group is
             // disabled; without the test a greyed item would still carry a tick.
             ui.SetCheck(!s.IsCompressed &&
                         s.MicrosecondsPerPixelAltComp == QuenfelViewTables::AltCompMagnificationForId(ui.id));
         }},
        {{.first = cmd::kAltTrueTimeF1, .last = cmd::kAltTrueTimeF4, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             // Writes a field of its own, so the compressed scale chosen in the group above
             // survives while this one is in use.
             v.state_.MicrosecondsPerPixelAltTrue = QuenfelViewTables::AltTrueMagnificationForId(id);
             v.OnAltTrueMagnificationSet();
         },
         [](V& v, ViewCmdUI& ui) {
             const VRviewstate& s = v.state_;
             ui.Enable(s.IsCompressed != 0);
             // The mirror of the rule above: a tick needs a compressed main display as well as the
             // matching scale.
             ui.SetCheck(s.IsCompressed &&
                         s.MicrosecondsPerPixelAltTrue == QuenfelViewTables::AltTrueMagnificationForId(ui.id));
         }},
        {{.first = cmd::kMarkIfPassFilter, .text = "Mark if pass &filter", .flags = E}, Do<&V::MarkIfPassFilterCommand>},
        {{.first = cmd::kOpenHeaderTool, .text = "Vyr&Head"}, Do<&V::OpenHeaderTool>},
        {{.first = cmd::kSpeciesList, .text = "S&p List", .flags = E}, Do<&V::SpeciesListCommand>},
        {{.first = cmd::kSlopeAuto, .text = "Auto", .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             // SlopeTransitions is left as it is. Turning Auto off therefore brings back the tick
             // on the number chosen before, if there was one.
             v.state_.SlopeAuto = Inverse(v.state_.SlopeAuto);
             v.OnSlopeAutoSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.SlopeAuto != 0); }},
        {{.first = cmd::kSlopeTransitions40, .last = cmd::kSlopeTransitions320, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             v.state_.SlopeTransitions = QuenfelViewTables::SlopeTransitionsForId(id);
             // Choosing a number ends the automatic choice. Without this line the new number would
             // be stored, but the rule below would leave its item unticked, as it requires
             // SlopeAuto to be 0.
             v.state_.SlopeAuto = 0;
             v.OnSlopeTransitionsSet();
         },
         [](V& v, ViewCmdUI& ui) {
             const VRviewstate& s = v.state_;
             ui.SetCheck(!s.SlopeAuto && s.SlopeTransitions == QuenfelViewTables::SlopeTransitionsForId(ui.id));
         }},
        {{.first = cmd::kTbcFrequency10Hz, .last = cmd::kTbcFrequencyLog, .flags = E}, kTbcScale, kCheckTbcScale},
        {{.first = cmd::kTbcTime100ms, .last = cmd::kTbcTimeLog, .flags = E}, kTbcScale, kCheckTbcScale},
        {{.first = cmd::kTbcGap5, .last = cmd::kTbcGap100, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             // The gap comes from a lookup by id, not from the id's distance, so the steps between
             // the items need not be even. The rule uses the same lookup.
             v.state_.TBCIgnore = QuenfelViewTables::TbcIgnoreForId(id);
             v.OnTbcMinGapSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.TBCIgnore == QuenfelViewTables::TbcIgnoreForId(ui.id)); }},
        {{.first = cmd::kTbcPixelsPerBar1, .last = cmd::kTbcPixelsPerBar16, .flags = E},
         [](V& v, int id) {
             v.PushUndoState();
             // The first id of the range means 1 pixel and each further id one more: an id three
             // above kTbcPixelsPerBar1 gives 1 + 3 = 4. The range must have no gaps, and the rule
             // below repeats the same sum.
             v.state_.TBCPixelsPerBar = 1 + (id - cmd::kTbcPixelsPerBar1);
             v.drawingComplete_ = 0;
             v.OnTbcPixelsPerBarSet();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.TBCPixelsPerBar == 1 + (ui.id - cmd::kTbcPixelsPerBar1)); }},
        {{.first = cmd::kToggleOffDots}, Do<&V::OnOffDotsCommand>, [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.ShowOffDots != 0); }},
        {{.first = cmd::kShowSlopeView, .text = "Slo&pe", .flags = E}, ToggleMode<kModeSlope, &V::ShowSlopeView>, kModeItem},
        {{.first = cmd::kShowFreqOnly, .text = "Freq &Only", .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             // Keeps the vertical bit and drops all alternate modes, for example 0x82 to 0x80.
             // Unlike the mode commands this is no toggle: given twice, it leaves the same mode,
             // though each time adds an undo entry.
             const int mode = v.displayMode_ & kModeVertical;
             v.displayMode_ = mode;
             // ViewTypeAlt is not touched, so the last alternate mode stays on record while the
             // frequency display stands alone.
             theConfiguration.ViewType = mode;
             v.drawingComplete_ = 0;
             v.ShowFreqOnly();
         },
         [](V& v, ViewCmdUI& ui) { ui.SetCheck((v.displayMode_ & ~kModeVertical) == 0); }},
        {{.first = cmd::kShowTbcView, .text = "T&BC", .flags = E}, ToggleMode<kModeTbc, &V::ShowTbcView>, kModeItem},
        {{.first = cmd::kShowCyclesView, .text = "&Cycles", .flags = E}, ToggleMode<kModeCycles, &V::ShowCyclesView>, kModeItem},
        {{.first = cmd::kShowCompTrueView, .text = "Comp + True", .flags = E}, ToggleMode<kModeCompTrue, &V::ShowCompTrueView>,
         kModeItem},
        // The second magnified panel is the alternate mode only, never the
        // display type.
        {{.first = cmd::kToggleMode8View, .flags = E},
         [](V& v, int) {
             v.PushUndoState();
             // Works like ToggleMode with its own bit: mode 0x02 becomes 0x08, and a second
             // command gives 0. The vertical bit is carried over in both directions.
             const int mode = (v.displayMode_ & kMode8) ? (v.displayMode_ & kModeVertical)
                                                         : ((v.displayMode_ & kModeVertical) | kMode8);
             v.displayMode_ = mode;
             // ViewTypeAlt is written on switching off too, where ToggleMode leaves it alone; this
             // is one reason the command has a handler of its own.
             theConfiguration.ViewTypeAlt = mode;
             v.drawingComplete_ = 0;
             v.ShowMode8View();
         }},
        // Bound to nothing: the vertical alternate view stays off.
        {{.first = cmd::kVerticalAlternateView}, [](V&, int) {},
         [](V&, ViewCmdUI& ui) {
             ui.Enable(false);
             ui.SetCheck(false);
         }},
        {{.first = cmd::kLastRecording, .text = "&Last recording"}, Do<&V::OnLastRecordingCommand>,
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.IsRecordBuddy != 0); }},

        // Commands of the multi-channel view.
        {{.first = cmd::kCalcPositions, .text = "Calc Positions", .flags = E}, Do<&V::CalcPositions>},
        {{.first = cmd::kOutputTimes40T10K, .text = "Output 40T10K times", .flags = E}, Do<&V::OutputTimes40T10K>},
        {{.first = cmd::kOutputDelays, .text = "Output Delays", .flags = E}, Do<&V::OutputDelays>},
        {{.first = cmd::kFixTimes, .text = "&Fix Times", .flags = E}, Do<&V::FixTimes>},
        {{.first = cmd::kMakeEmptyFile, .text = "&Make empty file", .flags = E}, Do<&V::MakeEmptyFile>},
        {{.first = cmd::kPurgeOffDots, .text = "&Purge", .flags = E}, Do<&V::PurgeOffDots>},
        {{.first = cmd::kSplitZca, .text = "&Split ZCA", .flags = E}, Do<&V::SplitZca>},
        {{.first = cmd::kToggleChannelBar, .text = "ChannelBar", .flags = E}, Do<&V::ToggleChannelBar>,
         [](V& v, ViewCmdUI& ui) { ui.SetCheck(v.state_.ShowChannelBar != 0); }},
        {{.first = cmd::kOpenTransformDialog, .text = "Transform", .toolText = "Transform", .tip = "Opens the Transform dialog", .flags = E},
         Do<&V::OpenTransformDialog>},
        {{.first = cmd::kSaveToNewZcaFile, .text = "Save to new ZCA file", .flags = E}, Do<&V::SaveToNewZcaFile>},
        {{.first = cmd::kFindTdas, .text = "Find TDAs", .flags = E}, Do<&V::FindTdas>},

        // Everything else from 35500 to 37999: keys, view switches, size; an
        // id without a row of its own refreshes the view.
        {{.first = cmd::kPageUpKey, .keys = "PgUp", .flags = E}, Do<&V::OnPageUpKey>},
        {{.first = cmd::kPageDownKey, .keys = "PgDown", .flags = E}, Do<&V::OnPageDownKey>},
        {{.first = cmd::kHomeKey, .flags = E}, Do<&V::OnHomeKey>},
        {{.first = cmd::kEndKey, .flags = E}, Do<&V::OnEndKey>},
        {{.first = cmd::kUpKey, .flags = E}, Do<&V::OnUpKey>},
        {{.first = cmd::kDownKey, .flags = E}, Do<&V::OnDownKey>},
        {{.first = cmd::kEnterKey, .keys = "Return; Enter", .flags = E}, Do<&V::OnEnterKey>},
        {{.first = cmd::kToggleScaleAbsolute, .text = "Sc&ale absolute", .flags = E},
         [](V& v, int) { v.SetScaleAbsolute(Inverse(v.state_.ScaleAbsolute)); }},
        {{.first = cmd::kToggleLinkViews, .text = "Link views", .toolText = "Link", .tip = "Links many parameters of similar file types",
          .flags = E},
         [](V& v, int) { v.SetLinkViews(Inverse(v.state_.LinkViews)); }},
        {{.first = cmd::kRestorePresetScales, .text = "Restore preset scales", .toolText = "Preset", .flags = E},
         Do<&V::RestorePresetScales>},
        {{.first = cmd::kToggleMagnifyFrequency, .text = "Magnify frequency as well as time", .toolText = "F+T", .flags = E},
         [](V& v, int) { v.SetQMagF(Inverse(v.state_.QMagF)); }},
        {{.first = cmd::kSizeNow, .text = "Size now", .flags = E}, kRefresh, Is<&V::OnUpdateSizeNow>},
        {{.first = cmd::kEscapeKey, .last = cmd::kLastFilterCommand, .flags = E}, kRefresh, Is<&V::OnUpdateRange>},

        {{.first = cmd::kToggleTitleBar, .text = "Title Bar"}, Do<&V::OnTitleBarCommand>,
         [](V& v, ViewCmdUI& ui) {
             const VRviewstate& s = v.state_;
             // A recorder or its buddy may not change its title bar from the menu. The tick still
             // follows HasTitle, so the greyed item goes on showing the present state.
             ui.Enable(!s.IsRecorder && !s.IsRecordBuddy);
             ui.SetCheck(s.HasTitle != 0);
         }},
        {{.first = cmd::kFillWindow}, Do<&V::OnFillWindow>},
        {{.first = cmd::kChoosePlacement, .text = "Choose &placement"}, Do<&V::ChoosePlacement>},
        {{.first = cmd::kCtrlOpenBracket, .keys = "Ctrl+[", .flags = E}, Do<&V::OnCtrlOpenBracket>},
        // Ctrl+] marks and steps on in a call view; with no call view
        // active the main frame takes it for the old-format fixer.
        {{.first = cmd::kCtrlCloseBracket, .keys = "Ctrl+]", .flags = E}, Do<&V::OnCtrlCloseBracket>},
        {{.first = cmd::kCustomFrequency}, Do<&V::OnCustomFrequency>},

        // Status pane 105 (filter), 102 (cursor) and info panes 120-123.
        {{.first = cmd::kFilterPane}, nullptr, Is<&V::OnUpdateFilterPane>},
        {{.first = cmd::kCursorPane}, nullptr, Is<&V::OnUpdateCursorPane>},
        {{.first = cmd::kFirstInfoPane, .last = cmd::kLastInfoPane}, nullptr, kPaneText},
    };
    // Both statics are set up once, on the first call, with the rows before the table that is
    // built from them. The language guards this setup, so even calls from two threads would build
    // the table once.
    static const CommandTable<QuenfelView> table(rows);
    return table;
}
