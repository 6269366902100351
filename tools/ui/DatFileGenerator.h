#pragma once
// "Dat File Generator": glues the ZC call files of one folder into
// "Glued.DAT" with the index "Glued.txt" beside them (tools/DatGluing).
// The source is chosen as Current (the active call view's folder), Last
// Used (kept for the life of the program) or Other. Command 33460
// (Tools > Converter). UI thread only, except the job.
#include <string>

#include "tools/ui/FolderJobDlg.h"

class QLabel;

class DatFileGenerator : public FolderJobDlg {
    Q_OBJECT
public:
    // current: the active view's folder (empty when none); remembered: the
    // tool's Last Used folder, updated when the dialog closes.
    DatFileGenerator(const std::string& current, std::string& remembered, QWidget* parent = nullptr);
    ~DatFileGenerator() override;

    static void RegisterCommand();

    QPushButton* ChoiceButton(int i) const { return choice_[i]; }
    const std::string& Source() const { return source_; }
    QString SourceText() const;

public slots:
    void OnChoose(int choice);
    void OnRun() override;

private:
    std::string current_;
    std::string& remembered_;
    std::string source_;
    QLabel* sourceText_ = nullptr;
    QPushButton* choice_[3] = {};
};
