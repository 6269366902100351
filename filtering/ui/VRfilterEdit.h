#pragma once
// The Filter Editor: a modal dialog in which the user edits one call filter
// through the pages of a VRFilterSheet. Every change a page applies goes to
// every open view at once (the sheet's filter notice); a view takes it only
// when it shows this filter's file, so a new filter, with no file yet,
// reaches a view once saved and loaded. Save writes the filter to its file,
// Save As to a chosen one; closing with changes writes it too. When a write
// fails (or the filter has no file yet) the editor says why, offers Save As
// and stays open until the filter is written or the user cancels; Cancel
// returns the views to the filter as it was opened and writes nothing.
//
// UI thread only.
#include <QDialog>
#include <string>

#include "filtering/VRfilter.h"

class VRFilterSheet;

class VRfilterEdit : public QDialog {
    Q_OBJECT
public:
    // path: the filter file to edit (empty: a new filter). noticeWindow
    // receives the filter notices (null: none are sent).
    VRfilterEdit(const std::string& path, QObject* noticeWindow, QWidget* parent = nullptr);

    VRfilter& Edited() { return edited_; }
    const VRfilter& Saved() const { return saved_; }
    VRFilterSheet* Sheet() const { return sheet_; }
    // Called by the sheet when a page applied a change.
    void TakeChange(const VRfilter& working);

    void OnFileNew();
    // True when the filter was written.
    bool OnFileSave();
    bool OnFileSaveAs();
    void OnEditUndo();
    void OnEditRevert();
    void OnEditDefault();
    void SaveAndClose();

    // Fills the view services' filter-editor entry.
    static void RegisterService();

public slots:
    void done(int result) override;

private:
    // Writes the edited filter to its own path; on failure (or without a
    // path) reports it and offers Save As. True when written.
    bool WriteOrAsk();
    void Refresh(bool notice);

    std::string path_;
    VRfilter edited_;
    VRfilter saved_;
    VRfilter undo_;
    VRFilterSheet* sheet_ = nullptr;
};
