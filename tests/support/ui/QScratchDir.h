#pragma once
// A scratch folder (see ScratchDir) with the calls of QTemporaryDir, for the
// window tests that work in QString paths.
#include <QString>

#include "tests/support/ScratchDir.h"

namespace qwtest {

class QScratchDir {
public:
    explicit QScratchDir(const std::string& tag = {}) : dir_(tag) {}

    bool isValid() const { return true; }  // the constructor throws when it cannot make the folder
    // The folder, without a trailing '/'.
    QString path() const;
    QString filePath(const QString& name) const;
    const ScratchDir& scratch() const { return dir_; }

private:
    ScratchDir dir_;
};

}  // namespace qwtest
