#pragma once
// Wizard page 3738: latitude, longitude (degrees, north and east positive)
// and time zone (hours). Only a complete, in-range position reaches the
// strategy; Next refuses any other.
#include "cardreader/ui/SampStratPage.h"

class QLineEdit;

class SampStratPositionPage : public SampStratPage {
    Q_OBJECT
public:
    enum Id : int { kLatitude = 3856, kLongitude = 3857, kZone = 3899 };

    explicit SampStratPositionPage(QWidget* parent = nullptr);
    void OnSetActive() override;
    int OnWizardBack() override;
    int OnWizardNext() override;
    // -90 < latitude < 90, -180 <= longitude <= 180, -12 <= zone <= 12.
    static bool IsValidPosition(double latitude, double longitude, double zone);

private:
    void OnEdited();
    bool Parse(double& lat, double& lon, double& zone) const;

    QLineEdit* latitude_;
    QLineEdit* longitude_;
    QLineEdit* zone_;
};
