#pragma once
// "General" page of the Options sheet: start-up switches, the measurement
// mode (shown, not editable), the delay when stepping to another file
// (stored at once), duplicate species labels and the ".zc" switch. The
// sheet loads the members from the settings and writes them back when it
// closes. UI thread only.
#include "app/ui/PropOptionsPage.h"

class QCheckBox;
class QComboBox;

class PropOptionsGeneral : public PropOptionsPage {
    Q_OBJECT
public:
    explicit PropOptionsGeneral(QWidget* parent = nullptr);

    void Load() override;
    bool Store(QString& error) override;

    bool restoreFiles = false;
    bool registerFileTypes = false;
    bool legacyMeasurements = false;
    bool allowDuplicateLabels = false;
    bool makeZcFiles = false;

    QCheckBox* RestoreFilesBox() const { return restore_; }
    QComboBox* DelayList() const { return delay_; }

private:
    QCheckBox* restore_;
    QCheckBox* register_;
    QCheckBox* legacy_;
    QCheckBox* duplicates_;
    QCheckBox* makeZc_;
    QComboBox* delay_;
};
