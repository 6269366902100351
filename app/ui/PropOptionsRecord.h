#pragma once
// "Record" page of the Options sheet: the folder and default header of new
// recordings, the recorder's division ratio, the monitor-mode trigger
// (longest time between calls, line length, slack), the calibration-tone
// choice and the quick-entry species list. The caller copies the folder and
// the scroll choice in and out; the page's own settings are stored by OnOK
// only. UI thread only.
#include "app/ui/PropOptionsPage.h"

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;

class PropOptionsRecord : public PropOptionsPage {
    Q_OBJECT
public:
    explicit PropOptionsRecord(QWidget* parent = nullptr);

    void Load() override;
    bool Store(QString& error) override;
    void OnOK() override;

    // The division ratios of the list, in order.
    static constexpr int kRatios[11] = {1, 2, 4, 5, 8, 10, 16, 20, 32, 40, 64};
    // The list position of a ratio; one not in the list gives 6 (16).
    static int RatioPosition(int ratio);

    // Copied in and out by the caller.
    std::string folder;
    bool scroll = false;

    // Loaded from the settings with the page.
    std::string header;
    int ratioPosition = 6;
    double maxTbcSeconds = 5.0;
    int lineLength = 5;
    int slack = 1;
    bool useCalTone = true;

    QLineEdit* MaxTbcEdit() const { return maxTbc_; }
    QLineEdit* LineLengthEdit() const { return lineLength_; }
    QLineEdit* SlackEdit() const { return slack_; }
    QSpinBox* RatioSpin() const { return spin_; }
    QListWidget* RatioList() const { return ratios_; }
    QLabel* FolderText() const { return folder_; }
    QLabel* SpeciesListText() const { return speciesList_; }

private:
    void Browse();
    void EditHeader();
    void EditSpeciesList();

    QLabel* folder_;
    QCheckBox* scroll_;
    QListWidget* ratios_;
    QSpinBox* spin_;
    QLineEdit* maxTbc_;
    QLineEdit* lineLength_;
    QLineEdit* slack_;
    QCheckBox* calTone_;
    QLabel* speciesList_;
};
