#pragma once
// The logger dialog of a temperature and humidity graph window
// ("MultiChannel Moistrix Logger"): Run, Stop, Setup and Quit, the current
// time, the last measurement, a status line and the three values of each
// of the eight channels. It runs nothing itself: it tells its view through
// the callbacks and shows what the view hands it. UI thread only.
#include <QDialog>
#include <functional>
#include <map>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

class TRHLogger : public QDialog {
    Q_OBJECT
public:
    explicit TRHLogger(QWidget* parent = nullptr);

    // Chooses the output file on Run: the current path in, the chosen path
    // out (empty: cancelled). Replaceable for tests.
    using SaveChooser = std::function<QString(QWidget* parent, const QString& current)>;
    static SaveChooser& Chooser();

    // Called by Run (after the set-up is stored) and Stop.
    std::function<void()> onStart;
    std::function<void()> onStop;
    // Called when the port, sampling index or output path changed.
    std::function<void()> onSetup;

    int portIndex = 0;
    int samplingIndex = 0;
    std::string outputPath;
    bool Running() const { return running_; }

    // Channel 1..8; any other channel clears every value and "Last Measure".
    void ShowReading(int channel, double temperature, double humidity, double dewPoint, const std::string& hhmmss);
    void ShowStatus(const QString& text);

    // Controls by their ids (1000 Run, 1001 Stop, 1002 Setup, 1004, 1022,
    // 1023 and the value fields).
    QWidget* Control(int id) const;
    // The ids of channel n's temperature, humidity and dew-point fields.
    static int FieldId(int channel, int which);

    void Run();
    void Stop();
    void Setup();
    void Quit();

private:
    QLabel* label(int id) const;
    std::map<int, QWidget*> controls_;
    bool running_ = false;
};
