#pragma once
// "Please Wait ...." window with a progress bar, kept up to date by a long
// operation on the UI thread. Modeless; visible from construction on.
// UI thread only.
#include <QDialog>

class QProgressBar;

class DialogProgress : public QDialog {
    Q_OBJECT
public:
    explicit DialogProgress(QWidget* parent = nullptr);

    void SetPos(int pos);
    // Range from the smaller to the larger of the two.
    void SetRange(int a, int b);
    // Maps the real range [min(a,b), max(a,b)] onto the bar's 0..1000000 and
    // sets that bar range. With a == b the previous mapping stays.
    void SetScaledRange(double a, double b);
    // Moves the bar to the mapped value (rounded, halves up); values outside
    // the mapped range leave the bar where it is.
    void SetScaledPos(double value);

    int Pos() const;
    int Minimum() const;
    int Maximum() const;

    static constexpr int kScaledMax = 1000000;

private:
    QProgressBar* bar_;
    double scale_ = 1.0;
    double low_ = 0.0;
};
