#pragma once
// "New folder name": asks for the name of a new folder. name starts as the
// caller sets it; exec() returns 1 on OK, with name holding the edit's text.
#include <QDialog>
#include <QString>

class QLineEdit;

class DlgNewFolder : public QDialog {
    Q_OBJECT
public:
    explicit DlgNewFolder(QWidget* parent = nullptr);
    QLineEdit* Edit() const { return edit_; }

    QString name;

public slots:
    void accept() override;

protected:
    // On showing: the whole name selected, the focus in the edit field.
    void showEvent(QShowEvent* e) override;

private:
    QLineEdit* edit_;
};
