#pragma once
// What the main frame needs of the species bar (attached with
// CMainFrame::SetSpeciesBar). UI thread.
class QWidget;

class SpeciesBarPort {
public:
    virtual ~SpeciesBarPort() = default;
    virtual QWidget* Widget() = 0;
    virtual void RefreshButtons() = 0;
};
