/*
 * Runs the registration functions of the file tools one after another, with the folder tools
 * grouped behind one call; it keeps no state and passes no result back to its caller.
 */
#include "tools/ui/FileTools.h"

#include "tools/ui/ConvertOversizedZCfiles.h"
#include "tools/ui/ConverterOldFormats.h"
#include "tools/ui/ConverterViretaToDotZC.h"
#include "tools/ui/FileDisperser.h"
#include "tools/ui/FolderToolCommands.h"
#include "tools/ui/VyrHeadFrame.h"
#include "tools/ui/WaveToViretaDlg.h"

void FileTools::Register() {
    WaveToViretaDlg::RegisterCommand();
    ConverterViretaToDotZC::RegisterCommand();
    ConvertOversizedZCfiles::RegisterCommand();
    ConverterOldFormats::RegisterCommand();
    FileDisperser::RegisterCommand();
    FolderToolCommands::Register();
    VyrHeadFrame::RegisterCommands();
}
