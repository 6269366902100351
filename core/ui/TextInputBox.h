#pragma once
// Modal "Please enter text" box asking for one line of text. Set title and,
// where there is one, an initial text; run exec(); on 1 (OK) read text.
// Cancel gives 0 and text is then to be ignored. UI thread only.
#include <QDialog>
#include <QString>

class QLineEdit;

class TextInputBox : public QDialog {
    Q_OBJECT
public:
    explicit TextInputBox(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return edit_; }

    QString text;
    QString title;

protected:
    // On showing: the edit field gets text, the window title, the focus.
    void showEvent(QShowEvent* e) override;

public slots:
    void accept() override;

private:
    QLineEdit* edit_;
};
