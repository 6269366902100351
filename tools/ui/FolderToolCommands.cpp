/*
 * Calls the static registration function of five tool classes in turn, holding no state and
 * passing no result back.
 */
#include "tools/ui/FolderToolCommands.h"

#include "tools/ui/DatFileGenerator.h"
#include "tools/ui/DlgFolderSplitter.h"
#include "tools/ui/DlgVNLtoMAP.h"
#include "tools/ui/LabelCounter.h"
#include "tools/ui/VMLsubsampler.h"

void FolderToolCommands::Register() {
    LabelCounter::RegisterCommand();
    VMLsubsampler::RegisterCommand();
    DatFileGenerator::RegisterCommand();
    DlgVNLtoMAP::RegisterCommand();
    DlgFolderSplitter::RegisterCommands();
}
