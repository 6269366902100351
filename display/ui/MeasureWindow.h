#pragma once
// The measures bar (dialog template 230) of the call-view frames: a list of
// the parameters of the measured call the view reports, with units, and the
// buttons "Scan" (batch scan dialog), "Choose File" (the measure file) and
// "Save" (appends the kept calls' measures to that file through the active
// view, see MeasureSaveTarget). "Save" is enabled only once a file was
// chosen in this window, whatever the configuration already holds.
//
// Units of the call as VRfilterResult holds them; the list shows ms, kHz,
// OPS and %. UI thread only.
#include "display/ui/VRDialogBar.h"

#include "formats/VRfilterResult.h"

class QPushButton;
class QTreeWidget;
class VRviewstate;

class MeasureWindow : public VRDialogBar {
    Q_OBJECT
public:
    enum ControlId : int { kTemplate = 230, kSave = 1237, kScan = 1238, kChooseFile = 1414, kList = 1474 };
    static constexpr int kButtonStrip = 21;  // pixels below the list
    static constexpr int kButtonGap = 3;     // pixels beside and between the buttons

    explicit MeasureWindow(QWidget* parent = nullptr);
    ~MeasureWindow() override;

    // Makes VRChildFrame build a MeasureWindow as its measures bar.
    static void InstallAsMeasureBar();

    int OnInitBar() override;
    // The colours of the list from the view state, then the call, then FillList.
    void ShowCall(const VRviewstate& state, const VRfilterResult& call);
    void FillList();

    // Command handlers (public so that a test can run them as the buttons do).
    void OnChooseFile();
    void OnSave();
    void OnScan();
    // Enable state of "Save": FileChosen is 1.
    bool OnUpdateSave() const { return FileChosen == 1; }

    const VRfilterResult& Call() const { return call; }
    QTreeWidget* List() const { return list; }
    QPushButton* ScanButton() const { return scanButton; }
    QPushButton* SaveButton() const { return saveButton; }
    QPushButton* ChooseFileButton() const { return chooseFileButton; }

    int FileChosen = 0;

    // Lays the list and the buttons out for a bar of cx x cy pixels.
    void OnSize(int cx, int cy);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateSaveState();

    VRfilterResult call;
    QPushButton* scanButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* chooseFileButton = nullptr;
    QTreeWidget* list = nullptr;
};
