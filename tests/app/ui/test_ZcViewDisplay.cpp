// The zero-crossing view's display side as a user drives it: the title bar
// switch, context menus, paste of calls, printing and the custom frequency
// range, each through the menus, the right button and the dialogs.
#include "app/ui/MainFrameCommandIds.h"
#include "tests/app/ui/ZcViewFixture.h"
#include "tests/support/ui/ContextMenu.h"
#include "tests/support/ui/WhenShown.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "app/StartupValues.h"
#include "app/ui/CAboutDlg.h"
#include "display/ui/CallViewServices.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/FreqChooser.h"
#include "display/ui/ViretaCode.h"
#include "filtering/VRfilter.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"
#include "tests/support/ui/Offscreen.h"

namespace {

using qwtest::PumpUntil;

class ZcViewDisplay : public qwtest::ZcViewFixture {
protected:
    void TearDown() override {
        answer_.reset();
        ZcViewFixture::TearDown();
    }
    // Acts once on the modal window of type T when it shows (polled while
    // the command runs it); act must close it.
    template <class T>
    void WhenShown(std::function<void(T*)> act) {
        answer_ = qwtest::WhenShown<T>(std::move(act));
    }
    // The right button at p (client pixels); the menu it opened, or null.
    QMenu* RightClick(QPoint p) {
        CloseContextMenu();
        qwtest::RightClick(view, p);
        return view->ContextMenu();
    }
    void CloseContextMenu() {
        if (QMenu* m = view->ContextMenu()) m->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static QAction* Entry(QMenu* m, int id) { return qwtest::MenuEntry(m, id); }
    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, QPointF(p), view->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    void Drag(QPoint from, QPoint to) {
        Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        Mouse(QEvent::MouseMove, to, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    static QPoint Middle(const VRRect& r) { return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2); }
    // The view of the active child window.
    bool ActiveView() {
        auto* own = qobject_cast<VRChildFrame*>(frame->MdiArea()->currentSubWindow());
        view = own ? qobject_cast<VRView*>(own->ActiveView()) : nullptr;
        return view != nullptr;
    }

    std::unique_ptr<QTimer> answer_;
};

TEST_F(ZcViewDisplay, TitleBarReopensTheSameRecordingWithoutItsCaption) {
    ASSERT_EQ(view->State().HasTitle, 1);
    for (int hasTitle : {0, 1}) {
        SCOPED_TRACE(hasTitle);
        QAction* action = frame->CommandAction(cmd::kToggleTitleBar);
        frame->UpdateCommandStates();
        ASSERT_TRUE(action->isEnabled());
        action->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(PumpUntil([&] { return FindView(); }));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(view->State().HasTitle, hasTitle);
        EXPECT_EQ(view->Painter().file.GetPathName(), file);
        EXPECT_EQ(frame->MdiArea()->subWindowList().size(), 1);
    }
}

TEST_F(ZcViewDisplay, TitleBarAfterSteppingIntoAFolderWithoutRecordingsKeepsTheWindow) {
    // The next folder (the program's instance folder beside the
    // recordings') holds none: the window still shows the recording it had,
    // and the title bar switch must bring that back.
    ASSERT_TRUE(frame->RouteCommand(cmd::kNextFolder));
    ASSERT_TRUE(Settle());
    const std::string shown = view->Painter().file.GetPathName();
    ASSERT_EQ(shown, file);
    ASSERT_NE(view->Selector()->GetCurrentPath(), file);
    frame->CommandAction(cmd::kToggleTitleBar)->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(PumpUntil([&] { return FindView(); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->State().HasTitle, 0);
    EXPECT_EQ(view->Painter().file.GetPathName(), shown);
}

TEST_F(ZcViewDisplay, TheRightButtonOpensTheMenuOfWhatLiesUnderIt) {
    struct Case {
        const char* name;
        std::function<void()> before;   // puts the view where the menu shows
        std::function<QPoint()> at;     // where the right button goes
        int menu;                       // the menu expected
        int entry;                      // an entry chosen from it
        std::function<bool()> changed;  // what choosing it changes
    };
    const VRviewstate& s = view->State();
    auto panel1 = [&] { return Middle(view->Display().plot1Rect); };
    auto panel2 = [&] { return Middle(view->Display().plot2Rect); };
    auto mode = [&](int id) { return [this, id] { frame->RouteCommand(id); }; };
    QApplication::clipboard()->setText(QStringLiteral("not calls"));
    const Case cases[] = {
        {"slope panel", mode(cmd::kShowSlopeView), panel2, 201, cmd::kSlopeTransitions160,
         [&] { return s.SlopeTransitions == 160 && !s.SlopeAuto; }},
        {"time between calls", mode(cmd::kShowTbcView), panel2, 202, cmd::kTbcGap50, [&] { return s.TBCIgnore == 50; }},
        {"cycles", mode(cmd::kShowCyclesView), panel2, 204, cmd::kSmoothingOver5,
         [&] { return s.CYCAverageOver == 2; }},
        {"compressed and true time", mode(cmd::kShowCompTrueView), panel2, 252, cmd::kAltCompressedF7,
         [&] { return s.MicrosecondsPerPixelAltComp == 250; }},
        {"panel 1", mode(cmd::kShowFreqOnly), panel1, 203, cmd::kShowFullSpectrum,
         [&] { return (view->FullSpectrumOptions() & VRView::kFsShown) != 0; }},
        {"full-spectrum panel", [] {}, panel1, 264, cmd::kShowOscillogram,
         [&] { return (view->FullSpectrumOptions() & VRView::kFsOscillogram) != 0; }},
        {"full-spectrum panel again", [] {}, panel1, 264, cmd::kCloseFullSpectrum,
         [&] { return (view->FullSpectrumOptions() & VRView::kFsShown) == 0; }},
        {"rubber band",
         [&] {
             frame->RouteCommand(cmd::kSetDragSelect);
             const VRRect p = view->Display().plot1Rect;
             Drag(QPoint(p.left + 2, p.top + 2), QPoint(p.left + p.Width() / 4, p.bottom - 2));
         },
         [&] { return Middle(view->DragRect()); }, 208, cmd::kCopyCalls,
         [] { return QApplication::clipboard()->text().startsWith(QStringLiteral("Vireta ZCA Data")); }},
    };
    bool shot = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        ASSERT_TRUE(Settle());
        QMenu* menu = RightClick(c.at());
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(view->LastContextMenuId(), c.menu);
        QAction* entry = Entry(menu, c.entry);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->isEnabled());
        if (c.menu == 203) {
            ASSERT_NE(Entry(menu, cmd::kPasteCalls), nullptr);
            EXPECT_FALSE(Entry(menu, cmd::kPasteCalls)->isEnabled()) << "the clipboard holds no calls";
        }
        if (c.menu == 202 && !shot) {
            // The menu open over the window, as the user sees it.
            QImage picture = frame->grab().toImage();
            QPainter p(&picture);
            p.drawPixmap(frame->mapFromGlobal(menu->pos()), menu->grab());
            p.end();
            shot = qwtest::SaveShot(picture, QStringLiteral("zc_context_menu.png"));
            EXPECT_TRUE(shot);
        }
        menu->close();
        entry->trigger();
        EXPECT_TRUE(Settle() && c.changed());
    }

    // Nothing outside the plots, nor over panel 2's place when no alternate
    // view is shown.
    frame->RouteCommand(cmd::kShowFreqOnly);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(RightClick(QPoint(1, 1)), nullptr);
    EXPECT_TRUE(view->Display().plot2Rect.IsEmpty());
}

TEST_F(ZcViewDisplay, PastedCallsBecomeDotsOfASynthesisedFile) {
    // Copy the calls of the first quarter of the recording.
    const VRRect p = view->Display().plot1Rect;
    frame->RouteCommand(cmd::kSetDragSelect);
    Drag(QPoint(p.left + 2, p.top + 2), QPoint(p.left + p.Width() / 4, p.bottom - 2));
    ASSERT_TRUE(frame->RouteCommand(cmd::kCopyCalls));
    ASSERT_TRUE(PumpUntil([] { return QApplication::clipboard()->text().startsWith(QStringLiteral("Vireta ZCA")); }));

    // A new synthesised file in its own window; its plot's menu pastes them.
    const std::string made = dir.Folder("made") + "/new.zc";
    ASSERT_EQ(qwtest::WritePoints(made, {0, 10, 20, 30, 40, 50}), "");
    ASSERT_NE(app.OpenDocumentFile(QString::fromStdString(made)), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return ActiveView() && view->Painter().file.GetPathName() == made; }));
    ASSERT_TRUE(Settle());
    QMenu* menu = RightClick(Middle(view->Display().plot1Rect));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(view->LastContextMenuId(), 203);
    QAction* paste = Entry(menu, cmd::kPasteCalls);
    ASSERT_NE(paste, nullptr);
    EXPECT_TRUE(paste->isEnabled());
    menu->close();
    paste->trigger();
    ASSERT_TRUE(Settle());
    ViretaFile saved;
    ASSERT_EQ(saved.LoadFile(made), 1);
    EXPECT_GT(saved.GetPointCount(), 6 + 40) << "the copied sweeps' dots were added and saved";
}

TEST_F(ZcViewDisplay, PrintingToAPdfGivesOnePageWithTheViewsPicture) {
    const QString pdf = QString::fromStdString(dir.path() + "view.pdf");
    view->Printer().setOutputFileName(pdf);
    // The print dialog answered with OK as soon as it shows.
    bool asked = false;
    WhenShown<QPrintDialog>([&](QPrintDialog* d) {
        asked = true;
        d->accept();
    });
    QAction* print = frame->CommandAction(cmd::kPrint);
    frame->UpdateCommandStates();
    ASSERT_TRUE(print->isEnabled());
    print->trigger();
    EXPECT_TRUE(asked);
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), 1)
        << "one page";

    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty()) GTEST_SKIP() << "pdftoppm is not installed: the page's picture is not compared";
    // The page at the printer's resolution. The view's picture fills the
    // printable area's width or height, its shape kept: each view pixel is a
    // block of scale by scale page pixels from the area's corner, drawn
    // without smoothing, and the middle of each block is compared.
    const int dpi = view->Printer().resolution();
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect printable = view->Printer().pageLayout().paintRectPixels(dpi);
    const double scale =
        std::min(double(printable.width()) / shown.width(), double(printable.height()) / shown.height());
    const QSize filled(qRound(shown.width() * scale), qRound(shown.height() * scale));
    EXPECT_TRUE(std::abs(filled.width() - printable.width()) <= 1 ||
                std::abs(filled.height() - printable.height()) <= 1);
    const QString stem = QString::fromStdString(dir.path() + "page");
    ASSERT_EQ(QProcess::execute(pdftoppm, {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                           QStringLiteral("-singlefile"), pdf, stem}),
              0);
    const QImage page = QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(page.width(), printable.right());
    ASSERT_GE(page.height(), printable.bottom());
    EXPECT_TRUE(qwtest::SaveShot(page.scaled(page.size() / 4, Qt::KeepAspectRatio, Qt::SmoothTransformation),
                                 QStringLiteral("zc_printed_page.png")));
    int same = 0;
    for (int dy = -1; dy <= 1; ++dy)  // the renderer's rounding of the margins
        for (int dx = -1; dx <= 1; ++dx) {
            int n = 0;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const QColor a = shown.pixelColor(x, y);
                    const QColor b = page.pixelColor(printable.x() + int((x + 0.5) * scale) + dx,
                                                     printable.y() + int((y + 0.5) * scale) + dy);
                    n += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <
                         30;
                }
            same = std::max(same, n);
        }
    // Text edges at a scale of no whole number differ by the renderer's rounding.
    EXPECT_GT(same, shown.width() * shown.height() * 93 / 100) << "of " << shown.width() * shown.height();

    // The plot's extent: the lowest and rightmost dark pixels (the time
    // axis and its labels) where the scale puts them.
    const auto darkExtent = [](const QImage& im, QRect area) {
        QPoint far(-1, -1);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(im.pixel(x, y)) < 100)
                    far = QPoint(std::max(far.x(), x - area.left()), std::max(far.y(), y - area.top()));
        return far;
    };
    const QPoint onScreen = darkExtent(shown, shown.rect());
    const QPoint onPage = darkExtent(page, printable.intersected(page.rect()));
    ASSERT_GT(onScreen.x(), shown.width() / 2);
    EXPECT_NEAR(onPage.x(), (onScreen.x() + 0.5) * scale, scale);
    EXPECT_NEAR(onPage.y(), (onScreen.y() + 0.5) * scale, scale);
}

