/*
 * Shows the folder and file a scan is working on and records a press of STOP. Texts come in
 * through folderText and fileText and reach the labels by UpdateTexts; the button does no more
 * than set stopRequested, so the scan itself decides where it ends.
 */
#include "core/ui/ExecDlg.h"

#include "platform/ui/DialogUnits.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using platform::DluRect;

ExecDlg::ExecDlg(QWidget* parent) : QDialog(parent) {}

void ExecDlg::Create() {
    // stop_ is the last control made, so it marks a finished build; a second Create reuses the
    // controls.
    if (!stop_) {
        setWindowTitle(QStringLiteral("Executing Scan"));
        setFixedSize(platform::DluSize(358, 95));
        auto* l1 = new QLabel(QStringLiteral("Now scanning directory :"), this);
        l1->move(platform::DluX(7), platform::DluY(7));
        auto* g1 = new QGroupBox(this);
        g1->setGeometry(DluRect(7, 17, 344, 21));
        folder_ = new QLabel(this);
        folder_->setObjectName(QStringLiteral("static1102"));
        folder_->setGeometry(DluRect(21, 26, 314, 8));
        auto* l2 = new QLabel(QStringLiteral("Current file :"), this);
        l2->move(platform::DluX(7), platform::DluY(46));
        auto* g2 = new QGroupBox(this);
        g2->setGeometry(DluRect(7, 57, 86, 21));
        file_ = new QLabel(QStringLiteral("Filename.ext"), this);
        file_->setObjectName(QStringLiteral("static1104"));
        file_->setGeometry(DluRect(17, 65, 66, 8));
        stop_ = new QPushButton(QStringLiteral("STOP"), this);
        stop_->setGeometry(DluRect(227, 55, 50, 14));
        connect(stop_, &QPushButton::clicked, this, &ExecDlg::OnStop);
    }
    folderText.clear();
    fileText.clear();
    // A STOP left from an earlier scan would end the new one at once.
    stopRequested = 0;
    UpdateTexts();
    setModal(false);
    show();
}

void ExecDlg::UpdateTexts() {
    if (!folder_) return;
    folder_->setText(folderText);
    file_->setText(fileText);
}

void ExecDlg::OnStop() { stopRequested = 1; }
