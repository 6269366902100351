#pragma once
// The time correction of a multi-channel file: an old and a new time (the
// shift is their difference) and whether the file names are to be
// corrected too. The caller may set OldTime, NewTime (calendar times in
// whole seconds, local clock) and CorrectFileNames before exec() and reads
// the three after OK; both times start at the current time. UI thread only.
#include <QDialog>

#include <ctime>

class QCheckBox;
class QDateTimeEdit;

class DlgTimeFixer : public QDialog {
    Q_OBJECT
public:
    explicit DlgTimeFixer(QWidget* parent = nullptr);

    int CorrectFileNames = 0;
    std::time_t NewTime = 0;
    std::time_t OldTime = 0;

    QDateTimeEdit* OldPicker() const { return old_; }   // control 1009
    QDateTimeEdit* NewPicker() const { return new_; }   // control 1011
    QCheckBox* CorrectNames() const { return names_; }  // control 1207

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QDateTimeEdit* old_;
    QDateTimeEdit* new_;
    QCheckBox* names_;
};