TEST_F(ZcViewDisplay, PrintPreviewShowsThePage) {
    QImage shot;
    WhenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog* d) {
        EXPECT_EQ(d, view->PreviewDialog());
        d->resize(900, 700);
        QTest::qWait(300);
        shot = d->grab().toImage();
        d->reject();
    });
    QAction* preview = frame->CommandAction(cmd::kPrintPreview);
    frame->UpdateCommandStates();
    ASSERT_TRUE(preview->isEnabled());
    preview->trigger();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(qwtest::SaveShot(shot, QStringLiteral("zc_print_preview.png")));
    EXPECT_EQ(view->PreviewDialog(), nullptr);
}

TEST_F(ZcViewDisplay, CustomRangeTakesTheTypedRange) {
    auto answer = [&](const char* lower, const char* upper, bool lin) {
        WhenShown<FreqChooser>([=](FreqChooser* d) {
            d->LowerEdit()->setText(QString::fromLatin1(lower));
            d->UpperEdit()->setText(QString::fromLatin1(upper));
            (lin ? d->LinButton() : d->LogButton())->click();
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            if (d->isVisible())  // refused: the user gives up
                d->reject();
        });
    };
    QAction* custom = frame->CommandAction(cmd::kCustomFrequency);
    frame->UpdateCommandStates();
    ASSERT_TRUE(custom->isEnabled());
    answer("20", "95", true);
    custom->trigger();
    ASSERT_TRUE(Settle());
    const VRviewstate& s = view->State();
    EXPECT_EQ(s.Fmin, 20000000);
    EXPECT_EQ(s.Fmax, 95000000);
    EXPECT_EQ(s.FreqIsLog, 0);
    EXPECT_EQ(view->Display().state.Fmax, 95000000) << "the picture follows";

    // A reversed range is refused and changes nothing.
    answer("90", "30", false);
    custom->trigger();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(s.Fmin, 20000000);
    EXPECT_EQ(s.Fmax, 95000000);
}

