/*
 * Takes a latitude, longitude and time zone as text and passes them to the strategy as soon as all
 * three parse and lie in range. Activation fills the fields from the strategy; from then on each
 * keystroke parses all the fields again and updates the result line. Next parses them once more
 * and lets only a valid position through to the power page.
 */
#include "cardreader/ui/SampStratPositionPage.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstdlib>

#include "cardreader/SamplingStrategy.h"
#include "cardreader/ui/SampStratSheet.h"
#include "core/PathString.h"
#include "platform/ui/MessageBox.h"

SampStratPositionPage::SampStratPositionPage(QWidget* parent)
    : SampStratPage(SampStratSheet::kPosition, QStringLiteral("Enter geographical position"), parent) {
    auto* top = new QVBoxLayout(this);
    top->addWidget(
        new QLabel(QStringLiteral("Becuase you are basing sampling on the sun, a position must be specified"), this));
    auto* form = new QFormLayout;
    latitude_ = Named(new QLineEdit(this), kLatitude);
    longitude_ = Named(new QLineEdit(this), kLongitude);
    zone_ = Named(new QLineEdit(this), kZone);
    form->addRow(QStringLiteral("Latitude (N+ve)"), latitude_);
    form->addRow(QStringLiteral("Longitude (E+ve)"), longitude_);
    form->addRow(QStringLiteral("Time Zone (hours)"), zone_);
    top->addLayout(form);
    top->addWidget(ResultRow());
    top->addStretch(1);
    for (QLineEdit* e : {latitude_, longitude_, zone_})
        connect(e, &QLineEdit::textEdited, this, [this] { OnEdited(); });
}

// The poles themselves are refused while both ends of the longitude and zone ranges are accepted:
// latitude 90 fails, longitude 180 passes. A NaN fails every comparison and so is refused.
bool SampStratPositionPage::IsValidPosition(double latitude, double longitude, double zone) {
    return latitude > -90 && latitude < 90 && longitude >= -180 && longitude <= 180 && zone >= -12 && zone <= 12;
}

// Fails on the first field that is not a number and then leaves the outputs untouched.
// Out-of-range numbers are written to the outputs, so callers must use them only when the result
// is true.
bool SampStratPositionPage::Parse(double& lat, double& lon, double& zone) const {
    double v[3];
    const QLineEdit* edits[3] = {latitude_, longitude_, zone_};
    for (int i = 0; i < 3; ++i) {
        const std::string text = edits[i]->text().trimmed().toStdString();
        // An empty text, a lone sign or a lone point is not a number yet.
        if (!PathString(text).IsDecimalText() || text.find_first_of("0123456789") == std::string::npos) return false;
        v[i] = std::atof(text.c_str());
    }
    lat = v[0];
    lon = v[1];
    zone = v[2];
    return IsValidPosition(lat, lon, zone);
}

void SampStratPositionPage::OnSetActive() {
    sheet_->SetWizardButtons(SampStratSheet::kBack | SampStratSheet::kNext);
    double lat = 0, lon = 0, zone = 0;
    strategy_->GetPositionDegrees(lat, lon, zone);
    // setText does not emit textEdited, so filling the fields does not write back to the strategy
    // through OnEdited.
    latitude_->setText(QString::asprintf("%.4f", lat));
    longitude_->setText(QString::asprintf("%.4f", lon));
    zone_->setText(QString::asprintf("%.1f", zone));
    // This text stands if the stored position is out of range; otherwise ShowRatio replaces it at
    // once.
    SetResult(QStringLiteral("Format incomplete"));
    if (IsValidPosition(lat, lon, zone)) ShowRatio();
}

// While the text is incomplete the strategy keeps the last valid position, and the result line
// says so instead of showing a ratio for it.
void SampStratPositionPage::OnEdited() {
    SetResult(QStringLiteral("Format incomplete"));
    double lat = 0, lon = 0, zone = 0;
    if (!Parse(lat, lon, zone)) return;
    strategy_->SetPositionDegrees(lat, lon, zone);
    ShowRatio();
}

// Goes back through the optional pages in reverse: the sun page if it is on, then the time page,
// then the presets.
int SampStratPositionPage::OnWizardBack() {
    int sun = 0, time = 0;
    strategy_->GetFlexibleModes(sun, time);
    if (sun) return SampStratSheet::kBySun;
    return time ? SampStratSheet::kByTime : SampStratSheet::kSessionPresets;
}

// Tests the text in the fields, not the strategy, which may still hold an earlier valid position.
// Returning -1 keeps the user on this page after the message.
int SampStratPositionPage::OnWizardNext() {
    double lat = 0, lon = 0, zone = 0;
    if (Parse(lat, lon, zone)) return SampStratSheet::kPower;
    platform::ShowMessageBox(this, QStringLiteral("Position error\n  Please enter valid position"),
                             platform::BoxIcon::Warning);
    return -1;
}
