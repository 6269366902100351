/*
 * Sets up a dialog bar's name, style and control id, then calls the virtual OnInitBar, whose
 * result decides success.
 */
#include "display/ui/VRDialogBar.h"

VRDialogBar::VRDialogBar(QWidget* parent) : QWidget(parent) {}

VRDialogBar::~VRDialogBar() = default;

// Id 230 becomes the name "#230".
int VRDialogBar::Create(QWidget* parent, int templateId, unsigned style, int controlId) {
    return Create(parent, QStringLiteral("#%1").arg(templateId), style, controlId) ? 1 : 0;
}

int VRDialogBar::Create(QWidget* parent, const QString& templateName, unsigned style, int controlId) {
    // A null parent leaves the one given to the constructor.
    if (parent) setParent(parent);
    setObjectName(templateName);
    style_ = style;
    controlId_ = controlId;
    return OnInitBar() ? 1 : 0;
}

int VRDialogBar::OnInitBar() { return UpdateData(false) ? 1 : 0; }

bool VRDialogBar::UpdateData(bool) { return true; }