TEST_F(ZcViewDisplay, ViewSettingsHaveTheirMenuPlaces) {
    // Every entry stands in the menu bar while the call window is active.
    std::vector<int> ids = {cmd::kPrint,
                            cmd::kPrintPreview,
                            cmd::kShowFullSpectrum,
                            cmd::kCloseFullSpectrum,
                            cmd::kShowOscillogram,
                            cmd::kShowSpectrum,
                            cmd::kToggleFullSpectrumAllScreen,
                            cmd::kToggleFullSpectrumDoubleWidth,
                            cmd::kAbout};
    for (auto [from, to] : {std::pair{cmd::kTbcFrequency10Hz, cmd::kTbcFrequencyLog},
                            {cmd::kTbcTime100ms, cmd::kTbcTimeLog},
                            {cmd::kTbcGap5, cmd::kTbcGap100},
                            {cmd::kTbcPixelsPerBar1, cmd::kTbcPixelsPerBar16},
                            {cmd::kAltTrueTimeF1, cmd::kAltTrueTimeF4},
                            {cmd::kAltCompressedF6, cmd::kAltCompressedF9}})
        for (int id = from; id <= to; ++id) ids.push_back(id);
    std::function<bool(const QList<QAction*>&, QAction*)> listed = [&](const QList<QAction*>& in, QAction* a) {
        for (QAction* x : in)
            if (x == a || (x->menu() && listed(x->menu()->actions(), a))) return true;
        return false;
    };
    for (int id : ids) EXPECT_TRUE(listed(frame->menuBar()->actions(), frame->CommandAction(id))) << id;

    // Chosen from the menu they change the view's state and its check marks.
    struct Case {
        int id;
        std::function<bool(const VRviewstate&)> changed;
    };
    const Case cases[] = {
        {cmd::kTbcFrequency50Hz,
         [](const VRviewstate& s) { return s.TBCIsFreq == 1 && s.TBCMax == 50000 && s.TBCIsLog == 0; }},
        {cmd::kTbcTimeLog,
         [](const VRviewstate& s) { return s.TBCIsFreq == 0 && s.TBCMax == 10000000 && s.TBCIsLog == 1; }},
        {cmd::kTbcGap10, [](const VRviewstate& s) { return s.TBCIgnore == 10; }},
        {cmd::kTbcPixelsPerBar5, [](const VRviewstate& s) { return s.TBCPixelsPerBar == 5; }},
    };
    frame->RouteCommand(cmd::kShowTbcView);  // the time-between-calls view shows what they set
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(Settle());
        QAction* a = frame->CommandAction(c.id);
        frame->UpdateCommandStates();
        ASSERT_TRUE(a->isEnabled());
        a->trigger();
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(c.changed(view->State()));
        EXPECT_TRUE(c.changed(view->Display().state)) << "the picture was drawn with it";
        frame->UpdateCommandStates();
        EXPECT_TRUE(a->isChecked());
    }
}

