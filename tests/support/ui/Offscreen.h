#pragma once
// The window tests and benchmarks draw on Qt's offscreen platform unless
// the environment names another, and leave their pictures in the test
// output folder.
#include <QString>

class QImage;
class QPixmap;

namespace qwtest {

// Sets QT_QPA_PLATFORM to "offscreen" when it is not set, and XDG_RUNTIME_DIR
// to the process's scratch folder when it is not set (else Qt makes a
// runtime folder of its own in the temporary folder and leaves it there).
// Call before the application object is made.
void UseOffscreenPlatform();

// The path of `name` in the test output folder (see OutputDir.h).
QString OutFilePath(const QString& name);

// Saves a picture in the test output folder by that name (the format from
// its ending); false when it cannot be written.
bool SaveShot(const QImage& image, const QString& name);
bool SaveShot(const QPixmap& pixmap, const QString& name);

}  // namespace qwtest
