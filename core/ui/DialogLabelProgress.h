#pragma once
// "Please Wait ...." window with one line of text, for long operations on the
// UI thread. No window exists until CreateWithTitle; the window has no parent
// (parent is accepted for symmetry and not used). UI thread only.
#include <QDialog>
#include <QString>

class QLabel;

class DialogLabelProgress : public QDialog {
    Q_OBJECT
public:
    explicit DialogLabelProgress(QWidget* parent = nullptr);

    // Builds and shows the window, centred, with title as its caption.
    bool CreateWithTitle(const QString& title);
    // Stores text and shows it at once.
    void SetLabel(const QString& text);

    QString label;

private:
    QLabel* text_ = nullptr;
};
