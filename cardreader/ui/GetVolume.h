#pragma once
// "Select Volume": the removable disks with a card in them, for Disk Fixer
// to read raw. After OK (or a double-click) Chosen() holds the entry's text,
// "Drive /dev/sdb - 1907 Mb". UI thread only.
#include <QDialog>
#include <QString>

class QListWidget;

class GetVolume : public QDialog {
    Q_OBJECT
public:
    explicit GetVolume(QWidget* parent = nullptr);
    QString Chosen() const { return chosen_; }
    void accept() override;

private:
    QListWidget* list_;
    QString chosen_;
};
