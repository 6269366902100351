#pragma once
// The filter editor's pages in tabs, and the working filter they read and
// write. Ordinary set: Calls, Body, Frequencies, Slopes, Times, Sequence;
// horseshoe set (a filter with IsHorseshoeBat): Calls, Hoseshoe Bats.
//
// ApplyToEditor hands a changed working filter to the editor, which keeps it
// as its edited filter and sends the filter notice: msgVireta kApplyFilter
// with the working filter, sent synchronously to the notice window
// (the main window, which hands it to every open view). The address is
// valid only during the call.
//
// UI thread only.
#include <QTabWidget>
#include <vector>

#include "filtering/VRfilter.h"

class QObject;
class VRFilterPage;
class VRFilterPageSynthetic;
class VRfilterEdit;

class VRFilterSheet : public QTabWidget {
    Q_OBJECT
public:
    VRFilterSheet(VRfilterEdit* editor, QObject* noticeWindow, QWidget* parent);

    VRfilter& Working() { return working_; }
    // Working filter = the editor's edited filter; every page shows it.
    void FillPages();
    void RefreshPages();
    void ApplyToEditor();
    void SendFilterNotice();
    void SaveAndClose();
    void SetHorseshoeMode(bool on);
    VRFilterPage* Page(int kind) const;
    VRFilterPageSynthetic* Synthetic() const { return synthetic_; }

private:
    VRfilterEdit* editor_;
    QObject* notice_;
    VRfilter working_;
    std::vector<VRFilterPage*> pages_;  // owned by the sheet (Qt parent)
    VRFilterPageSynthetic* synthetic_ = nullptr;
};
