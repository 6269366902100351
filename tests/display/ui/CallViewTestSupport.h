#pragma once
// Stand-ins for the window tests of the call views: a main window with an
// MDI area that answers the dispatcher codes a call view sends, a probe view
// that records the operations it reaches, and a file list.
#include "core/VRconfiguration.h"
#include "display/ui/FileSelectorLink.h"
#include "display/ui/QuenfelView.h"
#include "display/ui/VRChildFrame.h"
#include "display/ui/VRDoc.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/WindowMessage.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QStatusBar>

#include <algorithm>
#include <string>
#include <vector>

// A bare main window for the view's own behaviour: answers kRegisterView,
// kViewClosing, kViewActivated, kInfoText, kFocusNextView and
// kViewStateToLinked (the change goes to the active view only, so that a
// view's own echo can be seen). The program's main frame is tested with the views separately.
class TestMainWindow : public QMainWindow {
public:
    TestMainWindow() {
        area = new QMdiArea(this);
        setCentralWidget(area);
        resize(900, 600);
    }

    QMdiArea* area = nullptr;
    std::vector<QuenfelView*> views;
    QuenfelView* active = nullptr;
    std::string statusText;
    std::vector<int> codes;

protected:
    void customEvent(QEvent* e) override {
        auto* m = platform::MessageEvent::Match(e, msgVireta);
        if (!m) return QMainWindow::customEvent(e);
        using namespace ViretaCode;
        const int code = static_cast<int>(m->Word());
        codes.push_back(code);
        auto view = [m](MessageCode<QObject*> c) { return qobject_cast<QuenfelView*>(platform::ArgumentOf(*m, c)); };
        switch (code) {
        case kRegisterView:
            if (std::find(views.begin(), views.end(), view(kRegisterView)) != views.end())
                platform::ShowMessageBox(this, "QuenfelView already listed in MainFrame\nError ignored");
            else
                views.push_back(view(kRegisterView));
            break;
        case kViewClosing:
            views.erase(std::remove(views.begin(), views.end(), view(kViewClosing)), views.end());
            if (active == view(kViewClosing)) active = nullptr;
            break;
        case kViewActivated: active = view(kViewActivated); break;
        case kInfoText:
            statusText = platform::ArgumentOf(*m, kInfoText);
            m->SetResult(1);
            break;
        case kFocusNextView: {
            auto it = std::find(views.begin(), views.end(), view(kFocusNextView));
            if (it == views.end() || views.empty()) break;
            ++it;
            if (it == views.end()) it = views.begin();
            platform::Send(*it, msgVireta, kTakeFocus);
            break;
        }
        case kViewStateToLinked: {
            const ViewStateChange* c = platform::ArgumentOf(*m, kViewStateToLinked);
            if (active && c) SendViewState(active, *c);
            break;
        }
        default: break;
        }
    }
};

class FakeSelector : public FileSelectorLink {
public:
    void SetOwnerWindow(QWidget* o) override { owner = o; }
    void DestroyWindow() override { destroyed = true; }
    void Present() override { ++presented; }
    std::string GetCurrentPath() const override { return entries.empty() ? std::string() : entries[current]; }
    int GetSubIndex() const override { return subIndex; }
    void SetSubIndex(int n) override { subIndex = n; }
    std::string GetLocation() const override { return GetCurrentPath() + "|" + std::to_string(subIndex); }
    bool IsCurrentMarked() const override { return marked; }
    int SelectNext() override {
        if (current + 1 >= static_cast<int>(entries.size())) return 0;
        ++current;
        return 1;
    }
    int SelectPrevious() override {
        if (current == 0) return 0;
        --current;
        return 1;
    }
    int SelectNextMarked() override { return 0; }
    int SelectPreviousMarked() override { return 0; }
    int NextFolder() override { return 0; }
    int PreviousFolder() override { return 0; }
    void GoToFile(const std::string& path) override {
        entries.push_back(path);
        current = static_cast<int>(entries.size()) - 1;
    }
    void OnDeleteMarked() override {}

    QWidget* owner = nullptr;
    bool destroyed = false;
    bool marked = false;
    int presented = 0;
    int current = 0;
    int subIndex = 0;
    std::vector<std::string> entries{"/data/night1/a.zc", "/data/night1/b.zc"};
};

// Records the operations of the base that a derived view would override.
class ProbeView : public QuenfelView {
public:
    using QuenfelView::QuenfelView;

    std::vector<std::string> log;
    int pending = 0;
    int redraws = 0;

    void EndPendingAction() override { ++pending; }
    void Redraw() override {
        ++redraws;
        QuenfelView::Redraw();
    }
    void ReloadFilter() override { log.push_back("ReloadFilter"); }
    void FilterOff() override { log.push_back("FilterOff"); }
    void OnShowAll() override { log.push_back("OnShowAll"); }
    void OnEscapeKey() override { log.push_back("OnEscapeKey"); }
    void OnEnterKey() override { log.push_back("OnEnterKey"); }
    void OnHomeKey() override { log.push_back("OnHomeKey"); }
    void OnNumberKey(int n) override { log.push_back("OnNumberKey " + std::to_string(n)); }
    void ToggleAlternateView() override { log.push_back("ToggleAlternateView"); }
    void StopLive() override { log.push_back("StopLive"); }
    void ShowSlopeView() override { log.push_back("ShowSlopeView"); }
    void ShowFreqOnly() override { log.push_back("ShowFreqOnly"); }
    void OnCtrlOpenBracket() override { log.push_back("OnCtrlOpenBracket"); }
    int OpenEntry(const std::string& path, int sub) override {
        log.push_back("OpenEntry " + path + " " + std::to_string(sub));
        return 1;
    }
    void OnWorkerError(const std::string& text) override { log.push_back(text); }
    void OnWorkerMessage(int code, const std::string& text) override {
        log.push_back("message " + std::to_string(code) + " " + text);
    }
    void OnWorkerBlock32(const VyrThread::Block32& b) override { log.push_back("block32 " + std::to_string(b[31])); }
    void OnWorkerProgress(int v) override { log.push_back("progress " + std::to_string(v)); }
};

// Builds a call window the way the document template does: document, frame,
// view, creation in the MDI area, first update.
struct CallWindow {
    VRDoc* doc = nullptr;
    VRChildFrame* frame = nullptr;
    ProbeView* view = nullptr;
};

// view: the view to place (owned by the window from then on); null: a new ProbeView.
inline CallWindow OpenCallWindow(QMdiArea* area, const std::string& path = std::string(), ProbeView* view = nullptr) {
    CallWindow w;
    w.doc = new VRDoc(path);
    w.frame = new VRChildFrame;
    w.view = view ? view : new ProbeView;
    w.frame->SetView(w.view);
    w.frame->OnCreate(area);
    w.doc->AddFrame(w.frame);
    w.view->SetDocument(w.doc, path);
    w.frame->show();
    w.view->OnInitialUpdate();
    return w;
}

inline CallWindow OpenCallWindow(TestMainWindow& main, const std::string& path = std::string()) {
    return OpenCallWindow(main.area, path);
}
