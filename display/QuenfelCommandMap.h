#pragma once
// The base command map of the call views: which operation a menu command,
// tool-bar button or accelerator id reaches when the derived view does not
// take it. Entries are searched in order and the first whose id range holds
// the id wins, so the catch-all range 35500-37999 only gets what the
// entries before it leave. Pure table; any thread.
#include <cstddef>

class QuenfelCommandMap {
public:
    enum class Handler {
        ChooseSize,
        FunctionKeyCommand,     // with the id
        MagnificationCommand,   // with the id
        FreqPresetCommand,      // with the id
        FilterCommand,          // with the id
        ToggleMarkCurrent,
        ReverseAllMarks,
        ClearAllMarks,
        CopyMarked,
        CopyMarkedByTree,
        MoveMarked,
        GenerateMapFile,
        ExportWave,
        MarkIfLabelled,
        MarkIfDesiredLabel,
        MarkCurrentCommand,
        UnmarkCurrentCommand,
        MarkAllCommand,
        UnmarkAllCommand,
        ReverseAllCommand,
        OpenFileDialog,
        OpenHere,
        SaveFile,
        DisperseFiles,
        PrintView,
        PrintPreview,
        PreviousFile,
        NextFile,
        PreviousFolder,
        NextFolder,
        GlobalHeaderChange,
        DeleteMarked,
        Undo,
        EditHeader,
        PasteCommand,
        EditSpeciesList,
        ToggleMeasures,
        MakeGpsFile,
        SetDragMagnify,
        SetDragSelect,
        SetDragClearDots,
        SetDragRestoreDots,
        SetDragClearOutside,
        ToggleAlternateView,
        EscapeCommand,
        CopyCalls,
        DeleteCalls,
        DivratioCommand,        // with the id
        CyclesSet,
        TimeSet,
        SmoothingCommand,       // with the id
        AltCompMagnification,   // with the id
        AltTrueMagnification,   // with the id
        MarkIfPassFilterCommand,
        OpenHeaderTool,
        SpeciesListCommand,
        SlopeAuto,
        SlopeTransitions,       // with the id
        TbcFrequencyScale,      // with the id
        TbcTimeScale,           // with the id
        TbcMinGap,              // with the id
        TbcPixelsPerBar,        // with the id
        OffDotsCommand,
        DisplayModeCommand,     // with the id
        Nothing,                // bound, does nothing
        LastRecordingCommand,
        CalcPositions,
        OutputTimes40T10K,
        OutputDelays,
        FixTimes,
        MakeEmptyFile,
        PurgeOffDots,
        SplitZca,
        ToggleChannelBar,
        OpenTransformDialog,
        SaveToNewZcaFile,
        FindTdas,
        RangeCommand,           // with the id
        TitleBarCommand,
        FillWindow,
        ChoosePlacement,
        CtrlOpenBracket,
        CtrlCloseBracket,
        CustomFrequency,
    };

    struct Entry {
        int first;
        int last;
        Handler handler;
        bool endPendingFirst;  // the entry itself ends the pending action first
    };

    // The first entry whose range holds id, or null when the base map does
    // not bind the id.
    static const Entry* Find(int id);

    // The whole map in search order.
    static const Entry* Begin();
    static std::size_t Count();
};
