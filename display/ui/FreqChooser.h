#pragma once
// "Choose Custom Frequency Range": a call view's own frequency range, with
// the four ranges used last (the configuration's "CustomFreqRange1".."4",
// most recent first) to pick from.
//
// The caller sets IsLog, LowerFreq and UpperFreq (millihertz), runs exec()
// and, on QDialog::Accepted, reads the same three. OK refuses (with a
// message, the dialog staying open) an upper end that is empty or zero, not
// above the lower end, or too large to hold in millihertz. Closing by OK or
// Cancel enters the range shown into the recent list. UI thread only.
#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;
class QLineEdit;
class QRadioButton;

class FreqChooser : public QDialog {
    Q_OBJECT
public:
    explicit FreqChooser(QWidget* parent = nullptr);

    // The frequency-range service of the call views: true after OK.
    static bool Choose(QWidget* parent, int& freqIsLog, int& fmin, int& fmax);

    int IsLog = 0;
    int UpperFreq = 0;  // mHz
    int LowerFreq = 0;  // mHz
    QString RecentRange[4];
    int ScaleChoice = -1;  // 0 "Log", 1 "Lin"
    QString UpperText;     // kHz
    QString LowerText;     // kHz
    QString RangeText;

    // "Frequency Range: %3d - %3d kHz %s".
    static QString FormatRange(std::int64_t lowerMilliHz, std::int64_t upperMilliHz, bool isLog);

    QLineEdit* LowerEdit() const { return lower_; }
    QLineEdit* UpperEdit() const { return upper_; }
    QRadioButton* LogButton() const { return log_; }
    QRadioButton* LinButton() const { return lin_; }
    // The clickable recent-range texts, 0 most recent.
    QLabel* RecentLabel(int i) const { return recent_[i]; }
    // Parses a range text into the controls, as a click on a recent range does.
    void ParseRange(const QString& text);

public slots:
    void accept() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The controls into the members; false when a value does not fit.
    bool ReadControls(QString* problem);
    void CloseList();

    QLineEdit* lower_;
    QLineEdit* upper_;
    QRadioButton* log_;
    QRadioButton* lin_;
    QLabel* recent_[4];
    bool initialised_ = false;
    bool closed_ = false;
};
