#pragma once
// The ZCA integrity test dialog: chooses a ZCA file, tests it on the
// dialog's worker (progress, Stop), shows the counts, times and the last
// line, draws the histogram of intervals on a logarithmic scale and, with
// Make Report, adds the run's lines to "ZCATestReport.txt" beside the file.
// Settings: TestZCAFile (last file), TestZCAReport (Make Report).
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/ui/VyrDialog.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// The histogram area: one column per counter, 1 decade of microseconds per
// `scale` columns, coloured bands for the ranges of bat calls.
class ZcaHistogram : public QWidget {
public:
    explicit ZcaHistogram(QWidget* parent = nullptr);
    void SetCounts(std::vector<uint32_t> counts, int scale);
    void Clear();
    bool IsReady() const { return ready_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    std::vector<uint32_t> counts_;
    int scale_ = 0;
    bool ready_ = false;
};

class dlgTestZCA : public VyrDialog {
    Q_OBJECT
public:
    static constexpr int kHistogramColumns = 360;

    explicit dlgTestZCA(QWidget* parent = nullptr);
    ~dlgTestZCA() override;

    QPushButton* RunButton() const { return run_; }
    QPushButton* StopButton() const { return stop_; }
    QCheckBox* MakeReportBox() const { return makeReport_; }
    QString StatusText() const;
    QString ValueText(
        const char* name) const;  // "channels", "records", "sectors", "start", "end", "total", "short", "worst"
    ZcaHistogram* Histogram() const { return histogram_; }
    bool IsRunning() const { return running_; }

    void OnRun();
    void OnStop();
    void done(int result) override;

private:
    void Finished(int result, int channels, int records, int sectors, int shortCount, int worst,
                  const std::string& start, const std::string& end, const std::string& total,
                  std::vector<uint32_t> histogram, int scale, const std::string& reportError);

    void ShowLastLine();

    std::atomic<bool> stopRequested_{false};
    bool running_ = false;
    std::mutex lineMutex_;
    std::string lastLine_;  // the worker's last line, shown by ShowLastLine
    std::atomic<bool> linePosted_{false};
    QPushButton* run_ = nullptr;
    QPushButton* stop_ = nullptr;
    QCheckBox* makeReport_ = nullptr;
    QLabel* file_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    ZcaHistogram* histogram_ = nullptr;
    std::vector<std::pair<std::string, QLabel*>> values_;
};
