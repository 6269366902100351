#include "tests/support/ui/Offscreen.h"

#include <QImage>
#include <QPixmap>
#include <QtGlobal>

#include "tests/support/OutputDir.h"
#include "tests/support/ScratchDir.h"

namespace qwtest {

void UseOffscreenPlatform() {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made by mkdtemp, so only its owner may enter, as Qt wants of a
    // runtime folder; it outlives the application object.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(ProcessScratch().dir().string()));
}

QString OutFilePath(const QString& name) { return QString::fromStdString(OutPath(name.toStdString())); }

bool SaveShot(const QImage& image, const QString& name) { return image.save(OutFilePath(name)); }

bool SaveShot(const QPixmap& pixmap, const QString& name) { return pixmap.save(OutFilePath(name)); }

}  // namespace qwtest
