/*
 * Shows a folder, output type and time zone, and runs GpsFileMaker on them from a button click.
 * The public fields are the dialog's state: ShowValues copies them to the controls, and
 * ReadControls copies type, tree and zone back once the zone is valid. A run stays inside OnRun
 * while its pump hook handles window events, so OnRun and done can be entered again during it;
 * running_ and stopRequested_ tell those nested calls what to do. OpenForFolder loads the fields
 * from the configuration and stores them afterwards.
 */
#include "positions/ui/GPSfilemaker.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "core/PathString.h"
#include "core/VRconfiguration.h"
#include "display/ui/CallViewCommandIds.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/ViewToolDialogs.h"
#include "platform/ui/MessageBox.h"
#include "positions/GpsFileMaker.h"
#include "positions/ui/GpsChoosers.h"

GPSfilemaker::GPSfilemaker(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("GPS file maker"));
    auto* layout = new QVBoxLayout(this);
    auto* folderBox = new QGroupBox(QStringLiteral("Start Folder"), this);
    auto* folderRow = new QHBoxLayout(folderBox);
    folder_ = new QLineEdit(folderBox);
    folder_->setReadOnly(true);
    // Chosen with "Change" only: drawn on the dialog's own background so
    // that it does not look like a field to type into.
    QPalette look = folder_->palette();
    look.setColor(QPalette::Base, look.color(QPalette::Window));
    folder_->setPalette(look);
    auto* change = new QPushButton(QStringLiteral("Change"), folderBox);
    tree_ = new QCheckBox(QStringLiteral("Tree"), folderBox);
    // Greyed out, but still set by ShowValues and read by ReadControls, so the configured value
    // passes through the dialog unchanged.
    tree_->setEnabled(false);
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(change);
    folderRow->addWidget(tree_);
    layout->addWidget(folderBox);

    auto* row = new QHBoxLayout;
    auto* typeBox = new QGroupBox(QStringLiteral("Output file type"), this);
    auto* typeLayout = new QVBoxLayout(typeBox);
    gpx_ = new QRadioButton(QStringLiteral("GPX"), typeBox);
    gpsu_ = new QRadioButton(QStringLiteral("GPSU"), typeBox);
    gpsu_->setEnabled(false);
    typeLayout->addWidget(gpx_);
    typeLayout->addWidget(gpsu_);
    row->addWidget(typeBox);
    auto* zoneBox = new QGroupBox(QStringLiteral("Time Zone"), this);
    zone_ = new QLineEdit(zoneBox);
    zone_->setAlignment(Qt::AlignRight);
    (new QVBoxLayout(zoneBox))->addWidget(zone_);
    row->addWidget(zoneBox);
    layout->addLayout(row);

    status_ = new QLabel(QStringLiteral("Status"), this);
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    run_ = new QPushButton(QStringLiteral("Run"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    // Enter in the zone field therefore closes the dialog. The other two buttons give up
    // auto-default, since a focused auto-default button would take over the Enter key.
    close->setDefault(true);
    run_->setAutoDefault(false);
    change->setAutoDefault(false);
    buttons->addWidget(run_);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(change, &QPushButton::clicked, this, &GPSfilemaker::OnChange);
    connect(run_, &QPushButton::clicked, this, &GPSfilemaker::OnRun);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

QString GPSfilemaker::StatusText() const { return status_->text(); }

// The fields must be set before the dialog is shown, because this is where they reach the
// controls.
void GPSfilemaker::showEvent(QShowEvent* e) {
    SetStatus(QString());
    ShowValues();
    QDialog::showEvent(e);
}

void GPSfilemaker::ShowValues() {
    folder_->setText(startFolder);
    tree_->setChecked(wholeTree != 0);
    gpx_->setChecked(outputKind == 0);
    gpsu_->setChecked(outputKind == 1);
    zone_->setText(QString::number(zoneHours, 'g', 10));
}

bool GPSfilemaker::ReadControls() {
    bool ok = false;
    const double hours = zone_->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(hours) || hours < -14 || hours > 14) {
        platform::ShowMessageBox(this, QStringLiteral("Please enter a number between -14 and 14."),
                                 platform::BoxIcon::Warning);
        zone_->setFocus();
        return false;
    }
    zoneHours = hours;
    outputKind = gpsu_->isChecked() ? 1 : 0;
    wholeTree = tree_->isChecked() ? 1 : 0;
    return true;
}

void GPSfilemaker::SetStatus(const QString& text) {
    status_->setText(text);
    // Draws at once instead of waiting for the event loop, which the run is holding up.
    status_->repaint();
}

void GPSfilemaker::OnChange() {
    // Takes over what the user has set so far, as ShowValues below rewrites every control. After a
    // refused zone the choice of folder goes on, and the last accepted zone returns to the field.
    ReadControls();
    const QString chosen = gpsui::ChooseFolder(this, QStringLiteral("Select Start Folder"), startFolder);
    if (chosen.isEmpty())
        platform::ShowMessageBox(this, QStringLiteral("Cancelled by user"), platform::BoxIcon::Warning);
    else
        startFolder = chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/');
    ShowValues();
}

void GPSfilemaker::OnRun() {
    // A click on "Stop" arrives here from processEvents, inside the first call's maker.Run. It
    // only raises the flag and returns; the outer call does the ending.
    if (running_) {
        stopRequested_ = true;
        return;
    }
    if (!ReadControls()) return;
    if (startFolder.isEmpty()) {
        platform::ShowMessageBox(this, QStringLiteral("Error in startpath"), platform::BoxIcon::Warning);
        return;
    }
    run_->setText(QStringLiteral("Stop"));
    // Cleared before the run starts, or a stop from the previous run would end this one too.
    stopRequested_ = false;
    running_ = true;
    GpsFileMaker maker;
    maker.hooks.pump = [] { QApplication::processEvents(QEventLoop::AllEvents); };
    maker.hooks.stopRequested = [this] { return stopRequested_; };
    maker.hooks.status = [this](const std::string& s) { SetStatus(QString::fromStdString(s)); };
    // The maker takes the zone in whole minutes: 5.5 hours become 330, and -3.5 become -210.
    const int result = maker.Run(gpsui::PathBytes(startFolder), static_cast<int>(zoneHours * 60));
    if (!maker.messageText.empty())
        platform::ShowMessageBox(
            this, gpsui::PathText(maker.messageText),
            result == GpsFileMaker::Stopped ? platform::BoxIcon::Information : platform::BoxIcon::Warning);
    run_->setText(QStringLiteral("Run"));
    running_ = false;
}

// Accept, reject and the window's close button all lead here, so each of them checks the zone.
// Closing during a run comes from the pump inside OnRun, so exec in OpenForFolder cannot return,
// and the dialog cannot be destroyed, before OnRun has finished.
void GPSfilemaker::done(int result) {
    if (running_) {  // a run in progress stops at its next point; the dialog closes now
        stopRequested_ = true;
        QDialog::done(result);
        return;
    }
    if (!ReadControls()) return;  // the zone must be corrected first
    QDialog::done(result);
}

void GPSfilemaker::RegisterCommand() {
    ViewToolDialogs::Register(cmd::kMakeGpsFile, [](QuenfelView& view) {
        // The file selector's current path goes first; a view without a selector gives its
        // document's path.
        const std::string shown = view.Selector() ? view.Selector()->GetCurrentPath() : view.DocumentPath();
        OpenForFolder(&view, gpsui::PathText(shown));
    });
}

int GPSfilemaker::OpenForFolder(QWidget* parent, const QString& folder) {
    GPSfilemaker dlg(parent);
    dlg.startFolder = gpsui::PathText(PathString::LocalFolderPart(gpsui::PathBytes(folder)));
    dlg.outputKind = theConfiguration.GPSfilemakerType;
    dlg.wholeTree = theConfiguration.GPSfilemakerTree;
    dlg.zoneHours = theConfiguration.GPSfilemakerTimezone / 60.0;
    const int result = dlg.exec();
    // The dialog is closed but still exists here. Its fields hold the last accepted values, which
    // is why they can be stored without another check.
    theConfiguration.GPSfilemakerType = dlg.outputKind;
    theConfiguration.GPSfilemakerTree = dlg.wholeTree;
    theConfiguration.GPSfilemakerTimezone = static_cast<int>(dlg.zoneHours * 60);
    return result;
}
