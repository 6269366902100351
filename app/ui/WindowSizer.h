#pragma once
// "Set Window Size": a window width and height in pixels, each in an
// editable drop-down holding 80, 160, ... 1280. Any number may be typed.
// Set width and height before exec; read them afterwards whatever exec
// returned: closing by OK or Cancel alike reads the boxes (the number at the
// start of each text, 0 when there is none). UI thread only.
#include <QDialog>

class QComboBox;

class WindowSizer : public QDialog {
    Q_OBJECT
public:
    explicit WindowSizer(QWidget* parent = nullptr);

    int width = 0;
    int height = 0;

    QComboBox* WidthBox() const { return widthBox_; }
    QComboBox* HeightBox() const { return heightBox_; }

    // The decimal number at the start of text (leading blanks and a sign
    // allowed, as the C library reads it); 0 when there is none.
    static int LeadingNumber(const QString& text);

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QComboBox* widthBox_;
    QComboBox* heightBox_;
};
