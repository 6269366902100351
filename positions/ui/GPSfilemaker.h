#pragma once
// The "GPS file maker" dialog: one GPX file for a recording folder
// (GpsFileMaker), run on the UI thread with the window kept alive so that
// the Run button, reading "Stop" during a run, can end it.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class GPSfilemaker : public QDialog {
    Q_OBJECT
public:
    explicit GPSfilemaker(QWidget* parent = nullptr);

    // Opens the dialog modally for a folder (a file path's folder part is
    // taken), with output kind, tree switch and zone from the settings
    // "GPSfilemakerType", "GPSfilemakerTree" and "GPSfilemakerTimezone"
    // (minutes), and stores them back afterwards, whatever the button.
    // The ZC view's "Make GPS File" command calls this.
    static int OpenForFolder(QWidget* parent, const QString& folder);
    // Makes the ZC view's "Make GPS File" (33426) open the dialog with the
    // folder of the file on show. Called once at program start.
    static void RegisterCommand();

    // The values the opener sets before showing and reads afterwards.
    int outputKind = 0;    // 0 GPX, 1 GPSU (not offered)
    int wholeTree = 0;     // not offered
    QString startFolder;   // ends with '/'
    double zoneHours = 0;  // -14 .. 14

    QString StatusText() const;
    QPushButton* RunButton() const { return run_; }
    QLineEdit* ZoneEdit() const { return zone_; }
    QLineEdit* FolderEdit() const { return folder_; }
    bool IsRunning() const { return running_; }

public slots:
    void OnChange();
    void OnRun();

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    bool ReadControls();  // false (and a message) for a zone outside -14 .. 14
    void ShowValues();
    void SetStatus(const QString& text);

    bool running_ = false;
    bool stopRequested_ = false;
    QLineEdit* folder_;
    QCheckBox* tree_;
    QRadioButton* gpx_;
    QRadioButton* gpsu_;
    QLineEdit* zone_;
    QLabel* status_;
    QPushButton* run_;
};
