#pragma once
// "Options": the modal sheet of the program's settings. Four kinds of
// window open it, each with its own set of pages (counted from 0 within
// that set):
//
//   main frame (no view)    General, Record
//   call view               General, Display, Record (not while a live
//                           recording runs), Alt Views, Attribute Colours
//   ZCA view, n channels    General, Display (n > 0), ZCAcolors (n > 1),
//                           Alt Views (n > 0)
//   graph view              General, Graph Parameters
//
// The sheet edits theConfiguration and a copy of the caller's view state.
// Display changes go to the calling view at once, as kViewStateToActive to
// the main window carrying a ViewStateChange (kDotSize, kPixelsBetweenCalls,
// kRetainStatus, or kDisplaySettings with a page's view-state copy with new
// colours); the Graph Parameters page sends kGraphDotSize and kGraphColours.
// A Cancel therefore leaves it to the caller to take its kept state back.
// Some settings are written at once and stay after Cancel (the file delay,
// the graph colours and dot size, the attribute colours); the General and
// Alt Views values are written whenever the sheet closes; the Record page's
// values only after OK.
//
// Use: construct, set viewState and the Record page's folder and scroll
// choice, call one Configure*, exec(), then read ActivePage() (and the
// Record page's folder and scroll choice after OK). UI thread only.
#ifndef Q_MOC_RUN
#include "display/VRviewstate.h"
#include "display/ui/ViretaCode.h"
#endif

#include <QDialog>

#include <cstdint>
#include <functional>
#include <vector>

class PropOptionsAltViews;
class PropOptionsAttributeColors;
class PropOptionsDisplay;
class PropOptionsGeneral;
class PropOptionsGraphcolors;
class PropOptionsPage;
class PropOptionsRecord;
class PropOptionsZCAcolors;
class QDialogButtonBox;
class QTabWidget;

class PropOptions : public QDialog {
    Q_OBJECT
public:
    // caption "Options"; startPage: the caller's remembered page (one out of
    // the page set's range opens the first page).
    PropOptions(const QString& caption, QWidget* parent, int startPage);
    ~PropOptions() override;

    // Choose the page set (the other callers' fields are cleared).
    void ConfigureForMainFrame();
    // recording: a live recording is running (the Record page is left out).
    void ConfigureForCallView(bool recording);
    void ConfigureForGraphView();
    void ConfigureForZcaView(int channels);

    // Loads the pages, then runs the sheet. The result is Accepted for OK.
    int exec() override;

    // Index of the page shown when the sheet closed (or shows now).
    int ActivePage() const { return activePage_; }
    // The pages of the configured set, in order.
    const std::vector<PropOptionsPage*>& Pages() const { return pages_; }
    QTabWidget* Tabs() const { return tabs_; }
    QDialogButtonBox* Buttons() const { return buttons_; }

    PropOptionsGeneral* General() const { return general_; }
    PropOptionsDisplay* Display() const { return display_; }
    PropOptionsRecord* Record() const { return record_; }
    PropOptionsZCAcolors* ZcaColours() const { return zcaColours_; }
    PropOptionsGraphcolors* GraphColours() const { return graphColours_; }
    PropOptionsAltViews* AltViews() const { return altViews_; }
    PropOptionsAttributeColors* AttributeColours() const { return attributeColours_; }

    // The caller's view state (default-constructed when it has none); the
    // display pages take copies of it when the sheet opens.
    VRviewstate viewState;

    // kViewStateToActive with the change, to the main window.
    void SendViewStateChange(const ViewStateChange& change);
    // A code without argument (kGraphDotSize, kGraphColours).
    void SendToMainWindow(platform::MessageCode<void> code);
    // Where the messages go; empty: to the main window (msgVireta). Tests
    // set it; change is null for a code without argument.
    std::function<void(int code, const ViewStateChange* change)> notify;

    // What the callers do around the sheet. The main frame (no view):
    // RecordPath and RecordScroll in and, after OK, out with the page in
    // PO_NoViewpage. A call view likewise with PO_Viretapage, the view's
    // state copied in; true after OK (the view takes its kept state back
    // otherwise).
    static void RunForMainFrame();
    static bool RunForCallView(const VRviewstate& state, bool recording);
    // The temperature and humidity graph: General and Graph Parameters, the
    // page in PO_Graphpage after OK (the graph page's settings are stored
    // as they are changed).
    static void RunForGraphView();

    // The colour dialog at a colour; true after OK with the chosen colour.
    // Colours are the settings' numbers (red in the low byte).
    using ColourChooser = std::function<bool(QWidget* parent, int& colorref)>;
    static bool ChooseColour(QWidget* parent, int& colorref);
    // Replaces the colour dialog (tests); empty restores QColorDialog.
    static void SetColourChooser(ColourChooser chooser);

public slots:
    void accept() override;
    void reject() override;

private:
    void AddPages();
    void OnInitDialog();
    void OnPageChanging(int index);
    // The sheet's closing steps, after OK and Cancel alike.
    void OnClose();

    PropOptionsGeneral* general_;
    PropOptionsDisplay* display_;
    PropOptionsRecord* record_;
    PropOptionsZCAcolors* zcaColours_;
    PropOptionsGraphcolors* graphColours_;
    PropOptionsAltViews* altViews_;
    PropOptionsAttributeColors* attributeColours_;

    QTabWidget* tabs_;
    QDialogButtonBox* buttons_;
    std::vector<PropOptionsPage*> pages_;
    int startPage_ = 0;
    int activePage_ = 0;
    int shownPage_ = -1;      // the page whose controls are in use
    bool switching_ = false;  // a refused change of page is being undone

    bool callView_ = false;
    bool recording_ = false;
    int zcaChannels_ = 0;
    bool graphView_ = false;
    bool mainFrame_ = false;
};
