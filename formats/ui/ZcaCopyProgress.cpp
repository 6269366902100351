#include "formats/ui/ZcaCopyProgress.h"

#include "core/ui/DialogProgress.h"
#include "formats/ZCAfile.h"

#include <QCoreApplication>

namespace {
// Keeps the bar's range in step with the copy's total and lets the window
// repaint between records.
ZCAfile::Progress Follow(DialogProgress& dialog) {
    return [&dialog, total = -1.0](double done, double all) mutable {
        if (all != total) {
            total = all;
            dialog.SetScaledRange(0.0, all);
        }
        dialog.SetScaledPos(done);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}
}  // namespace

int SaveSectionWithProgress(ZCAfile& source, double start, double end, QWidget* parent) {
    DialogProgress dialog(parent);
    return source.SaveSection(start, end, Follow(dialog));
}

int SavePurgedCopyWithProgress(ZCAfile& source, QWidget* parent) {
    DialogProgress dialog(parent);
    return source.SavePurgedCopy(Follow(dialog));
}
