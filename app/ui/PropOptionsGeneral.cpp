/*
 * Shows five switches and a delay list. The switches travel from the public members to the boxes
 * in Load and back in Store, so the caller sets the members before Load and reads them after
 * Store. The delay bypasses both members and Store: it is read from theConfiguration in Load and
 * written there when the user picks an entry.
 */
#include "app/ui/PropOptionsGeneral.h"

#include "core/VRconfiguration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr int kDelays[] = {0, 50, 75, 100, 150, 200, 300, 400, 600};

QCheckBox* Box(QWidget* parent, int id, const char* text) {
    auto* box = new QCheckBox(QString::fromLatin1(text), parent);
    box->setObjectName(QStringLiteral("check%1").arg(id));
    return box;
}

}  // namespace

PropOptionsGeneral::PropOptionsGeneral(QWidget* parent) : PropOptionsPage(QStringLiteral("General"), parent) {
    auto* layout = new QVBoxLayout(this);
    restore_ = Box(this, 1471, "Restore previous file/s");
    register_ = Box(this, 1535, "Register File Types at startup");
    auto* measurements = new QGroupBox(QStringLiteral("Measurements"), this);
    legacy_ = Box(measurements, 1550, "Use only legacy measurements");
    (new QVBoxLayout(measurements))->addWidget(legacy_);
    // Disabling the group disables the box inside it, so the user can't change it and Store hands
    // back the value Load put there.
    measurements->setEnabled(false);
    delay_ = new QComboBox(this);
    delay_->setObjectName(QStringLiteral("combo1564"));
    // The number is kept as item data beside its text, so that Load can find an entry by value and
    // the handler can read it without parsing.
    for (int d : kDelays) delay_->addItem(QString::number(d), d);
    duplicates_ = Box(this, 1572, "Allow duplicate Species labels");
    makeZc_ = Box(this, 1608, "Generate .zc files");
    layout->addWidget(restore_);
    layout->addWidget(register_);
    layout->addWidget(measurements);
    layout->addWidget(new QLabel(QStringLiteral("Change File Delay (ms)"), this));
    layout->addWidget(delay_);
    layout->addWidget(duplicates_);
    layout->addWidget(makeZc_);
    layout->addStretch();
    // The delay is stored as soon as it is chosen.
    connect(delay_, &QComboBox::activated, this,
            [this](int index) { theConfiguration.ChangeFileDelay_ms = delay_->itemData(index).toInt(); });
}

void PropOptionsGeneral::Load() {
    restore_->setChecked(restoreFiles);
    register_->setChecked(registerFileTypes);
    legacy_->setChecked(legacyMeasurements);
    duplicates_->setChecked(allowDuplicateLabels);
    makeZc_->setChecked(makeZcFiles);
    // 75 is found at index 2. A delay not in the list, such as 120, shows the first entry, 0, but
    // the setting stays 120 until the user picks something, because setCurrentIndex does not emit
    // activated.
    const int index = delay_->findData(theConfiguration.ChangeFileDelay_ms);
    delay_->setCurrentIndex(index < 0 ? 0 : index);
}

bool PropOptionsGeneral::Store(QString&) {
    restoreFiles = restore_->isChecked();
    registerFileTypes = register_->isChecked();
    legacyMeasurements = legacy_->isChecked();
    allowDuplicateLabels = duplicates_->isChecked();
    makeZcFiles = makeZc_->isChecked();
    return true;
}
