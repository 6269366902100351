#pragma once
// "Quick Entry Species List": forty short species labels in a grid of four
// columns by ten rows (cell = column * 10 + row). In browse mode the keys
// step through the cells and choose one (Enter: result 1, "[": 3, "]": 5;
// Esc closes with result 0); in edit mode the user types the labels. The
// list lives in rslString (forty fields of eight characters) and can be
// loaded from and saved to a plain list file, whose path is rslQuickPath
// (rslPath belongs to the species bar, whose lists are in the marked form).
// The current cell of the last choice is kept in rslPos. UI thread only.
#include <QDialog>
#include <array>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class VRrecspecList : public QDialog {
    Q_OBJECT
public:
    explicit VRrecspecList(QWidget* parent = nullptr);

    // Starts in edit mode when set before exec (the Record options page).
    void SetEditMode(bool edit);
    // -1 keeps the current column / row; both negative change nothing.
    void SetCurrentCell(int column, int row);
    // Result code 0, then the dialog. After Accepted: ResultCode and
    // ChosenLabel.
    int exec() override;
    int ResultCode() const { return result_; }
    const std::string& ChosenLabel() const { return chosen_; }

    QLineEdit* Cell(int i) const { return cells_.at(i); }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    void EnterMode(bool edit);
    void FillCells();
    void StoreCells();
    void MoveTo(int cell, bool focus);
    void Choose(int result);
    void Paint();
    void OnLoad();
    void OnSave();
    void OnSaveAs();
    bool BrowseKey(QKeyEvent* e);
    bool EditKey(QKeyEvent* e);

    std::array<QLineEdit*, 40> cells_{};
    QPushButton* edit_ = nullptr;
    QPushButton* load_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* saveAs_ = nullptr;
    QLabel* path_ = nullptr;
    std::string listPath_;
    std::string chosen_;
    int result_ = 0;
    bool editMode_ = false;
    int current_ = 0;
    int previous_ = 0;
};
