/*
 * Builds QString paths from the scratch folder's standard path, joined with '/'.
 */
#include "tests/support/ui/QScratchDir.h"

namespace qwtest {

QString QScratchDir::path() const { return QString::fromStdString(dir_.dir().string()); }

QString QScratchDir::filePath(const QString& name) const { return path() + "/" + name; }

}  // namespace qwtest
