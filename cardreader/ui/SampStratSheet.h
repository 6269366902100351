#pragma once
// "Sampling Strategy Wizard": six pages that edit the sheet's own copy of a
// SamplingStrategy; which pages a run visits depends on the choices (the
// sun and position pages only when a choice needs them). The caller assigns
// its strategy to Strategy() before exec() and takes it back only when
// exec() returns kFinished. UI thread only.
#include <QDialog>
#include <QString>
#include <vector>

#include "cardreader/SamplingStrategy.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class SampStratPage;

class SampStratSheet : public QDialog {
    Q_OBJECT
public:
    // Dialog numbers of the pages, in the order they are added.
    enum PageId : int {
        kTotalPresets = 3739,
        kSessionPresets = 3737,
        kByTime = 3745,
        kBySun = 3746,
        kPosition = 3738,
        kPower = 3714,
    };
    // Wizard buttons a page asks for.
    enum Buttons : int { kBack = 1, kNext = 2, kFinish = 4 };
    // exec() result of Finish.
    static constexpr int kFinished = 12325;  // ID_WIZFINISH

    SampStratSheet(const QString& caption, QWidget* parent = nullptr, int firstPage = 0);
    ~SampStratSheet() override;

    SamplingStrategy& Strategy() { return strategy_; }
    // "100 %" for the battery preset, else the nett sampling ratio of the
    // strategy ("Cannot calc sampling ratio - check position" when it cannot
    // be computed); the computation leaves the strategy as it was.
    QString ShowSamplingRatio();
    // Called by the active page.
    void SetWizardButtons(int buttons);

    SampStratPage* Page(int dialogId) const;
    SampStratPage* CurrentPage() const;
    int CurrentPageId() const;
    QPushButton* BackButton() const { return back_; }
    QPushButton* NextButton() const { return next_; }
    QPushButton* FinishButton() const { return finish_; }
    QPushButton* CancelButton() const { return cancel_; }

    void OnBack();
    void OnNext();
    void OnFinish();

protected:
    // The first show activates the first page (the caller has assigned its
    // strategy by then).
    void showEvent(QShowEvent* e) override;

private:
    void LinkPages();
    void Activate(int dialogId);

    SamplingStrategy strategy_;
    std::vector<SampStratPage*> pages_;
    QStackedWidget* stack_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* finish_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int first_ = 0;
    bool started_ = false;
};
