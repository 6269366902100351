#pragma once
// Stand-ins for the call and ZCA views: they record every msgVireta and
// msgViewState they get and answer the registry questions (kIsShellOpened,
// kIsRecordBuddy, kIsRecorder) as a test sets them.
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "display/ui/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"

// One message a fake view got: the code, the integer that came with it and
// the object a pointer code carried (null for the others).
struct GotCode {
    int code = 0;
    std::intptr_t value = 0;
    const void* object = nullptr;
    bool operator==(const GotCode&) const = default;
};

class FakeViewBase : public QWidget {
public:
    std::vector<GotCode> codes;
    std::vector<std::pair<int, std::intptr_t>> viewStates;
    std::vector<std::string> headers;  // kWriteHeader texts
    std::vector<std::string> opened;   // kOpenPath paths
    int isShellOpened = 0, isBuddy = 0, isRecorder = 0;

    std::vector<int> Codes() const {
        std::vector<int> v;
        for (auto& c : codes) v.push_back(c.code);
        return v;
    }

protected:
    void customEvent(QEvent* e) override {
        using namespace ViretaCode;
        if (auto* m = platform::MessageEvent::Match(e, msgVireta)) {
            const int code = static_cast<int>(m->Word());
            codes.push_back({code, m->Param(), ObjectOf(*m)});
            switch (code) {
            case kIsShellOpened: m->SetResult(isShellOpened); break;
            case kIsRecordBuddy: m->SetResult(isBuddy); break;
            case kIsRecorder: m->SetResult(isRecorder); break;
            case kBecomeRecordBuddy: isBuddy = 1; break;
            case kBecomeRecorder: isRecorder = 1; break;
            case kReloadFileList: m->SetResult(66); break;
            case kWriteHeader: headers.emplace_back(platform::ArgumentOf(*m, kWriteHeader)); break;
            case kOpenPath: opened.push_back(*platform::ArgumentOf(*m, kOpenPath)); break;
            default: break;
            }
        } else if (auto* s = platform::MessageEvent::Match(e, msgViewState)) {
            viewStates.emplace_back(static_cast<int>(s->Word()), s->Param());
        }
    }

private:
    static const void* ObjectOf(platform::MessageEvent& m) {
        using namespace ViretaCode;
        switch (static_cast<int>(m.Word())) {
        case kRecordingFilePath: return platform::ArgumentOf(m, kRecordingFilePath);
        case kOpenPath: return platform::ArgumentOf(m, kOpenPath);
        case kApplyFilter: return platform::ArgumentOf(m, kApplyFilter);
        case kWriteHeader: return platform::ArgumentOf(m, kWriteHeader);
        case kZcaMapFile: return platform::ArgumentOf(m, kZcaMapFile);
        case kZcaMapTime: return platform::ArgumentOf(m, kZcaMapTime);
        default: return nullptr;
        }
    }
};

class FakeCallView : public FakeViewBase {
    Q_OBJECT
    Q_CLASSINFO("QuenfelViewKind", "call")
};

class FakeZcaView : public FakeViewBase {
    Q_OBJECT
    Q_CLASSINFO("QuenfelViewKind", "zca")
};
