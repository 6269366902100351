/*
 * Runs one map generation from the overwrite question to the opened map window. The progress
 * callback links dialog and generator: row counts go to the dialog, and Cancel comes back through
 * the stop flag. Each return before the last gives false, so true means that the generator
 * reported Done.
 */
#include "zca/ui/MapGenerateCommand.h"

#include <QFile>
#include <QProgressDialog>
#include <QString>

#include "app/ui/CQuenfelApp.h"
#include "core/RegularFile.h"
#include "formats/ZCAfile.h"
#include "platform/ui/MessageBox.h"
#include "zca/ActivityMapGenerator.h"
#include "zca/ZcaFrequencyLayout.h"

bool MapGenerateCommand::Run(QWidget* parent, ZCAfile& file, const ZcaFrequencyLayout& layout, std::atomic<bool>* stop,
                             bool transformMode) {
    if (transformMode) return false;
    const std::string path = ActivityMapGenerator::MapPathFor(file.GetPath());
    if (RegularFile::CanRead(path) &&
        platform::ShowMessageBox(parent, QStringLiteral("Mapfile already exists!\n\nOverwrite?"),
                                 platform::BoxIcon::Question, platform::BoxButtons::YesNo) != platform::IDYES)
        return false;
    std::atomic<bool> ownStop{false};
    // Without a flag from the caller a local one takes its place, so Cancel has something to set
    // either way.
    std::atomic<bool>* flag = stop ? stop : &ownStop;
    QProgressDialog progress(QStringLiteral("Generating the map file"), QStringLiteral("Cancel"), 0, 1, parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    ActivityMapGenerator generator;
    const auto result = generator.Generate(file, layout, path, flag, [&](int rows, int total) {
        // The maximum must be set before the value: the dialog starts with a range of 0 to 1, and
        // a value that reaches the maximum resets and hides it.
        progress.setMaximum(total);
        progress.setValue(rows);  // lets input through, so Cancel can be pressed
        if (progress.wasCanceled()) flag->store(true);
    });
    progress.reset();
    // A stopped run ends without a message.
    if (result == ActivityMapGenerator::Stopped) return false;
    if (result != ActivityMapGenerator::Done) {
        QString text = QString::fromStdString(ActivityMapGenerator::MessageFor(result));
        if (!generator.GetErrorText().empty())
            text += QStringLiteral("\n") + QString::fromStdString(generator.GetErrorText());
        platform::ShowMessageBox(parent, text, platform::BoxIcon::Warning);
        return false;
    }
    if (theApp) theApp->OpenMapFile(QFile::decodeName(QByteArray::fromStdString(path)));
    return true;
}
