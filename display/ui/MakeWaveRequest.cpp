/*
 * Gathers the settings and output path for a wave-writing job and hands them to a poster. Ask
 * seeds the wave dialog from the configuration, stores the confirmed settings there, and then asks
 * for the output file. Cancelling either dialog yields a null record, and AskAndPost then posts
 * nothing.
 */
#include "display/ui/MakeWaveRequest.h"

#include "core/VRconfiguration.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/PaintVR.h"
#include "formats/ui/WaveDialog.h"

#include <QFile>

// Returns a reference to the one stored function, so assigning to it replaces the dialog's exec()
// for the whole program. While it is empty, Ask runs the real dialog.
std::function<int(WaveDialog&)>& MakeWaveRequest::DialogRunner() {
    static std::function<int(WaveDialog&)> runner;
    return runner;
}

std::string MakeWaveRequest::DefaultOutputName(const std::string& zcPath) {
    std::string name = zcPath;
    // Turning dots into underscores keeps the old extension in the name, so recordings that differ
    // only there get different outputs: "a.01" becomes "a_01.wav".
    for (char& c : name)
        if (c == '.') c = '_';
    return name + ".wav";
}

std::unique_ptr<PaintVRwaveData> MakeWaveRequest::Ask(QWidget* parent, const std::string& zcPath) {
    VRconfiguration& c = theConfiguration;
    auto record = std::make_unique<PaintVRwaveData>();
    record->path = zcPath;
    // The position in this array is the setting's identity. Loading, filling the dialog and
    // storing back must use the same index for the same setting.
    int* s = record->settings;
    s[0] = c.WaveDlgDiv;
    s[1] = c.WaveDlgTE;
    s[2] = c.WaveDlgStretch;
    s[3] = c.WaveDlgShape;
    s[4] = c.WaveDlgRampup;
    s[5] = c.WaveDlgRampdown;
    s[6] = c.WaveGap;
    s[7] = c.WaveWholeFolder;
    record->subCode = MakeWaveCode::kWrite;

    WaveDialog dialog(parent);
    dialog.divisionRatioIndex = s[0];
    dialog.timeExpansionIndex = s[1];
    dialog.stretchingIndex = s[2];
    dialog.shape = s[3];
    dialog.rampUpIndex = s[4];
    dialog.rampDownIndex = s[5];
    dialog.minGapIndex = s[6];
    dialog.wholeFolder = s[7];
    const auto& runner = DialogRunner();
    const int result = runner ? runner(dialog) : dialog.exec();
    if (result != QDialog::Accepted) return nullptr;

    // The view remembers the confirmed settings for the next time.
    c.WaveDlgDiv = s[0] = dialog.divisionRatioIndex;
    c.WaveDlgTE = s[1] = dialog.timeExpansionIndex;
    c.WaveDlgStretch = s[2] = dialog.stretchingIndex;
    c.WaveDlgShape = s[3] = dialog.shape;
    c.WaveDlgRampup = s[4] = dialog.rampUpIndex;
    c.WaveDlgRampdown = s[5] = dialog.rampDownIndex;
    c.WaveGap = s[6] = dialog.minGapIndex;
    c.WaveWholeFolder = s[7] = dialog.wholeFolder;

    // The array above keeps the dialog's index fields for next time, while these fields carry its
    // actual values. Shape goes into both.
    record->divisionRatio = dialog.divisionRatio;
    record->timeExpansion = dialog.timeExpansion;
    record->stretching = dialog.stretching;
    record->rampUp = dialog.rampUp;
    record->rampDown = dialog.rampDown;
    record->shape = dialog.shape;

    FileDialogRequest request;
    request.save = true;
    request.defaultExtension = QStringLiteral("wav");
    request.initialPath = QFile::decodeName(DefaultOutputName(zcPath).c_str());
    request.filter = QStringLiteral("Wave Files (*.wav)");
    request.parent = parent;
    const QString chosen = CallViewServices::RunFileDialog(request);
    // Cancelling here drops the record, but the settings confirmed above are already in the
    // configuration and come back next time.
    if (chosen.isEmpty()) return nullptr;
    // Encodes the path as Qt does for file names, the reverse of the decodeName call above.
    record->outputPath = QFile::encodeName(chosen).toStdString();
    return record;
}

int MakeWaveRequest::AskAndPost(QWidget* parent, const std::string& zcPath, const Poster& post) {
    std::unique_ptr<PaintVRwaveData> record = Ask(parent, zcPath);
    if (!record || !post) return 0;
    // Ownership of the record passes to the poster. The 1 returned means that the job was handed
    // over, not that a file was written.
    post(PaintVR::kJobMakeWave, std::move(record));
    return 1;
}
