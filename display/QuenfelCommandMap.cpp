/*
 * Holds one constant table that ties id ranges to handlers, and the lookups over it. Find scans
 * the rows from the top and hands out a pointer into the table, while Begin and Count let a caller
 * walk the same rows. Nothing here changes at run time, so the pointers stay valid for the whole
 * program and must not be freed.
 */
#include "display/QuenfelCommandMap.h"

namespace {

using H = QuenfelCommandMap::Handler;
// E and n fill the endPendingFirst column of the table; with n the entry itself does not end the
// pending action.
constexpr bool E = true;
constexpr bool n = false;

// Row order matters where ranges overlap. Id 35500 reaches EscapeCommand and 36950 reaches
// MagnificationCommand only because those rows stand above the RangeCommand row, which is left
// with ids such as 35700. A new row for an id between 35500 and 37999 must therefore go above
// RangeCommand, or it will not be found.
constexpr QuenfelCommandMap::Entry kMap[] = {
    {37100, 37100, H::ChooseSize, n},
    {35501, 35510, H::FunctionKeyCommand, n},
    {36000, 36999, H::MagnificationCommand, n},
    {37000, 37069, H::FreqPresetCommand, n},
    {37500, 37999, H::FilterCommand, n},
    {33135, 33135, H::ToggleMarkCurrent, n},
    {33138, 33138, H::ReverseAllMarks, n},
    {33137, 33137, H::ClearAllMarks, n},
    {33162, 33162, H::CopyMarked, n},
    {33519, 33519, H::CopyMarkedByTree, n},
    {33161, 33161, H::MoveMarked, n},
    {33277, 33277, H::GenerateMapFile, E},
    {33324, 33324, H::ExportWave, E},
    {33159, 33159, H::MarkIfLabelled, E},
    {33518, 33518, H::MarkIfDesiredLabel, E},
    {35854, 35854, H::MarkCurrentCommand, E},
    {35855, 35855, H::UnmarkCurrentCommand, E},
    {35856, 35856, H::MarkAllCommand, E},
    {35857, 35857, H::UnmarkAllCommand, E},
    {35858, 35858, H::ReverseAllCommand, E},
    {33264, 33264, H::OpenFileDialog, E},
    {35859, 35859, H::OpenHere, E},
    {57603, 57603, H::SaveFile, E},
    {33160, 33160, H::DisperseFiles, E},
    {57607, 57608, H::PrintView, E},
    {33402, 33402, H::PrintPreview, E},
    {35851, 35851, H::PreviousFile, E},
    {35850, 35850, H::NextFile, E},
    {35853, 35853, H::PreviousFolder, E},
    {35852, 35852, H::NextFolder, E},
    {33180, 33180, H::GlobalHeaderChange, E},
    {33179, 33179, H::DeleteMarked, E},
    {57643, 57643, H::Undo, E},
    {32861, 32861, H::Undo, E},
    {33265, 33265, H::EditHeader, E},
    {57637, 57637, H::PasteCommand, E},
    {33266, 33266, H::EditSpeciesList, E},
    {33403, 33403, H::ToggleMeasures, n},
    {33426, 33426, H::MakeGpsFile, n},
    {33246, 33246, H::SetDragMagnify, n},
    {33248, 33248, H::SetDragSelect, n},
    {33288, 33288, H::SetDragClearDots, n},
    {33408, 33408, H::SetDragRestoreDots, n},
    {33413, 33413, H::SetDragClearOutside, n},
    {33185, 33185, H::ToggleAlternateView, n},
    {35500, 35500, H::EscapeCommand, n},
    {33291, 33291, H::CopyCalls, n},
    {33289, 33289, H::DeleteCalls, n},
    {33251, 33254, H::DivratioCommand, n},
    {33194, 33194, H::CyclesSet, E},
    {33193, 33193, H::TimeSet, E},
    {34900, 34902, H::SmoothingCommand, n},
    {34826, 34829, H::AltCompMagnification, E},
    {34801, 34804, H::AltTrueMagnification, E},
    {33452, 33452, H::MarkIfPassFilterCommand, E},
    {32775, 32775, H::OpenHeaderTool, n},
    {32934, 32934, H::SpeciesListCommand, E},
    {33421, 33421, H::SlopeAuto, E},
    {34208, 34211, H::SlopeTransitions, E},
    {34410, 34417, H::TbcFrequencyScale, E},
    {34510, 34517, H::TbcTimeScale, E},
    {34610, 34614, H::TbcMinGap, E},
    {34701, 34716, H::TbcPixelsPerBar, E},
    {33401, 33401, H::OffDotsCommand, n},
    {33182, 33182, H::DisplayModeCommand, n},
    {33181, 33181, H::DisplayModeCommand, n},
    {33183, 33183, H::DisplayModeCommand, n},
    {33184, 33184, H::DisplayModeCommand, n},
    {33493, 33493, H::DisplayModeCommand, n},
    {33454, 33454, H::DisplayModeCommand, n},
    {33495, 33495, H::Nothing, n},
    {32927, 32927, H::LastRecordingCommand, n},
    {33275, 33275, H::CalcPositions, E},
    {33368, 33368, H::OutputTimes40T10K, E},
    {33274, 33274, H::OutputDelays, E},
    {33305, 33305, H::FixTimes, E},
    {33407, 33407, H::MakeEmptyFile, E},
    {33412, 33412, H::PurgeOffDots, E},
    {33353, 33353, H::SplitZca, E},
    {33405, 33405, H::ToggleChannelBar, E},
    {33307, 33307, H::OpenTransformDialog, E},
    {33279, 33279, H::SaveToNewZcaFile, E},
    {33306, 33306, H::FindTdas, E},
    {35500, 37999, H::RangeCommand, n},
    {33458, 33458, H::TitleBarCommand, n},
    {33464, 33464, H::FillWindow, n},
    {33473, 33473, H::ChoosePlacement, n},
    {33477, 33477, H::CtrlOpenBracket, E},
    {33478, 33478, H::CtrlCloseBracket, E},
    {33176, 33176, H::CustomFrequency, n},
};

}  // namespace

// Both ends of a range count as inside, so a single id is stored with first equal to last. Id
// 33253 falls in 33251 to 33254 and yields DivratioCommand; the entry does not say which id
// matched, so the caller must keep the id for handlers that need it.
const QuenfelCommandMap::Entry* QuenfelCommandMap::Find(int id)
{
    // The rows are not sorted by id and some overlap, so a binary search could not replace this
    // scan.
    for (const auto& e : kMap)
        if (id >= e.first && id <= e.last)
            return &e;
    // An id in a gap, such as 33255, ends here, so callers must test for null before using the
    // entry.
    return nullptr;
}

const QuenfelCommandMap::Entry* QuenfelCommandMap::Begin()
{
    return kMap;
}

std::size_t QuenfelCommandMap::Count()
{
    // Taken from the array itself, so added or removed rows need no separate count.
    return sizeof(kMap) / sizeof(kMap[0]);
}
