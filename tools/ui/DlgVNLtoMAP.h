#pragma once
// "List file to Map file converter": sums one count column of a list file
// (.vnl) per clock interval of 1, 2 or 5 minutes into a tab-separated text
// table (tools/ListToMap). Its options are kept for the life of the
// program. Command 33301 (Tools > Converter). UI thread only, except the
// job.
#include <functional>
#include <string>

#include "tools/ListToMap.h"
#include "tools/ui/FolderJobDlg.h"

class QCheckBox;
class QRadioButton;

class DlgVNLtoMAP : public FolderJobDlg {
    Q_OBJECT
public:
    explicit DlgVNLtoMAP(QWidget* parent = nullptr);
    ~DlgVNLtoMAP() override;

    static void RegisterCommand();

    // The column question (DlgFieldChoice): names each followed by a tab;
    // empty for "<none>" or Cancel. Replaceable for tests.
    using FieldChooser = std::function<std::string(const std::string& names, const std::string& preset)>;
    static void SetFieldChooser(FieldChooser chooser);

    QCheckBox* DateBox() const { return date_; }
    QCheckBox* TimeBox() const { return time_; }
    QCheckBox* NumberBox() const { return number_; }
    QRadioButton* SumButton(int i) const { return sum_[i]; }

public slots:
    void OnRun() override;
    void OnOptionClicked();

private:
    QCheckBox *date_ = nullptr, *time_ = nullptr, *number_ = nullptr;
    QRadioButton* type_[3] = {};
    QRadioButton* sum_[3] = {};
};
