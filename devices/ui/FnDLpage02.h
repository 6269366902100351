#pragma once
// Wizard page 2, "Choose destination folder for Vireta Fennick data": the
// output folder (Browse) and the options "Folder per night" and "Erase SD
// card"; erasing is offered only for a source on a removable drive.
// UI thread only.
#include <QWizardPage>

class FennickDownloadSheet;
class QCheckBox;
class QLabel;
class QPushButton;

class FnDLpage02 : public QWizardPage {
    Q_OBJECT
public:
    enum Id : int { kText = 4022, kStatus = 4023, kBrowse = 4024, kFolderPerNight = 4026, kErase = 4033 };

    explicit FnDLpage02(FennickDownloadSheet* sheet);

    void initializePage() override;
    void OnBrowse();

    QWidget* Control(int id) const;
    QString Text() const;
    QString StatusText() const;

private:
    FennickDownloadSheet* sheet_;
    QLabel* text_;
    QLabel* status_;
    QPushButton* browse_;
    QCheckBox* folderPerNight_;
    QCheckBox* erase_;
};
