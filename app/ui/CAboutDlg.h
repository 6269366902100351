#pragma once
// The About box: the program's version texts (description, version line,
// legal notice, author line, as read at start), a few words of thanks and
// help, and the folder the program was loaded from. Modal. UI thread only.
#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The label of a control by its number (1330..1333, 1626), or null.
    QLabel* Text(int control) const;
};
