#pragma once
// The logger's set-up: the sampling period (index 0..8: 5 s to 15 min) and
// the serial port (index 0..7: ports 1 to 8). Both -1 until set. UI thread.
#include <QDialog>

class QButtonGroup;

class TRHDlgSetup : public QDialog {
    Q_OBJECT
public:
    explicit TRHDlgSetup(QWidget* parent = nullptr);

    int portIndex = -1;
    int samplingIndex = -1;

protected:
    void showEvent(QShowEvent* e) override;
    void accept() override;

private:
    QButtonGroup* sampling_;
    QButtonGroup* port_;
};
