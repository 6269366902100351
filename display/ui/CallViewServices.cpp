/*
 * Gives the call views one shared services object and runs their file dialogs. A hook set in that
 * object takes the place of the Qt dialog.
 */
#include "display/ui/CallViewServices.h"

#include "display/ui/FileSelectorLink.h"

#include <QFileDialog>

CallViewServices& CallViewServices::Instance() {
    static CallViewServices services;
    return services;
}

QString CallViewServices::RunFileDialog(const FileDialogRequest& request) {
    // Looked up on each call, so a changed hook takes effect at the next dialog.
    const auto& hook = Instance().fileDialog;
    if (hook) return hook(request);

    QFileDialog dialog(request.parent);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!request.defaultExtension.isEmpty()) dialog.setDefaultSuffix(request.defaultExtension);
    dialog.setNameFilter(request.filter);
    if (!request.initialPath.isEmpty()) dialog.selectFile(request.initialPath);
    // Cancelling gives an empty string, which callers must treat as no choice.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().first();
}
