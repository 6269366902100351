#pragma once
// The common part of the Options sheet's pages: the pointer back to the
// sheet, the exchange of values with the controls, and the colour buttons
// with their sample boxes. A page loads its controls from its values when it
// is first shown (Load) and reads them back, checking ranges, when the user
// leaves it or presses OK (Store). UI thread only.
#include <QString>
#include <QWidget>

#include <functional>

class PropOptions;
class QLabel;
class QPushButton;

class PropOptionsPage : public QWidget {
    Q_OBJECT
public:
    PropOptionsPage(const QString& caption, QWidget* parent = nullptr);

    const QString& Caption() const { return caption_; }
    void SetSheet(PropOptions* sheet) { sheet_ = sheet; }
    PropOptions* Sheet() const { return sheet_; }

    // Values into the controls.
    virtual void Load() {}
    // Controls into the values; false (with the message to show in error)
    // when an entry is refused: the values are then left as they were.
    virtual bool Store(QString& error) {
        (void)error;
        return true;
    }
    // Run when the sheet's OK is pressed and the page has been shown.
    virtual void OnOK() {}

    // Set once the page has been shown (its controls then hold its values).
    bool opened = false;

    // A colour as the settings keep it (red in the low byte, then green,
    // then blue) and back.
    static QColor ToQColor(int colorref);
    static int ToColorRef(const QColor& colour);
    // Paints a sample box in a colour.
    static void PaintSample(QLabel* sample, int colorref);

protected:
    // A push button with its sample box beside it, added to a grid layout
    // row; the button's name is "button<id>", the sample's "sample<id>".
    QPushButton* AddColourButton(class QGridLayout* grid, int row, int column, int buttonId, int sampleId,
                                 const char* text, QLabel** sample);
    PropOptions* sheet_ = nullptr;

private:
    QString caption_;
};
