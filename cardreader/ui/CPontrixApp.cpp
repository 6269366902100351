/*
 * Holds the settings in TheCfcConfig and gives the dialog its own set in dlg.values and
 * dlg.sampling. Both are copied back into TheCfcConfig after the dialog has closed, and the file
 * is written from there.
 */
#include "cardreader/ui/CPontrixApp.h"

#include <QFile>
#include <QTimer>

#include "cardreader/CFCconfiguration.h"
#include "cardreader/PontrixCommandLine.h"
#include "cardreader/PontrixLog.h"
#include "cardreader/SamplingSettings.h"
#include "cardreader/ui/CPontrixDlg.h"
#include "core/DataFolder.h"
#include "platform/VRserial.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QuitRequests.h"

int CPontrixApp::InitInstance(StartOptions options) {
    dataFolder_ = ChooseProgramDataFolder("pontrix", options.dataHome);

    // A missing or unreadable file leaves the defaults; it is written at exit.
    const std::string settings = SettingsPath();
    if (TheCfcConfig.Load(settings) == 1) TheCfcConfig.Load(settings);
    VRserial::SetDevicePattern(TheCfcConfig.SerialDevice.empty() ? std::string(VRserial::kDefaultDevicePattern)
                                                                 : TheCfcConfig.SerialDevice);

    CPontrixDlg dlg;
    dlg.values = PontrixDlgValues::FromSettings(TheCfcConfig);
    LoadSamplingSettings(TheCfcConfig, dlg.sampling);

    const PontrixCommandLine line = PontrixCommandLine::Parse(options.tokens);
    // Comes after FromSettings, whose result replaces the whole of dlg.values and would wipe out
    // the limit from the command line.
    dlg.values.cardSizeLimitMb = line.cardSizeLimitMb;
    for (int i = 0; i < line.loggingSwitches; ++i) thePontrixLog.Start(dataFolder_);

    // Given before the dialog's event loop runs: a request in that loop
    // closes the dialog as Quit does.
    if (options.quit) options.quit->CloseOnRequest(&dlg);
    if (options.whileOpen) QTimer::singleShot(0, &dlg, [&dlg, fn = options.whileOpen] { fn(dlg); });
    dlg.DoModal();

    // DoModal has by now read the controls into dlg.values; copying them any earlier would save
    // the state from before the dialog opened.
    dlg.values.ToSettings(TheCfcConfig);
    SaveSamplingSettings(dlg.sampling, TheCfcConfig);
    // A failed save is shown, not returned: the program still ends with 0.
    if (std::string why; TheCfcConfig.Save(settings, &why) != 0) {
        platform::ShowMessageBox(nullptr,
                                 QStringLiteral("The settings could not be saved in\n%1\n\n%2")
                                     .arg(QFile::decodeName(QByteArray::fromStdString(settings)),
                                          QFile::decodeName(QByteArray::fromStdString(why))),
                                 platform::BoxIcon::Warning);
    }
    return 0;
}
