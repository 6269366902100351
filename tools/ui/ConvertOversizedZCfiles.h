#pragma once
// The oversized-file fixer: copies every ZC call file of a folder tree into
// a new "_Fixed" folder, cutting over-long recordings into several files.
// Command 33512. UI thread only, except the job.
#include "tools/ui/ZcTreeToolDlg.h"

class ConvertOversizedZCfiles : public ZcTreeToolDlg {
    Q_OBJECT
public:
    explicit ConvertOversizedZCfiles(QWidget* parent = nullptr);

    static void RegisterCommand();

protected:
    bool PrepareRun(Job& job) override;
    bool RunJob(ZcTreeConverter& converter, const Job& job) override;
};
