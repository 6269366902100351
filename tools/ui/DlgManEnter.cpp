/*
 * Edits a manually entered position: latitude and longitude as unsigned degrees with a separate
 * hemisphere, plus an elevation. The constructor fills the controls from its argument, and accept
 * writes them back into position.
 */
#include "tools/ui/DlgManEnter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

// The controls are filled from p only here, so a change made to position after construction is not
// shown, and OK overwrites it.
DlgManEnter::DlgManEnter(const VyrHeadManualPosition& p, QWidget* parent) : QDialog(parent), position(p) {
    setWindowTitle(QStringLiteral("Enter Waypoint Data"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    datum_ = new QComboBox(this);
    datum_->addItem(QStringLiteral("WGS84"));
    datum_->setCurrentIndex(0);
    latitude_ = new QDoubleSpinBox(this);
    // Range and decimals must be set before the value, because the spin box fits a value to its
    // current limits. With Qt's defaults of 99.99 and two decimals, a longitude of 150.123456
    // would be cut to 99.99.
    latitude_->setRange(0, 90);
    latitude_->setDecimals(6);
    latitude_->setValue(p.latitude);
    latSign_ = new QComboBox(this);
    latSign_->addItems({QStringLiteral("N"), QStringLiteral("S")});
    // A sign other than 0 means south; 33.5 S is held as latitude 33.5 with latitudeSign 1.
    latSign_->setCurrentIndex(p.latitudeSign ? 1 : 0);
    longitude_ = new QDoubleSpinBox(this);
    longitude_->setRange(0, 180);
    longitude_->setDecimals(6);
    longitude_->setValue(p.longitude);
    lonSign_ = new QComboBox(this);
    lonSign_->addItems({QStringLiteral("E"), QStringLiteral("W")});
    lonSign_->setCurrentIndex(p.longitudeSign ? 1 : 0);
    elevation_ = new QSpinBox(this);
    // The default range of a QSpinBox ends at 99, so here too the range comes before the value.
    elevation_->setRange(-500, 12000);
    elevation_->setValue(p.elevation);
    auto pair = [this](QWidget* a, QWidget* b) {
        auto* row = new QHBoxLayout;
        row->addWidget(a);
        row->addWidget(b);
        return row;
    };
    form->addRow(QStringLiteral("Datum"), datum_);
    form->addRow(QStringLiteral("Latitude"), pair(latitude_, latSign_));
    form->addRow(QStringLiteral("Longitude"), pair(longitude_, lonSign_));
    form->addRow(QStringLiteral("Elevation"), elevation_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgManEnter::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgManEnter::reject);
    layout->addWidget(buttons);
}

void DlgManEnter::accept() {
    // Qt gives -1 for a combo box without a selection; that is stored as the first datum.
    position.datumIndex = datum_->currentIndex() < 0 ? 0 : datum_->currentIndex();
    position.latitude = latitude_->value();
    position.latitudeSign = latSign_->currentIndex() == 1 ? 1 : 0;
    position.longitude = longitude_->value();
    position.longitudeSign = lonSign_->currentIndex() == 1 ? 1 : 0;
    position.elevation = elevation_->value();
    QDialog::accept();
}
