#pragma once
// The UI side of the zero-crossing view's make-wave command: shows the
// "Make Wave File" dialog with the stored settings, stores the confirmed
// ones, asks for the output file and hands the view a job record (job 19)
// carrying the answers, so that no dialog ever opens on the worker.
// UI thread only.
#include "display/PaintVRdata.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;
class WaveDialog;

class MakeWaveRequest {
public:
    // Runs the dialog (exec by default); tests replace it. Returns the
    // dialog's result (QDialog::Accepted or Rejected).
    static std::function<int(WaveDialog&)>& DialogRunner();

    // The suggested output: the ZC path with every '.' (folders too)
    // replaced by '_', then ".wav".
    static std::string DefaultOutputName(const std::string& zcPath);

    // Dialog, settings, output file; the record, or null after a Cancel.
    static std::unique_ptr<PaintVRwaveData> Ask(QWidget* parent, const std::string& zcPath);

    // Ask, then post(PaintVR::kJobMakeWave, record). 1 posted, 0 cancelled.
    using Poster = std::function<void(int code, std::unique_ptr<PaintVRjob> record)>;
    static int AskAndPost(QWidget* parent, const std::string& zcPath, const Poster& post);
};