TEST_F(ZcViewDisplay, AboutShowsTheVersionTexts) {
    ASSERT_FALSE(theVersionLine.empty());
    QString title, version, description, loaded;
    WhenShown<CAboutDlg>([&](CAboutDlg* about) {
        title = about->windowTitle();
        version = about->Text(1331)->text();
        description = about->Text(1330)->text();
        loaded = about->Text(1626)->text();
        about->accept();
    });
    QAction* action = frame->CommandAction(cmd::kAbout);
    frame->UpdateCommandStates();
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    EXPECT_EQ(title, QStringLiteral("About ") + QString::fromStdString(theProductName));
    EXPECT_EQ(version.toStdString(), theVersionLine);
    EXPECT_EQ(description.toStdString(), theVersionDescription);
    EXPECT_EQ(loaded.toStdString(), "Loaded from: " + theProgramPath);
}

TEST_F(ZcViewDisplay, LoadFilterFromTheFilterMenuFiltersTheView) {
    // A filter file that keeps only calls whose highest frequency is above
    // 90 kHz: none of the sweeps (80 -> 40 kHz).
    const std::string path = dir.Folder("filters") + "/high.vrf";
    std::ofstream(path, std::ios::binary) << "smooth= 64\r\nuseFmax= 1\r\nminFmax= 90000000\r\n";
    std::vector<FileDialogRequest> asked;
    QString answer;
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    };
    QAction* load = frame->CommandAction(cmd::kChooseFilterFile);
    std::function<bool(const QList<QAction*>&)> listed = [&](const QList<QAction*>& in) {
        for (QAction* x : in)
            if (x == load || (x->menu() && listed(x->menu()->actions()))) return true;
        return false;
    };
    ASSERT_NE(frame->Menu(QStringLiteral("F&ilter")), nullptr);
    EXPECT_TRUE(listed(frame->Menu(QStringLiteral("F&ilter"))->actions()));
    const std::string before = view->Display().filterText;

    // Cancel: the dialog opened at the default filter, nothing changes.
    load->trigger();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].initialPath.toStdString(), theDefaultFolder + "default.vrf");
    EXPECT_EQ(view->Display().filterText, before);

    // OK: the chosen file filters the view and is remembered.
    answer = QString::fromStdString(path);
    load->trigger();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(theConfiguration.FilterPath, path);
    EXPECT_EQ(view->Display().filterMode, -1);
    EXPECT_NE(view->Display().filterText, before);
    EXPECT_EQ(view->Display().filterLabel, path);
}

