#pragma once
// The GPS converter dialog: chooses a source file, the time zone and (for
// the spreadsheet table) the thinning, and runs the conversion of its kind
// pair (GPSconverter) on the UI thread, keeping the window alive between
// records so that Stop can end the run. The choices are kept in the
// settings (GPSConverterSourcePathPDA/GPSU, GPSconverterTZ in minutes,
// GPSconverterTimeInterval).
#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class converterGPS : public QDialog {
    Q_OBJECT
public:
    // inputKind 1 PDA or 2 GPSU; outputKind 2 GPSU, 3 Topo, 4 Excel.
    converterGPS(int inputKind, int outputKind, QWidget* parent = nullptr);

    // Makes the main window's "GPS: PDA to GPSU" (33261), "GPS: PDA to
    // Excel" (33404) and "GPS: GPSU to Topo" (33260) open this dialog,
    // modal and without parent. Called once at program start.
    static void RegisterCommands();

    QString SourcePath() const { return source_; }
    QString StatusText() const;
    QLineEdit* ZoneEdit() const { return zone_; }
    QRadioButton* ThinningButton(int i) const { return thin_[i]; }
    QGroupBox* OptionsGroup() const { return options_; }
    QPushButton* RunButton() const { return run_; }
    QPushButton* StopButton() const { return stop_; }
    bool IsRunning() const { return running_; }

public slots:
    void OnSource();
    void OnRun();
    void OnStop() { stopRequested_ = true; }

    void done(int result) override;

private:
    void SetStatus(const QString& text);
    void ShowSource();
    void SaveChoices();
    double ZoneHours() const;
    int Thinning() const;

    int inputKind_, outputKind_;
    QString source_;
    bool stopRequested_ = false;
    bool running_ = false;
    QLabel* sourceLabel_;
    QLabel* status_;
    QLineEdit* zone_;
    QGroupBox* options_;
    QRadioButton* thin_[3];
    QPushButton* run_;
    QPushButton* stop_;
};
