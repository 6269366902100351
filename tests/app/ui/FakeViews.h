#pragma once
// Stand-ins for the call and ZCA views: they record every msgVireta and
// msgViewState they get and answer the registry questions (codes 10, 11,
// 13) as a test sets them.
#include <QWidget>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/ViretaCode.h"
#include "platform/RegisteredMessages.h"
#include "platform/ui/WindowMessage.h"

class FakeViewBase : public QWidget {
public:
    std::vector<std::pair<int, std::intptr_t>> codes;
    std::vector<std::pair<std::intptr_t, std::intptr_t>> viewStates;
    std::vector<std::string> headers;  // code 46 texts
    std::vector<std::string> opened;   // code 7 paths
    int isShellOpened = 0, isBuddy = 0, isRecorder = 0;

    std::vector<int> Codes() const
    {
        std::vector<int> v;
        for (auto& c : codes)
            v.push_back(c.first);
        return v;
    }

protected:
    void customEvent(QEvent* e) override
    {
        if (auto* m = platform::MessageEvent::Match(e, msgVireta)) {
            const int code = static_cast<int>(m->Word());
            codes.emplace_back(code, m->Param());
            switch (code) {
            case 10: m->SetResult(isShellOpened); break;
            case 11: m->SetResult(isBuddy); break;
            case 13: m->SetResult(isRecorder); break;
            case 30: isBuddy = 1; break;
            case 31: isRecorder = 1; break;
            case 6: m->SetResult(66); break;
            case 46: headers.emplace_back(reinterpret_cast<const char*>(m->Param())); break;
            case 7: opened.push_back(*reinterpret_cast<const std::string*>(m->Param())); break;
            default: break;
            }
        } else if (auto* s = platform::MessageEvent::Match(e, msgViewState)) {
            viewStates.emplace_back(static_cast<std::intptr_t>(s->Word()), s->Param());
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
