#pragma once
// "Enter Waypoint Data": datum (only WGS84), latitude 0 to 90 with N/S,
// longitude 0 to 180 with E/W and elevation -500 to 12000 m. The caller
// sets position before exec() and reads it back after OK. UI thread only.
#include <QDialog>

#include "tools/VyrHeadDoc.h"

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;

class DlgManEnter : public QDialog {
    Q_OBJECT
public:
    explicit DlgManEnter(const VyrHeadManualPosition& position, QWidget* parent = nullptr);

    VyrHeadManualPosition position;

    QComboBox* Datum() const { return datum_; }
    QDoubleSpinBox* Latitude() const { return latitude_; }
    QDoubleSpinBox* Longitude() const { return longitude_; }
    QSpinBox* Elevation() const { return elevation_; }

public slots:
    void accept() override;

private:
    QComboBox* datum_;
    QDoubleSpinBox* latitude_;
    QComboBox* latSign_;
    QDoubleSpinBox* longitude_;
    QComboBox* lonSign_;
    QSpinBox* elevation_;
};