TEST_F(ZcViewDisplay, FilterEditorsAndSaveAsWorkOnTheFilterTheViewShows) {
    // None of the sweeps (80 -> 40 kHz) reaches 90 kHz: nothing is shown.
    const std::string path = dir.Folder("filters") + "/high.vrf";
    std::ofstream(path, std::ios::binary) << "smooth= 64\r\nuseFmax= 1\r\nminFmax= 90000000\r\n";
    QString answer = QString::fromStdString(path);
    CallViewServices::Instance().fileDialog = [&](const FileDialogRequest&) { return answer; };
    frame->CommandAction(cmd::kChooseFilterFile)->trigger();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(view->Display().filterLabel, path);
    const int hidden = view->Painter().dotsShown;

    // The filter editor's notice, as it sends it to the main window while
    // the user edits: the view shows the edited filter at once.
    VRfilter edited;
    edited.SetPath(path);
    ASSERT_EQ(edited.Read(), 0);
    edited.minFmax = 70000000;
    platform::Send(frame, msgVireta, ViretaCode::kApplyFilter, &edited);
    ASSERT_TRUE(Settle());
    EXPECT_GT(view->Painter().dotsShown, hidden) << "the edited filter passes the sweeps";

    // Edit opens the editor on the filter shown.
    std::string edits;
    CallViewServices::Instance().editFilterFile = [&](QWidget*, const std::string& p) { edits = p; };
    ASSERT_TRUE(frame->CommandAction(cmd::kEditFilter)->isEnabled());
    frame->CommandAction(cmd::kEditFilter)->trigger();
    EXPECT_EQ(edits, path);

    // Save As writes the filter in use (the edited one) under the new name
    // and shows it from there.
    const std::string copy = dir.Folder("filters") + "/copy.vrf";
    answer = QString::fromStdString(copy);
    frame->CommandAction(cmd::kSaveFilterAs)->trigger();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(view->Display().filterLabel, copy);
    VRfilter saved;
    saved.SetPath(copy);
    ASSERT_EQ(saved.Read(), 0);
    EXPECT_EQ(saved.minFmax, 70000000);

    // New Scan and Edit Scan go through the scan editor; the scan it saved
    // is applied.
    const std::string scan = dir.Folder("filters") + "/s.vrs";
    std::vector<std::string> scanEdits;
    CallViewServices::Instance().editScanFile = [&](const std::string& p) {
        scanEdits.push_back(p);
        std::ofstream(scan, std::ios::binary)
            << "Rodorir Scanfile version 2.0\r\nby file\r\nKeep\tcopy.vrf\tLow\tNone\r\n";
        theConfiguration.FilterPath = scan;
        return true;
    };
    frame->CommandAction(cmd::kNewScan)->trigger();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(scanEdits.size(), 1u);
    EXPECT_EQ(scanEdits[0], "");
    EXPECT_EQ(view->Display().filterMode, -2) << view->Display().filterText;
    frame->CommandAction(cmd::kEditScan)->trigger();
    ASSERT_EQ(scanEdits.size(), 2u);
    EXPECT_EQ(scanEdits[1], view->State().FilterString);
    CallViewServices::Instance().editFilterFile = {};
    CallViewServices::Instance().editScanFile = {};
}

}  // namespace
