#pragma once
// Find TDAs: the modeless dialog that drives the transform engine of a ZCA
// view's painter. The painter owns it (created hidden, shown when transform
// mode starts); the user picks a base channel and shifts each other channel
// in time and Doppler, by hand with the sliders or with the searches, until
// its track lies on the base's, then appends the shifts to the TDOA file.
//
// It reaches the view through the main window: kViewStateToActive with
// kDotSize or kLinkedCode3 to redraw, and kLeaveTransform when it closes so
// the view leaves transform mode and takes its scales back.
//
// Settings (shared by every ZCA view): ZCAtransformOutFile, ZCAtransformDotSize,
// ZCAtransformSmoothness, ZCAtransformAutoSmooth, ZCAtransformModify,
// ZCAtransformPlacement. UI thread only. Units as in the engine: times in
// microseconds, frequencies in millihertz, Doppler in millimetres per second.
#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/VRT64.h"
#include "display/ui/ViretaCode.h"

class PaintZCA;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;
class ZCAtransform;

class ZCAtransformer : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTemplate = 215;

    explicit ZCAtransformer(PaintZCA& painter, QWidget* parent = nullptr);
    ~ZCAtransformer() override;

    // Where the messages for the view go (the main window).
    void SetMessageTarget(QWidget* mainWindow) { target_ = mainWindow; }

    // --- the collection, driven by the painter ---
    void Begin(const VRT64& start, const std::string& zcaPath);
    void AddDot(int32_t time, int32_t frequency, int channel);
    void ZeroAllShifts();

    // --- the view's box tools in transform mode (shifted time, frequency) ---
    void ExcludeInBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void ExcludeOutsideBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void IncludeInBox(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // --- the buttons ---
    void SelectChannel(int index);  // 0..7 for Ch 1..Ch 8
    void NextChannel(int step);
    void Exclude();
    void Revert();
    void MakeBase();
    void ClearBase();
    void Clean();
    void Unclean();
    void ZeroTime();
    void ZeroDoppler();
    void ZeroAll();
    void FirstGuess();
    void TuneTime();
    void TuneDoppler();
    void FineTune();
    void AutoShiftAll();
    void SaveToFile();
    bool ChooseTdoaFile();
    // Reads the controls into the settings, hides and tells the view.
    void OnOK();

    // The time shift of the display of every channel (the shift-all slider).
    int ShiftAll() const;
    int CurrentIndex() const { return current_; }
    // A control by its template id (sliders, buttons, texts, swatches).
    QWidget* Control(int id) const;
    QString Text(int id) const;
    ZCAtransform& Engine() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Build();
    void OnSlider(int id);
    void ApplySliders();
    void SetTimeSliders(int value);
    void SetDopplerSliders(int value);
    void SetCoarseRange(bool wide);
    void OnX20();
    void ShowShifts();
    void ShowSmooth();
    void SendToView(const ViewStateChange& change);
    void Redraw() { SendToView(ViewStateChange::Of(ViewStateCode::kLinkedCode3)); }
    bool Refused(bool ok);
    void RunSearch(bool (ZCAtransform::*search)(const std::function<void(int, int)>&));
    void SetSlider(int id, int value);
    int Slider(int id) const;
    void PaintSwatches();
    int DotSizeChoice() const;

    PaintZCA& painter_;
    QPointer<QWidget> target_;
    std::map<int, QWidget*> controls_;
    int current_ = 0;        // 0..7
    int x20Offset_ = 0;      // microseconds folded out of the time sliders
    bool updating_ = false;  // sliders moved by the dialog itself
};
