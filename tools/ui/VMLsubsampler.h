#pragma once
// "Subsample VML file": chooses a measure file ("*_VML.txt") and a number of
// records per folder; Run copies up to that many records of each folder
// into a second measure file (tools/VmlSubsampling) and shows how many it
// copied. Settings VMLsubsamplerPath, VMLsubsamplerOutPath and
// VMLsubsamplerMax. Command 33463. UI thread only.
#include <string>

#include "tools/ui/FolderJobDlg.h"

class QSpinBox;

class VMLsubsampler : public FolderJobDlg {
    Q_OBJECT
public:
    explicit VMLsubsampler(QWidget* parent = nullptr);
    ~VMLsubsampler() override;

    static void RegisterCommand();

    QPushButton* LoadButton() const { return load_; }
    QSpinBox* RecordsBox() const { return records_; }

public slots:
    void OnLoad();
    void OnRun() override;

private:
    QPushButton* load_ = nullptr;
    QSpinBox* records_ = nullptr;
    std::string input_;
};
