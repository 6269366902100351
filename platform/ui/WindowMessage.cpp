#include "platform/ui/WindowMessage.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>

namespace platform {

namespace {
// Link from a handle to one QObject. The object pointer is cleared, under the
// lock, when the object emits destroyed(); posting holds the same lock, so no
// event is ever posted to an object that has gone. Events queued before that
// are removed (and deleted, payload and all) by the QObject destructor.
class QObjectTarget final : public MessageTarget {
public:
    explicit QObjectTarget(QObject* o) : object_(o) {}

    bool Post(PostedMessage message) override
    {
        std::lock_guard lock(mutex_);
        if (!object_)
            return false;
        QCoreApplication::postEvent(object_, new MessageEvent(std::move(message)));
        return true;
    }

    void Clear()
    {
        std::lock_guard lock(mutex_);
        object_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* object_;
};
}  // namespace

MessageEvent::MessageEvent(PostedMessage message) : QEvent(EventType()), message_(std::move(message)) {}

MessageEvent::MessageEvent(MessageId id, std::uintptr_t word, std::intptr_t param)
    : QEvent(EventType()), message_{id, word, param, {}}
{
}

QEvent::Type MessageEvent::EventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MessageEvent* MessageEvent::Match(QEvent* e, MessageId id)
{
    if (!e || id == 0 || e->type() != EventType())
        return nullptr;
    auto* m = static_cast<MessageEvent*>(e);
    return m->Id() == id ? m : nullptr;
}

WindowHandle WindowHandleOf(QObject* window)
{
    if (!window)
        return nullptr;
    auto link = std::make_shared<QObjectTarget>(window);
    QObject::connect(window, &QObject::destroyed, [link] { link->Clear(); });
    return link;
}

bool PostMessage(QObject* window, MessageId id, std::uintptr_t word, std::intptr_t param, MessagePayload payload)
{
    if (!window || id == 0)
        return false;
    QCoreApplication::postEvent(window, new MessageEvent(PostedMessage{id, word, param, std::move(payload)}));
    return true;
}

std::intptr_t SendMessage(QObject* window, MessageId id, std::uintptr_t word, std::intptr_t param)
{
    if (!window || id == 0)
        return 0;
    Q_ASSERT(window->thread() == QThread::currentThread());
    MessageEvent e(id, word, param);
    QCoreApplication::sendEvent(window, &e);
    return e.Result();
}

}  // namespace platform
