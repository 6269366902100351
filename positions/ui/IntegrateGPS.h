#pragma once
// The GPS integration wizard: the user picks a recording folder and a GPS
// track file (the folder's "gps.txt" when there is one, else that of the
// folder above, as a download split into night folders has it), confirms,
// and the position at each recording's start is written into its header
// (GpsIntegration); a download's folder takes the recordings of its night
// folders. Recordings before or after the track can be given its
// first or last position. Then the map page of the folder is offered,
// written beside the recordings and opened with the desktop's browser.
// UI thread only.
#include <QString>
#include <QWizard>

#include "positions/GpsIntegration.h"

class QLabel;
class QLineEdit;

class IntegrateGPS : public QWizard {
    Q_OBJECT
public:
    enum Page { FolderPage = 0, GpsFilePage = 1, ConfirmPage = 2 };

    explicit IntegrateGPS(QWidget* parent = nullptr);

    // Runs the wizard seeded with a folder (may be empty). Returns the path
    // of the first recording (by start time) of the chosen folder, the
    // folder (ending with '/') when it holds none, or "CANCEL" when the
    // wizard stopped or the user cancelled.
    static QString Run(QWidget* parent, const QString& seedFolder);

    // Makes the main window's "&GPS Integration Wizard" (32774) run the
    // wizard and open the first recording of the folder when there is one.
    static void RegisterCommand();

    void SetSeedFolder(const QString& folder);
    QLineEdit* FolderEdit() const { return folder_; }
    QLineEdit* GpsFileEdit() const { return gpsFile_; }
    // The confirmation page: what will be changed, and from which track.
    QLabel* WarningLabel() const { return warning_; }
    QLabel* SummaryLabel() const { return summary_; }
    const QString& Result() const { return result_; }
    const GpsIntegration& Engine() const { return engine_; }

    bool validateCurrentPage() override;
    void initializePage(int id) override;

public slots:
    void OnBrowseFolder();
    void OnBrowseGpsFile();
    // Writes the positions (on Finish), then offers the map page.
    void accept() override;

private:
    QString Folder() const;  // the folder text, ending with '/'
    bool WritePositions();   // false when nothing was written and the wizard should stay
    void WriteMapPage();

    GpsIntegration engine_;
    QString loadedGpsFile_;
    QString result_ = QStringLiteral("CANCEL");
    QLineEdit* folder_;
    QLineEdit* gpsFile_;
    QLabel* gpsNote_;
    QLabel* warning_;
    QLabel* summary_;
};
