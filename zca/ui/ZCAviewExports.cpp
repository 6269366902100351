// The ZCA window's passes over its whole file: the activity map of the
// night (33277) and the microphone-array exports (33274, 33368, 33275).
// They run on the UI thread from the start of the data, report in the main
// window's status line and let input through between records, so that a
// key or click (which sets the view's stop flag) ends them.
#include "zca/ui/ZCAview.h"

#include <QFile>
#include <QString>

#include "display/ui/ViretaCode.h"
#include "platform/ui/MessageBox.h"
#include "zca/ZcaArrayExports.h"
#include "zca/ZcaFrequencyLayout.h"
#include "zca/ui/MapGenerateCommand.h"

ZcaFrequencyLayout ZCAview::PassLayout() {
    // The frequency bins and accepted intervals of the view as it stands.
    return ZcaFrequencyLayout::Make(state_.Fmin, state_.Fmax, state_.FreqIsLog != 0, plotHeight_, painter_.File());
}

void ZCAview::GenerateMapFile() {
    if (TransformMode()) return;
    const FileHold hold(*this);
    if (!WaitForWorker() || !FileReady()) return;
    MapGenerateCommand::Run(this, painter_.File(), PassLayout(), &stopFlag_, TransformMode());
}

void ZCAview::RunArrayPass(const std::function<int(const ZcaPassContext&)>& pass) {
    const FileHold hold(*this);
    if (!WaitForWorker() || !FileReady()) return;
    ZcaPassContext context;
    context.file = &painter_.File();
    context.startOffset = startOfData_;
    context.stop = &stopFlag_;
    context.status = [this](const std::string& text) {
        SendToMainWindow(ViretaCode::kStatusText, text.c_str());
        PumpInputMessages();
    };
    const auto result = static_cast<ZcaArrayExports::Result>(pass(context));
    const std::string message = ZcaArrayExports::MessageFor(result);
    if (!message.empty())
        platform::ShowMessageBox(this, QFile::decodeName(QByteArray::fromStdString(message)),
                                 platform::BoxIcon::Warning);
}

void ZCAview::OutputDelays() {
    const ZcaFrequencyLayout layout = PassLayout();
    RunArrayPass([&](const ZcaPassContext& c) { return int(ZcaArrayExports::ExportTdoa(c, layout)); });
}

void ZCAview::Output40T10kTimes() {
    RunArrayPass([](const ZcaPassContext& c) { return int(ZcaArrayExports::Export40T10kTimes(c)); });
}

void ZCAview::CalcPositions() {
    RunArrayPass([](const ZcaPassContext& c) { return int(ZcaArrayExports::ReadDelays(c)); });
}
