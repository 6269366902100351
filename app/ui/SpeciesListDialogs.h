#pragma once
// The species bar's three small dialogs. UI thread only.
//
// SppListContext, "Change button text": one field of at most eight
// characters; "Close" accepts, "Revert" puts "***" in the field and accepts
// (the caller leaves the button as it was on "***"), Esc rejects.
//
// SpeciesListEditor: the list text in a multi-line box (CR LF line ends in
// and out); "Update" rewrites it into the marked form with forty labels,
// keeping the scroll position and the caret.
//
// SppListReplace, "Replace species in marked files": "Change from:" and
// "to:" (twelve characters each), "Last Pressed" fills "Change from:" with
// the label of the button pressed last. The fields show rslReplaceFrom and
// rslReplaceTo on opening and are stored there on closing, OK or Cancel.
#include <QDialog>
#include <QString>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class SppListContext : public QDialog {
    Q_OBJECT
public:
    explicit SppListContext(const QString& text, QWidget* parent = nullptr);
    QString Text() const;
    QLineEdit* Edit() const { return edit_; }
    QPushButton* RevertButton() const { return revert_; }

private:
    QLineEdit* edit_;
    QPushButton* revert_;
};

class SpeciesListEditor : public QDialog {
    Q_OBJECT
public:
    explicit SpeciesListEditor(const QString& text, QWidget* parent = nullptr);
    QString Text() const;
    QPlainTextEdit* Edit() const { return edit_; }
    // The text "Update" makes of text: "/" lines dropped, the first forty
    // other lines as labels (an empty line as one blank), blank labels up to
    // forty, markers before labels 0, 10, 20, 30 and "//End" at the end.
    static QString UpdatedText(const QString& text);
    void Update();

private:
    QPlainTextEdit* edit_;
};

class SppListReplace : public QDialog {
    Q_OBJECT
public:
    // lastPressed: the text of the label button pressed last ("" for none).
    SppListReplace(const QString& lastPressed, QWidget* parent = nullptr);
    ~SppListReplace() override;
    QLineEdit* From() const { return from_; }
    QLineEdit* To() const { return to_; }

private:
    QLineEdit* from_;
    QLineEdit* to_;
};
