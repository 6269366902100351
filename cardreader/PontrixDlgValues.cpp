/*
 * Copies the dialog's values out of the settings object before the dialog runs and back into it
 * afterwards, field by field. The two functions mirror each other, so a new setting needs a line
 * in both or it is lost in one direction.
 */
#include "cardreader/PontrixDlgValues.h"

// The data file switch, the CRC switch and the card-size limit are not read here and keep their
// defaults from the struct.
PontrixDlgValues PontrixDlgValues::FromSettings(const CFCconfiguration& c) {
    PontrixDlgValues v;
    v.makeZCfilenames = c.MakeZCfilenames;
    v.autoDivRat = c.autoDivRat;
    v.autoMaxTBC = c.autoMaxTBC;
    v.autoLineLength = c.autoLineLength;
    v.autoSmooth = c.autoSmooth;
    v.doFolderPerNight = c.DoFolderPerNight;
    v.makeOther = c.MakeOther;
    v.makeStatus = c.MakeStatus;
    v.makeVireta = c.MakeVireta;
    v.doSaveOnCal = c.DoSaveOnCal;
    v.makeZCA = c.MakeZCA;
    v.zcaType = c.ZCAtype;
    v.doUseAuto = c.DoUseAuto;
    v.logPath = c.LogPath;
    v.filePath = c.FilePath;
    v.outPath = c.OutPath;
    v.nmeaPath = c.NMEAPath;
    v.batCallPath = c.BatCallPath;
    v.timeZone = c.TimeZone;
    v.delay = c.Delay;
    v.begin = c.Begin;
    v.end = c.End;
    v.delayActivate = c.delayactivate;
    v.beginEndActivate = c.beginendactivate;
    v.beginEndAuto = c.BeginEndAuto;
    v.portIndex = c.PortNum;
    v.windowLeft = c.WindowPosition.left;
    v.windowTop = c.WindowPosition.top;
    return v;
}

void PontrixDlgValues::ToSettings(CFCconfiguration& c) const {
    c.MakeZCfilenames = makeZCfilenames;
    c.autoDivRat = autoDivRat;
    c.autoMaxTBC = autoMaxTBC;
    c.autoLineLength = autoLineLength;
    c.autoSmooth = autoSmooth;
    c.DoFolderPerNight = doFolderPerNight;
    c.MakeOther = makeOther;
    c.MakeStatus = makeStatus;
    c.MakeVireta = makeVireta;
    c.DoSaveOnCal = doSaveOnCal;
    c.MakeZCA = makeZCA;
    c.ZCAtype = zcaType;
    c.DoUseAuto = doUseAuto;
    c.DoSaveDataFile = 1;
    // Since FromSettings does not load this value, the settings receive the 0 of the struct unless
    // the caller has changed it.
    c.UseCRCs = useCRCs;
    c.LogPath = logPath;
    c.FilePath = filePath;
    c.OutPath = outPath;
    c.NMEAPath = nmeaPath;
    c.BatCallPath = batCallPath;
    c.TimeZone = timeZone;
    c.Delay = delay;
    c.Begin = begin;
    c.End = end;
    c.delayactivate = delayActivate;
    c.beginendactivate = beginEndActivate;
    c.BeginEndAuto = beginEndAuto;
    c.PortNum = portIndex;
    // Just the corner is written; the other members of the position keep what was loaded.
    c.WindowPosition.left = windowLeft;
    c.WindowPosition.top = windowTop;
}
