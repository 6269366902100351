/*
 * Runs the settings sheet: a Configure call picks the pages, exec copies the settings into page
 * members and fills the tabs, and page changes move values between controls and members through
 * Load and Store. Closing writes the General and Alt Views members back to theConfiguration, and
 * the static Run functions add the record values and the remembered page after OK. View changes
 * made while the sheet is open go out as messages instead.
 */
#include "app/ui/PropOptions.h"

#include "app/ui/MainWindowTools.h"
#include "app/ui/PropOptionsAltViews.h"
#include "app/ui/PropOptionsAttributeColors.h"
#include "app/ui/PropOptionsDisplay.h"
#include "app/ui/PropOptionsGeneral.h"
#include "app/ui/PropOptionsGraphcolors.h"
#include "app/ui/PropOptionsRecord.h"
#include "app/ui/PropOptionsZCAcolors.h"
#include "core/VRconfiguration.h"
#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

PropOptions::ColourChooser& Chooser() {
    static PropOptions::ColourChooser chooser;
    return chooser;
}

}  // namespace

// Builds the pages of all sets, whatever Configure call follows, so the accessors, OnInitDialog
// and OnClose can use a page that never gets a tab.
PropOptions::PropOptions(const QString& caption, QWidget* parent, int startPage)
    : QDialog(parent),
      general_(new PropOptionsGeneral(this)),
      display_(new PropOptionsDisplay(this)),
      record_(new PropOptionsRecord(this)),
      zcaColours_(new PropOptionsZCAcolors(this)),
      graphColours_(new PropOptionsGraphcolors(this)),
      altViews_(new PropOptionsAltViews(this)),
      attributeColours_(new PropOptionsAttributeColors(this)),
      startPage_(startPage) {
    setWindowTitle(caption);
    tabs_ = new QTabWidget(this);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons_, &QDialogButtonBox::accepted, this, &PropOptions::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &PropOptions::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);
    // The pages are children of the sheet without a place in its layout. Unless hidden, those left
    // out of the chosen set would appear over the tabs when the sheet is shown.
    for (PropOptionsPage* p : {static_cast<PropOptionsPage*>(general_), static_cast<PropOptionsPage*>(display_),
                               static_cast<PropOptionsPage*>(record_), static_cast<PropOptionsPage*>(zcaColours_),
                               static_cast<PropOptionsPage*>(graphColours_), static_cast<PropOptionsPage*>(altViews_),
                               static_cast<PropOptionsPage*>(attributeColours_)})
        p->hide();
    // currentChanged arrives after the tab has switched, so OnPageChanging can refuse a change
    // only by switching back.
    connect(tabs_, &QTabWidget::currentChanged, this, &PropOptions::OnPageChanging);
}

PropOptions::~PropOptions() = default;

void PropOptions::ConfigureForMainFrame() {
    mainFrame_ = true;
    callView_ = graphView_ = false;
    zcaChannels_ = 0;
    AddPages();
}

// The other Configure methods leave recording_ alone, because AddPages reads it only together with
// callView_.
void PropOptions::ConfigureForCallView(bool recording) {
    callView_ = true;
    recording_ = recording;
    mainFrame_ = graphView_ = false;
    zcaChannels_ = 0;
    AddPages();
}

void PropOptions::ConfigureForGraphView() {
    graphView_ = true;
    mainFrame_ = callView_ = false;
    zcaChannels_ = 0;
    AddPages();
}

void PropOptions::ConfigureForZcaView(int channels) {
    zcaChannels_ = channels;
    mainFrame_ = callView_ = graphView_ = false;
    AddPages();
}

// The order of these steps fixes the page indexes that callers remember. For a call view Alt Views
// has index 3, but 2 while recording, since Record is then left out; a ZCA view with one channel
// gets General, Display and Alt Views.
void PropOptions::AddPages() {
    pages_.clear();
    const bool zca = zcaChannels_ > 0;
    pages_.push_back(general_);
    if (callView_ || zca) pages_.push_back(display_);
    if (zcaChannels_ > 1) pages_.push_back(zcaColours_);
    if (graphView_) pages_.push_back(graphColours_);
    if (mainFrame_ || (callView_ && !recording_)) pages_.push_back(record_);
    if (callView_ || zca) pages_.push_back(altViews_);
    if (callView_) pages_.push_back(attributeColours_);
}

