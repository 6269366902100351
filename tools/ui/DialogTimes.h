#pragma once
// The time-correction dialog of the folder header tool: two date-time
// pickers, "Old" and "New", and the check box "Correct Filenames". The
// caller sets both times and the check box, runs exec() and on OK reads the
// times back; the correction is New minus Old.
//
// Times are calendar times in whole seconds since 1970-01-01 00:00 (UTC),
// shown as the local clock reads them. UI thread only.
#include <QDialog>

#include <cstdint>

class QCheckBox;
class QDateTimeEdit;

class DialogTimes : public QDialog {
    Q_OBJECT
public:
    // The pickers' display format.
    static constexpr const char* kFormat = "dd MMM yyyy  HH:mm:ss";

    explicit DialogTimes(QWidget* parent = nullptr);

    // What the dialog exchanges: filled into the controls when it is shown,
    // read back from them on OK.
    std::int64_t newTime = 0;  // picker "New"
    std::int64_t oldTime = 0;  // picker "Old"
    int correctFilenames = 1;

    QDateTimeEdit* OldPicker() const { return old_; }
    QDateTimeEdit* NewPicker() const { return new_; }
    QCheckBox* FilenamesBox() const { return filenames_; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QDateTimeEdit* old_;
    QDateTimeEdit* new_;
    QCheckBox* filenames_;
};
