#pragma once
// "About Pontrix": the program's description, version and build date, legal
// notice and comments, from the version values compiled into the program.
#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    enum Id : int { kDescription = 1330, kVersion = 1331, kLegal = 1332, kComments = 1333 };
    explicit CAboutDlg(QWidget* parent = nullptr);
    QString Text(int id) const;

private:
    QLabel* labels_[4] = {};
};
