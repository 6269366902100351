#pragma once
// "Convert between *.??# and *.zc naming conventions": renames every ZC
// call file of a folder tree into the newer naming (name_NN.zc) or back to
// the older one (name.NN#), or copies the tree into a new "_Stripped"
// folder with each recording re-encoded without its extra header block.
// Command 33491 (Tools > Converter). UI thread only, except the job.
#include "tools/ui/ZcTreeToolDlg.h"

class QCheckBox;
class QRadioButton;

class ConverterViretaToDotZC : public ZcTreeToolDlg {
    Q_OBJECT
public:
    explicit ConverterViretaToDotZC(QWidget* parent = nullptr);

    static void RegisterCommand();

    QCheckBox* StripBox() const { return strip_; }

protected:
    bool PrepareRun(Job& job) override;
    bool RunJob(ZcTreeConverter& converter, const Job& job) override;

private:
    QRadioButton *toDotZc_ = nullptr, *toOld_ = nullptr;
    QCheckBox* strip_ = nullptr;
};
