/*
 * Keeps one line of text in label and copies it into a QLabel once the window is built. Text set
 * before CreateWithTitle is kept and becomes the first text shown.
 */
#include "core/ui/DialogLabelProgress.h"

#include "platform/ui/DialogUnits.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

DialogLabelProgress::DialogLabelProgress(QWidget*) : QDialog(nullptr) {}

bool DialogLabelProgress::CreateWithTitle(const QString& title) {
    if (!text_) {
        setFixedSize(platform::DluSize(165, 22));
        text_ = new QLabel(label, this);
        text_->setObjectName(QStringLiteral("static3001"));
        text_->setGeometry(platform::DluRect(1, 3, 162, 16));
    }
    setWindowTitle(title);
    // Half the window's size taken from the screen's centre gives the top left corner.
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
    show();
    return true;
}

void DialogLabelProgress::SetLabel(const QString& text) {
    label = text;
    if (text_) {
        text_->setText(label);
        text_->repaint();
    }
}
