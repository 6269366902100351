#pragma once
// "Label Counting Settings": counts the species labels of the ZC files of a
// folder tree into a tab-separated table per file, per time bin of a night
// or per night (tools/LabelCounting), with optional dummy rows and a total
// period. Its choices are kept in the LabelCounter* settings. Command 33294
// "Count Labels". UI thread only, except the job.
#include <string>

#include "core/VRT64.h"
#include "tools/ui/FolderJobDlg.h"

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QRadioButton;

class LabelCounter : public FolderJobDlg {
    Q_OBJECT
public:
    explicit LabelCounter(QWidget* parent = nullptr);
    ~LabelCounter() override;

    static void RegisterCommand();

    QPushButton* ChangeButton() const { return change_; }
    QRadioButton* LevelButton(int n) const { return levels_[n]; }
    QRadioButton* FormatButton(int f) const { return formats_[f]; }
    QRadioButton* DummyButton(int d) const { return dummies_[d]; }
    QCheckBox* UseBox() const { return use_; }
    QDateTimeEdit* FromPicker() const { return from_; }
    QDateTimeEdit* ToPicker() const { return to_; }
    const std::string& StartFolder() const { return start_; }

    // The picker's time as a VRT64 (the clock as shown) and back.
    static VRT64 FromPickerTime(const QDateTimeEdit* picker);
    static void SetPickerTime(QDateTimeEdit* picker, const VRT64& t);

public slots:
    void OnChange();
    void OnRun() override;
    void UpdateEnabled();

private:
    int Checked(QRadioButton* const* buttons, int count) const;
    void StoreSettings();

    std::string start_;
    QLabel* startText_ = nullptr;
    QPushButton* change_ = nullptr;
    QRadioButton* levels_[5] = {};
    QRadioButton* formats_[8] = {};
    QRadioButton* days_[2] = {};
    QRadioButton* dummies_[3] = {};
    QCheckBox* use_ = nullptr;
    QDateTimeEdit *from_ = nullptr, *to_ = nullptr;
    QLabel *fromLabel_ = nullptr, *toLabel_ = nullptr, *periodLabel_ = nullptr;
};
