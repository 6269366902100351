#pragma once
// The modal "Download Options" dialog: which outputs a download makes and
// how calls are cut. Load fills the controls from the values, OK checks the
// numbers (a number out of range is refused with a message and the dialog
// stays open) and Store copies the controls back. At least one of "Use"
// and "Save on Cal" is always ticked. UI thread only.
#include <QDialog>
#include <QHash>

#include "cardreader/PontrixDlgValues.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class DlgAutosaveParams : public QDialog {
    Q_OBJECT
public:
    enum Id : int {
        kSplitNights = 1026,
        kDivRatio = 1013,
        kMakeOther = 1048,
        kMakeStatus = 1049,
        kMakeVireta = 1033,
        kSaveOnCal = 1035,
        kUseAuto = 1036,
        kSmooth = 1043,
        kMaxTbc = 1014,
        kLineLength = 1015,
        kZcFilenames = 1028,
        kSaveDatFile = 1027,
        kMakeZca = 1044,
        kZcaRaw = 1045,
        kZca5m = 1046,
        kZca40T10k = 1047,
        kMaxTbcLabel = 1037,
        kLineLengthLabel = 1038,
        kSmoothLabel = 1039,
    };

    explicit DlgAutosaveParams(QWidget* parent = nullptr);

    void Load(const PontrixDlgValues& v);
    // Copies the controls into v (call after OK).
    void Store(PontrixDlgValues& v) const;
    QWidget* Control(int id) const { return controls_.value(id, nullptr); }

    void accept() override;

private:
    QCheckBox* Check(int id) const;
    QLineEdit* Edit(int id) const;
    void UpdateAutoControls();
    void OnUseClicked();
    void OnSaveOnCalClicked();

    QHash<int, QWidget*> controls_;
};
