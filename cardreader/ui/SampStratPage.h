#pragma once
// Base of the sampling wizard's pages: each edits part of the sheet's
// strategy and shows in its "Result: " field (4000) the nett sampling ratio
// that the strategy would give. Pages are found by their dialog numbers,
// which the navigation returns. UI thread only.
#include <QString>
#include <QWidget>

class QLabel;
class SampStratSheet;
class SamplingStrategy;

class SampStratPage : public QWidget {
    Q_OBJECT
public:
    // Result control id shared by every page.
    static constexpr int kResult = 4000;

    SampStratPage(int dialogId, const QString& caption, QWidget* parent = nullptr);

    int DialogId() const { return dialogId_; }
    const QString& Caption() const { return caption_; }
    // Links the page to its sheet (called by SampStratSheet::LinkPages).
    void Link(SampStratSheet* sheet, SamplingStrategy* strategy);

    // Loads the controls from the strategy and sets the wizard's buttons.
    virtual void OnSetActive() = 0;
    // The dialog number of the page to go to, or -1 to stay.
    virtual int OnWizardBack() { return -1; }
    virtual int OnWizardNext() { return -1; }

    QString ResultText() const;
    // The control with that template id, or null.
    QWidget* Control(int id) const;

protected:
    void SetResult(const QString& text);
    // The ratio text of the sheet's strategy as it stands now.
    void ShowRatio();
    // Names the widget after its control id so Control() finds it.
    template <typename W>
    W* Named(W* w, int id) {
        w->setObjectName(QStringLiteral("ctl%1").arg(id));
        return w;
    }
    // The "Result: " line; pages put it where they want it.
    QWidget* ResultRow();

    SampStratSheet* sheet_ = nullptr;
    SamplingStrategy* strategy_ = nullptr;

private:
    int dialogId_;
    QString caption_;
    QLabel* result_ = nullptr;
};
