#pragma once
// The header bar docked at the bottom of the main frame: the current call
// file's 275-character header in its six fields, with the file's position,
// read-only until the user edits it (a click on the bar, a field getting the
// focus, main-frame kHeaderEdit and kHeaderEditQuick). While editing, the bar's own keys
// (an event filter on its fields) move between fields and end editing:
// Enter applies the header (main-frame kHeaderOutcome with 1), Esc returns without
// applying (0), "[" and "]" apply and step to the previous / next file (3,
// 5); Ctrl+F11 / Ctrl+F12 keep the whole header in a buffer shared with the
// header dialog, F11 / F12 put it back. UI thread only.
#include <QWidget>
#include <array>
#include <string>

#include "app/HeaderFields.h"
#include "app/ui/HeaderBarPort.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The two header buffers of the process (not saved).
extern std::string theHeaderBufferF11;
extern std::string theHeaderBufferF12;

class HeaderBar : public QWidget, public HeaderBarPort {
    Q_OBJECT
public:
    explicit HeaderBar(QWidget* parent = nullptr);
    ~HeaderBar() override;

    // HeaderBarPort
    QWidget* Widget() override { return this; }
    bool ShowFromSource(QObject* view, ViretaFile* source) override;
    bool ShowRecord(const HeaderRecord* record) override;
    void Clear() override;
    void CommitEditing() override { CommitEdit(); }
    void CancelEditing() override { SetEditMode(false); }
    void BeginEditing(bool quickList) override;
    std::string HeaderText() const override { return header_; }
    void SaveToBuffer(int buffer) override;

    void SetEditMode(bool editing);
    bool IsEditing() const { return editing_; }
    // Leaves editing and sends kHeaderOutcome with 1.
    void CommitEdit();
    // Takes a header of exactly 275 characters (fields trimmed); any other
    // length changes nothing.
    void SetHeaderText(const std::string& text);
    // Puts label in front of the species field.
    void AddSpecies(const std::string& label);
    // Enters editing and runs the quick-entry list: the chosen label goes
    // in front of the species field; "[" / "]" apply and step files.
    void EditWithSpeciesList(int column = -1, int row = -1);

    QLineEdit* Field(int i) const { return fields_.at(i); }
    QString PositionText(int id) const;  // 33606..33611

protected:
    // The bar may be narrower than its controls: a small main window clips
    // it rather than growing to fit.
    QSize minimumSizeHint() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void ReadControls();
    void ShowFields();
    void ShowPosition(const HeaderFields::PositionText* p);  // null: empty
    void ShowPosition(double latitude, double longitude, double altitude);
    void FocusField(int index, bool atStart);
    int FieldIndex(QObject* o) const;
    bool OnKey(int field, QKeyEvent* key);
    void Outcome(int n);
    void OnFocusChanged(QWidget* old, QWidget* now);

    std::array<QLineEdit*, HeaderFields::kCount> fields_{};
    std::array<QLabel*, 6> position_{};  // 33606..33611
    HeaderFields::Fields texts_;
    std::string header_ = std::string(HeaderFields::kLength, ' ');
    ViretaFile* source_ = nullptr;
    bool editing_ = false;
    bool inQuickList_ = false;
};
