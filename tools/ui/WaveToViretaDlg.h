#pragma once
// "Convert WAV file to Vireta": converts WAV recordings into ZC call files
// (tools/WaveToViretaConverter) in four kinds of run - Open Wave, Convert
// Wave, Convert Tree, Auto - each one job on the dialog's worker, with
// progress, a log file per run ("WTVClogs" in the output folder) and Stop
// (the run's own button while it goes).
//
// The options live in the nine Wave* settings of theConfiguration; command
// 33422 (Tools > Converter > "Wave to Vireta") runs the dialog modally and
// keeps them when it ends with Quit. UI thread only, except DoWork.
#include <atomic>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>

#include "core/ui/VyrDialog.h"
#include "tools/WaveToViretaConverter.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

class WaveToViretaDlg : public VyrDialog {
    Q_OBJECT
public:
    explicit WaveToViretaDlg(QWidget* parent = nullptr);
    ~WaveToViretaDlg() override;

    // Registers command 33422 with the main frame (at program start).
    static void RegisterCommand();
    // The command: runs the dialog modally with the settings' options and
    // stores them back when it ends with Quit.
    static void RunFromSettings();

    // Options (as the settings hold them); set before the dialog is shown.
    std::string wavPath;       // file-system bytes
    std::string sourceFolder;  // ending in '/'
    int expansionIndex = 0, nameFromIndex = 0, thresholdIndex = 0, divratIndex = 0, presetIndex = 0, channelIndex = 0,
        treeOutputIndex = 0;

    // Seams: how a WAV file and a source folder are chosen (empty: cancelled).
    std::function<std::string(const std::string& start)> chooseWave;
    std::function<std::string(const std::string& start)> chooseFolder;

    // Controls, for the window's own tests.
    QPushButton* OpenButton() const { return open_; }
    QPushButton* ConvertButton() const { return convert_; }
    QPushButton* TreeButton() const { return tree_; }
    QPushButton* QuitButton() const { return quit_; }
    QComboBox* DivratBox() const { return divrat_; }
    QComboBox* ExpansionBox() const { return expansion_; }
    QComboBox* ThresholdBox() const { return threshold_; }
    QRadioButton* PresetButton(int i) const;
    QRadioButton* ChannelButton(int i) const;
    QString StatusText() const;
    QString FormatText(int i) const;  // channels, bits, rate, size, time
    QProgressBar* Progress() const { return progress_; }
    bool IsRunning() const { return running_ != 0; }
    const std::string& LogPath() const { return logPath_; }

    // The threshold of the next single-file run (unit: 30000 = 100 %).
    int GetThreshold() const;
    static const int kThresholdValues[21];

public slots:
    void OnOpenWave();
    void OnConvertWave();
    void OnConvertTree();
    void OnAuto();
    void OnPreset(int index);
    void OnOK();

    // Stop also raises the flag the conversion engine polls.
    void OnCancelCommand() override;

protected:
    void OnInitDialog() override;
    void DoWork(int code, platform::MessagePayload& data) override;
    void OnWorkerProgress(int value) override;
    void OnWorkerBlock(const unsigned char* block256) override;
    void OnWorkerMessage(int code, const QString& text) override;
    void OnWorkerError(const QString& text) override;
    void OnWorkerWarning(int code, const QString& text) override;

private:
    // The engine's stop flag: cleared on the UI thread before a run is
    // queued, raised by Stop and by closing.
    std::atomic<int> stopFlag_{0};
    enum Run { kIdle = 0, kOpen, kConvert, kTree, kAuto };
    struct Job;
    class Poster;

    bool StartRun(Run run, const std::string& logFolder, const std::string& logLine, int code, Job job);
    void FinishRun();
    bool StopIfRunning(Run run);
    bool PickTree(bool autoRun, std::string& outputRoot);
    Job CurrentOptions() const;
    void ShowThreshold();
    void SetStatus(const std::string& bytes);
    void OpenLog(const std::string& folder);
    void WriteLog(const std::string& text, bool stamped);
    void CloseLog();
    QPushButton* ButtonOf(Run run) const;

    // Worker side.
    std::unique_ptr<Poster> poster_;
    std::unique_ptr<WaveToViretaConverter> engine_;

    Run running_ = kIdle;
    bool errors_ = false;
    int autoThreshold_ = -1;
    WaveToViretaConverter::Mode mode_ = WaveToViretaConverter::Mode::FrequencyDivided;
    double expansionFactor_ = 1;
    std::FILE* log_ = nullptr;
    std::string logPath_;

    QPushButton *open_ = nullptr, *convert_ = nullptr, *tree_ = nullptr, *auto_ = nullptr, *quit_ = nullptr;
    QLabel* format_[5] = {};
    QButtonGroup *presets_ = nullptr, *channels_ = nullptr, *treeOutput_ = nullptr;
    QComboBox *divrat_ = nullptr, *expansion_ = nullptr, *threshold_ = nullptr, *nameFrom_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
};