void PropOptions::OnInitDialog() {
    // Only pages of the set learn their sheet, but the settings below go into page members even
    // without a tab. OnClose writes those members back in any case, so a main-frame sheet must
    // load the Alt Views bits too or it would overwrite them.
    for (PropOptionsPage* p : pages_) p->SetSheet(this);
    display_->state = viewState;
    zcaColours_->state = viewState;
    attributeColours_->state = viewState;

    const VRconfiguration& c = theConfiguration;
    general_->restoreFiles = c.RestoreFiles != 0;
    general_->registerFileTypes = c.RegisterFileTypes != 0;
    general_->allowDuplicateLabels = c.AllowDuplicateSpeciesLabels != 0;
    general_->makeZcFiles = c.MakeZCfiles != 0;
    // This setting runs the other way round from its neighbours: 0 means legacy, and OnClose turns
    // it back the same way.
    general_->legacyMeasurements = c.PO_General_MeasureMode == 0;
    // Bits without a box are dropped when the sheet writes the value back.
    altViews_->bits = 0;
    for (int bit : PropOptionsAltViews::kBits) altViews_->bits |= c.AltViewCycleState & bit;

    // Removing and adding tabs emits currentChanged, which would load pages while the set is half
    // built. The block lasts to the end of the method, hence the direct call of OnPageChanging
    // there.
    const QSignalBlocker block(tabs_);
    while (tabs_->count()) tabs_->removeTab(0);
    for (PropOptionsPage* p : pages_) tabs_->addTab(p, p->Caption());
    // With two pages a remembered index of 4 falls back to 0, while 1 is kept.
    activePage_ = startPage_ >= 0 && startPage_ < int(pages_.size()) ? startPage_ : 0;
    // With -1 the first page is loaded without storing any other page before it.
    shownPage_ = -1;
    tabs_->setCurrentIndex(activePage_);
    OnPageChanging(activePage_);
}

// Loading hangs on exec, and a Configure method must have run before it; otherwise the sheet has
// no tabs.
int PropOptions::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void PropOptions::OnPageChanging(int index) {
    if (switching_) return;
    if (shownPage_ >= 0 && shownPage_ < int(pages_.size()) && shownPage_ != index) {
        // The page being left gives its values back first; a refused entry
        // keeps it in front.
        QString error;
        if (!pages_[shownPage_]->Store(error)) {
            // setCurrentIndex emits the signal at once, and the flag makes that nested call
            // return. shownPage_ still names the refused page, which is back in front before the
            // message box opens.
            switching_ = true;
            tabs_->setCurrentIndex(shownPage_);
            switching_ = false;
            platform::ShowMessageBox(this, error, platform::BoxIcon::Warning);
            return;
        }
    }
    if (index < 0 || index >= int(pages_.size())) return;
    PropOptionsPage* page = pages_[index];
    // opened also tells accept which pages get OnOK. Load runs again when a page is returned to,
    // but not when it is already the shown one, so entries in its controls are not replaced.
    if (!page->opened) {
        page->opened = true;
        page->Load();
    } else if (shownPage_ != index) {
        page->Load();
    }
    shownPage_ = index;
    activePage_ = index;
}

void PropOptions::accept() {
    // Pages left earlier were stored on leaving, so only the shown one is still due. A refused
    // entry keeps the sheet open with nothing written by OnClose.
    if (shownPage_ >= 0 && shownPage_ < int(pages_.size())) {
        QString error;
        if (!pages_[shownPage_]->Store(error)) {
            platform::ShowMessageBox(this, error, platform::BoxIcon::Warning);
            return;
        }
    }
    // OnOK comes before OnClose, so a change it makes to the General or Alt Views members is still
    // written.
    for (PropOptionsPage* p : pages_)
        if (p->opened) p->OnOK();
    OnClose();
    QDialog::accept();
}

