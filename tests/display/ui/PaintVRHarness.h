#pragma once
// The zero-crossing painter on a real worker, for the painter's tests: the
// harness stands for the view, owns the worker and the painter, runs the
// posted jobs on the worker and collects what the painter posts back.
#include "display/ui/PaintVR.h"

#include "display/DisplayData.h"
#include "display/MeasuredCallReport.h"
#include "display/PaintVRresults.h"

#include "core/VyrThread.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"
#include "tests/support/ui/PumpUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace paintvrtest {

// Runs the event loop until done() holds or ms milliseconds have passed.
using qwtest::PumpUntil;

// The view's settings the tests start from.
inline VRviewstate HarnessState() {
    VRviewstate s;
    s.Fmin = 10000000;
    s.Fmax = 200000000;
    s.FreqIsLog = 1;
    s.MicrosecondsPerPixel = 500;
    s.RetainStatus = 1;
    return s;
}

class PaintVRHarness : public QObject {
public:
    // The progress value the worker posts after each job when markJobEnds
    // is set; Do() waits for it.
    static constexpr int kJobDone = 99;

    PaintVR painter;
    VyrThread worker;  // declared after the painter: stopped before it goes
    QImage window{1, 1, QImage::Format_RGB32};
    VRviewstate state = HarnessState();

    // Options.
    bool answerFrames = true;  // answer each flush as the view does after drawing
    bool markJobEnds = false;  // post kJobDone after every job

    // What arrived.
    bool ready = false;
    int jobsDone = 0;
    int timedFrames = 0;
    int finalFrames = 0;
    int reports = 0;
    std::unique_ptr<MeasuredCallReport> lastReport;
    std::vector<std::unique_ptr<DisplayData>> displayData;
    int emptyDisplayData = 0;
    std::unique_ptr<PaintVRfileInfo> fileInfo;
    int labels = 0;
    std::string label;
    std::vector<std::pair<int, std::string>> boxes;
    std::vector<std::string> warnings;
    std::vector<PaintVRliveReport> liveReports;

    explicit PaintVRHarness(bool markEnds = false) : markJobEnds(markEnds) {
        painter.AttachWorker(&worker);
        auto item = std::make_unique<VyrThreadItem>();
        item->thread = &worker;
        item->window = platform::WindowHandleOf(this);
        worker.PostJob([this, item = std::move(item)] {
            painter.SetNotifyTarget(*item);
            painter.PostProgress(VyrThread::kReady);
        });
        PumpUntil([&] { return ready; });
    }
    ~PaintVRHarness() override {
        painter.Abort();
        worker.Stop();
    }

    // Runs one painter job on the worker, as the view does.
    void Run(int code, std::unique_ptr<PaintVRjob> record) {
        if (code == PaintVR::kJobCreateDC) {
            std::unique_ptr<PaintVRdata> d(dynamic_cast<PaintVRdata*>(record.release()));
            painter.CreateDCJob(&window, std::move(d));
        } else {
            painter.DoJob(code, std::move(record));
        }
        if (markJobEnds) painter.PostProgress(kJobDone);
    }

    static void PumpUntil(const std::function<bool()>& done, int ms = 20000) { qwtest::PumpUntil(done, ms); }

    // Posts a job for the worker; takes the record.
    void Post(int code, PaintVRjob* record) {
        std::unique_ptr<PaintVRjob> owned(record);
        ASSERT_EQ(worker.PostJob([this, code, r = std::move(owned)]() mutable { Run(code, std::move(r)); }), 1);
    }

    // Posts a job and waits until the worker has finished it (needs
    // markJobEnds).
    void Do(int code, PaintVRjob* record) {
        const int before = jobsDone;
        Post(code, record);
        PumpUntil([&] { return jobsDone > before; });
        ASSERT_GT(jobsDone, before);
    }

protected:
    void customEvent(QEvent* e) override {
        auto* m = platform::MessageEvent::Match(e, msgVyrThread);
        if (!m) return;
        switch (static_cast<int>(m->Word())) {
        case VyrThread::kProgress:
            if (m->Param() == VyrThread::kReady) {
                ready = true;
            } else if (markJobEnds && m->Param() == kJobDone) {
                ++jobsDone;
            } else if (m->Param() == 3 || m->Param() == 4) {
                (m->Param() == 3 ? timedFrames : finalFrames)++;
                if (answerFrames) painter.ViewDrewFrame();
            }
            break;
        case VyrThread::kBlock32:
            if (m->Param() == 4) {
                if (auto d = m->Payload().Take<DisplayData>())
                    displayData.push_back(std::move(d));
                else
                    ++emptyDisplayData;
            } else if (m->Param() == 30) {
                fileInfo = m->Payload().Take<PaintVRfileInfo>();
            } else if (m->Param() == 37) {
                ++labels;
                if (auto t = m->Payload().Take<std::string>()) label = *t;
            } else if (auto live = m->Payload().Take<PaintVRliveReport>()) {
                liveReports.push_back(*live);
            }
            break;
        case VyrThread::kBlock256:
            if (m->Param() == MeasuredCallReport::kCode) {
                lastReport = m->Payload().Take<MeasuredCallReport>();
                ++reports;
            }
            break;
        case VyrThread::kMessageBox:
            if (auto item = m->Payload().Take<VyrThreadItem>()) boxes.emplace_back(item->code, item->text);
            break;
        case VyrThread::kWarningBox:
            if (auto item = m->Payload().Take<VyrThreadItem>()) warnings.push_back(item->text);
            break;
        default: break;
        }
    }
};

}  // namespace paintvrtest
