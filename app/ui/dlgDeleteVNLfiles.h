#pragma once
// "Deleting files from VNL list": asked before marked entries leave a list
// file. After exec() gives 1 (OK), deleteFromDisk tells whether the files
// go from the disk too (set) or from the list only (clear). UI thread only.
#include <QDialog>

class QCheckBox;

class dlgDeleteVNLfiles : public QDialog {
    Q_OBJECT
public:
    explicit dlgDeleteVNLfiles(QWidget* parent = nullptr);

    QCheckBox* DiskCheck() const { return check_; }

    bool deleteFromDisk = false;

public slots:
    void accept() override;

private:
    QCheckBox* check_;
};
