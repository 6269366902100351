#pragma once
// The species bar docked at the top of the main frame: forty label buttons
// from the shown one of four species lists, "Undo", "Clear", four buffers
// of species fields, "Replace" in marked files, the list editor, loading
// and saving lists. It changes nothing itself: every change of a species
// field goes to the active call view through the main frame (kAddSpecies,
// kReplaceSpecies, kUndoSpecies, kReadSpeciesField, kRelabelMarked), each
// after kHeaderEnter so that an edit of the header bar in progress
// is committed first. Without an active call view nothing happens.
//
// Settings: rslSelected (1..4), rslPath (the shown list's file),
// rslPath1..4, rslbuffer1..4, rslLastUsed, rslReplaceFrom, rslReplaceTo;
// rslString (the quick-entry list) is shown by RefreshFromString.
//
// Controls are named by their ids (objectName "35000".."35053",
// "1601".."1604"). UI thread only.
#include <QPointer>
#include <QWidget>
#include <array>
#include <string>

#include "app/SpeciesListFile.h"
#include "app/ui/SpeciesBarPort.h"

class QPushButton;

class CMainFrame;

class SpeciesList : public QWidget, public SpeciesBarPort {
    Q_OBJECT
public:
    static constexpr int kFirstLabel = 35000;
    static constexpr int kFirstList = 1601;

    // main: the main window that the changes go through (and the parent).
    explicit SpeciesList(CMainFrame* main);

    // SpeciesBarPort
    QWidget* Widget() override { return this; }
    void RefreshButtons() override { RefreshFromString(); }

    // Reads list rslSelected into the buttons; false when it could not be
    // read (an unreadable file empties the buttons; a read error shows the
    // quick-entry list's labels after a message).
    bool LoadCurrentList();
    // Writes the buttons to rslPath (replacing the file whole); false after
    // a message when it could not be written.
    bool SaveCurrentList();
    // The buttons from rslString (eight characters each, blanks kept).
    void RefreshFromString();
    // Applies a list text to the buttons.
    void ApplyListText(const std::string& text);
    // The list text of the buttons (LF line ends).
    std::string BuildListText() const;
    // Enables the buffer buttons by their buffers and names the list
    // buttons after their files.
    void UpdateStates();

    QPushButton* Button(int id) const;
    std::string Label(int index) const;

protected:
    // The bar may be narrower than its controls: a small main window clips
    // it rather than growing to fit.
    QSize minimumSizeHint() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnLabel(int index);
    void OnSaveBuffer(int n);
    void OnBuffer(int n);
    void OnChooseList(int n);
    void OnLoad();
    void OnSaveAs();
    void OnEdit();
    void OnReplace();
    void Rename(int index);
    void SetLabels(const SpeciesListFile::Labels& labels);
    SpeciesListFile::Labels Labels() const;

    QPointer<CMainFrame> main_;
    std::array<QPushButton*, SpeciesListFile::kButtons> labels_{};
    std::array<QPushButton*, 4> lists_{};
    std::array<QPushButton*, 4> buffers_{};
};
