/*
 * Fills four labels from the compiled-in version values and lets a caller read them back by
 * control id.
 */
#include "cardreader/ui/CAboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "core/VersionInfo.h"
#include "platform/ui/Windows1252.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Pontrix"));
    std::string description, comments, legal, version, product;
    GetVersionInfo(description, comments, legal, version, product);
    auto* layout = new QVBoxLayout(this);
    // The order is that of the Id values, not of GetVersionInfo's arguments: label i carries id
    // 1330 + i, so Text(1332) reads labels_[2], the legal notice. Reordering one without the other
    // returns wrong texts.
    const std::string* texts[4] = {&description, &version, &legal, &comments};
    for (int i = 0; i < 4; ++i) {
        labels_[i] = new QLabel(platform::FromWindows1252(*texts[i]), this);
        labels_[i]->setObjectName(QStringLiteral("ctl%1").arg(kDescription + i));
        layout->addWidget(labels_[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

QString CAboutDlg::Text(int id) const {
    const int i = id - kDescription;
    return i >= 0 && i < 4 ? labels_[i]->text() : QString();
}
