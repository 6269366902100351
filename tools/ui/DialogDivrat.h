#pragma once
// "Modify Division Ratios": the old ratio (fix mode only) and the new one,
// each chosen from the eleven ratios 1 to 64, for a number of selected
// files. On OK From() and To() give the chosen numbers (0 when nothing is
// chosen, which OK refuses). UI thread only.
#include <QDialog>

class QLabel;
class QListWidget;

class DialogDivrat : public QDialog {
    Q_OBJECT
public:
    // fixMode: both lists; otherwise the From list is disabled and empty.
    DialogDivrat(bool fixMode, long selectedFiles, QWidget* parent = nullptr);

    int From() const { return from_; }
    int To() const { return to_; }
    QListWidget* FromList() const { return fromList_; }
    QListWidget* ToList() const { return toList_; }
    // Chooses the entry of that ratio in a list; false when there is none.
    static bool Choose(QListWidget* list, int ratio);

public slots:
    void accept() override;

private:
    bool fixMode_;
    int from_ = 0, to_ = 0;
    QListWidget* fromList_;
    QListWidget* toList_;
};
