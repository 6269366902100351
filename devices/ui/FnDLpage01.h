#pragma once
// Wizard page 1, "Choose Vireta Fennick data source": lists the mounted
// removable drives that hold card data (ZCA, CSV in the root or in "log",
// DAT) and takes the card folder from a double-click on a row or from a
// file chosen with Browse (its folder; the card's root for a file in the
// card's "log" folder). Next is refused while no source folder is chosen.
// UI thread only.
#include <QWizardPage>
#include <string>

class FennickDownloadSheet;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class FnDLpage01 : public QWizardPage {
    Q_OBJECT
public:
    enum Id : int { kText = 4013, kDriveList = 4018, kBrowse = 4019, kStatus = 4020 };

    explicit FnDLpage01(FennickDownloadSheet* sheet);

    // Fills the drive list from the mounted removable drives; one drive with
    // card data becomes the source at once.
    void ScanDrives();
    void OnDriveDoubleClick(QTreeWidgetItem* item);
    void OnBrowse();

    bool validatePage() override;
    void initializePage() override;

    QWidget* Control(int id) const;
    QString StatusText() const;
    QTreeWidget* DriveList() const { return list_; }

    // "Yes"/"---" answers for one folder: ZCA files, logs (CSV files in it
    // or in its "log" folder), DAT files; extensions in any case.
    static void LookForCardData(const std::string& root, bool& zca, bool& logs, bool& dat);

private:
    void SetStatus(const QString& text);

    FennickDownloadSheet* sheet_;
    QLabel* text_;
    QTreeWidget* list_;
    QPushButton* browse_;
    QLabel* status_;
};
