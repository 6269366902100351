#pragma once
// "Desired label": asks for the species label to mark files by. Set label
// (the one used last); run exec(); on 1 (OK) read label (at most 12
// characters). There is only an OK button; Esc cancels. UI thread only.
#include <QDialog>
#include <QString>

class QLineEdit;

class DlgGetDesiredLabel : public QDialog {
    Q_OBJECT
public:
    explicit DlgGetDesiredLabel(QWidget* parent = nullptr);

    QLineEdit* Edit() const { return edit_; }

    QString label;

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLineEdit* edit_;
};
