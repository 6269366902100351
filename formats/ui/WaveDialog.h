#pragma once
// "Make Wave File": how a zero-crossing recording is turned into a WAV
// signal (division ratio, time expansion, stretching, shape, ramps), with
// four presets. The caller sets the selections (indices, -1 = none) and the
// shape before exec(); when the dialog ends (OK or Cancel alike) the
// selections are read back and the six results set from the numbers stored
// with the selected entries (-1 for a list without a selection). The caller
// uses the results only after OK. UI thread only.
#include <QDialog>

class QListWidget;
class QRadioButton;
class QCheckBox;

class WaveDialog : public QDialog {
    Q_OBJECT
public:
    explicit WaveDialog(QWidget* parent = nullptr);

    // Results.
    int minGap = 0;  // microseconds
    double timeExpansion = 0;
    double stretching = 0;
    double rampDown = 0;
    double rampUp = 0;
    double divisionRatio = 0;
    // Selections.
    int shape = -1;  // 0 "Sine", 1 "Square", -1 none
    int divisionRatioIndex = -1;
    int rampDownIndex = -1;
    int rampUpIndex = -1;
    int stretchingIndex = -1;
    int timeExpansionIndex = -1;
    int minGapIndex = -1;
    int wholeFolder = 0;

    QListWidget* List(int id) const;  // by control id: 1207, 1203, 1206, 1204, 1205, 1419

public slots:
    void OnDetector16();
    void OnStretch4();
    void OnTimeExpand();
    void OnAudible();
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OnInitDialog();
    void MoveFieldsToControls();
    void MoveControlsToFields();
    void Preset(int ratio, int expansion, int stretch, int up, int down, int shapeValue);

    QListWidget* divisionRatioList_;
    QListWidget* timeExpansionList_;
    QListWidget* stretchingList_;
    QListWidget* rampUpList_;
    QListWidget* rampDownList_;
    QListWidget* minGapList_;
    QRadioButton* sine_;
    QRadioButton* square_;
    QCheckBox* wholeFolderBox_;
    bool initialised_ = false;
};