void PropOptions::reject() {
    // The shown page is not stored here, so entries still waiting for Store are dropped; values
    // stored when a page was left are written even on Cancel.
    OnClose();
    QDialog::reject();
}

// Relies on OnInitDialog having filled the page members, as it writes them without checking
// whether a page was opened. Without a current tab the remembered page becomes 0.
void PropOptions::OnClose() {
    activePage_ = tabs_->currentIndex() < 0 ? 0 : tabs_->currentIndex();
    VRconfiguration& c = theConfiguration;
    c.PO_General_MeasureMode = general_->legacyMeasurements ? 0 : 1;
    c.RestoreFiles = general_->restoreFiles ? 1 : 0;
    c.AllowDuplicateSpeciesLabels = general_->allowDuplicateLabels ? 1 : 0;
    c.MakeZCfiles = general_->makeZcFiles ? 1 : 0;
    c.RegisterFileTypes = general_->registerFileTypes ? 1 : 0;
    c.AltViewCycleState = altViews_->bits;
}

void PropOptions::SendViewStateChange(const ViewStateChange& change) {
    // A set notify takes the place of the main window, so the message goes to one receiver. The
    // pointer refers to the caller's object; a receiver that needs the change later must copy it.
    if (notify)
        notify(ViretaCode::kViewStateToActive, &change);
    else
        platform::Send(MainWindow::Widget(), msgVireta, ViretaCode::kViewStateToActive, &change);
}

void PropOptions::SendToMainWindow(platform::MessageCode<void> code) {
    if (notify)
        notify(code, nullptr);
    else
        platform::Send(MainWindow::Widget(), msgVireta, code);
}

bool PropOptions::ChooseColour(QWidget* parent, int& colorref) {
    if (Chooser()) return Chooser()(parent, colorref);
    const QColor chosen = QColorDialog::getColor(PropOptionsPage::ToQColor(colorref), parent);
    // A cancelled dialog returns an invalid colour, and colorref then keeps its old value.
    if (!chosen.isValid()) return false;
    colorref = PropOptionsPage::ToColorRef(chosen);
    return true;
}

void PropOptions::SetColourChooser(ColourChooser chooser) { Chooser() = std::move(chooser); }

namespace {

// The Record page's folder and scroll choice, in from the settings and
// after OK out again with the page the sheet closed on.
bool RunWithRecordPage(PropOptions& sheet, int32_t& pageKey) {
    VRconfiguration& c = theConfiguration;
    sheet.Record()->folder = c.RecordPath;
    sheet.Record()->scroll = c.RecordScroll != 0;
    // On Cancel the folder, scroll choice and page key stay as they were, although OnClose has
    // already written the General and Alt Views values.
    if (sheet.exec() != QDialog::Accepted) return false;
    c.RecordPath = sheet.Record()->folder;
    c.RecordScroll = sheet.Record()->scroll ? 1 : 0;
    // pageKey refers to the caller's setting, so the index is remembered separately for each kind
    // of window.
    pageKey = sheet.ActivePage();
    return true;
}

}  // namespace

void PropOptions::RunForMainFrame() {
    PropOptions sheet(QStringLiteral("Options"), nullptr, theConfiguration.PO_NoViewpage);
    sheet.ConfigureForMainFrame();
    RunWithRecordPage(sheet, theConfiguration.PO_NoViewpage);
}

void PropOptions::RunForGraphView() {
    PropOptions sheet(QStringLiteral("Options"), nullptr, theConfiguration.PO_Graphpage);
    sheet.ConfigureForGraphView();
    // The graph set has no Record page, so this runs the sheet directly and keeps only the page
    // index.
    if (sheet.exec() == QDialog::Accepted) theConfiguration.PO_Graphpage = sheet.ActivePage();
}

bool PropOptions::RunForCallView(const VRviewstate& state, bool recording) {
    PropOptions sheet(QStringLiteral("Options"), nullptr, theConfiguration.PO_Viretapage);
    // Must be set before exec, because OnInitDialog copies it into the display and colour pages.
    sheet.viewState = state;
    sheet.ConfigureForCallView(recording);
    return RunWithRecordPage(sheet, theConfiguration.PO_Viretapage);
}
