#pragma once
// What the main frame needs of the header bar (the bar itself is built by
// its own window code and attached with CMainFrame::SetHeaderBar). UI thread.
#include <string>

class ViretaFile;
struct HeaderRecord;
class QObject;
class QWidget;

class HeaderBarPort {
public:
    virtual ~HeaderBarPort() = default;
    virtual QWidget* Widget() = 0;
    // Takes the header source of view (ignored while the bar is being
    // edited) and shows its header; true when shown.
    virtual bool ShowFromSource(QObject* view, ViretaFile* source) = 0;
    // Shows a header record; true when shown.
    virtual bool ShowRecord(const HeaderRecord* record) = 0;
    virtual void Clear() = 0;
    // Leaves editing and commits (the Enter action).
    virtual void CommitEditing() = 0;
    // Leaves editing without committing.
    virtual void CancelEditing() = 0;
    // Enters editing, with the quick-entry species list when quickList.
    virtual void BeginEditing(bool quickList) = 0;
    // The 275-character header text the bar holds.
    virtual std::string HeaderText() const = 0;
    // Saves the bar's header into buffer 1 or 2.
    virtual void SaveToBuffer(int buffer) = 0;
};
