#pragma once
// "Edit default header for new recordings": the six header fields in a
// modal dialog, for the default header of new recordings and for a header
// change applied to marked files. SetHeaderText before exec; after it has
// closed, with OK or Cancel alike, HeaderText holds the header composed from
// the fields as they were at closing (callers test the result themselves).
// Keys: Tab moves between fields; Enter does not close; Esc cancels; F11 /
// F12 take the shared header buffers (when they hold a whole header),
// Ctrl+F11 / Ctrl+F12 fill them; F1..F10 (alone, Shift, Ctrl, Alt) run the
// quick-entry list with that cell current and put the chosen label in front
// of the species. UI thread only.
#include <QDialog>
#include <array>
#include <string>

#include "app/HeaderFields.h"

class QLineEdit;

class DlgHeader : public QDialog {
    Q_OBJECT
public:
    explicit DlgHeader(QWidget* parent = nullptr);

    // Also empties the prompt.
    void SetHeaderText(const std::string& text);
    // The window title when not empty.
    void SetPrompt(const std::string& prompt) { prompt_ = prompt; }
    const std::string& HeaderText() const { return header_; }
    QLineEdit* Field(int i) const { return fields_.at(i); }

    void done(int result) override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    bool OnKey(QKeyEvent* key);
    void ShowFields();
    void ReadFields();
    void MoveField(int step, bool atStart);

    std::array<QLineEdit*, HeaderFields::kCount> fields_{};
    HeaderFields::Fields texts_;
    std::string header_;
    std::string prompt_;
};
