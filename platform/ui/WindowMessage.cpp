#include "platform/ui/WindowMessage.h"

#include <QCoreApplication>
#include <QThread>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
// Exported by the ThreadSanitizer runtime, not declared by its header.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace platform {

namespace {
// Qt hands a posted event to the receiving thread under locks of its own,
// which ThreadSanitizer cannot see in a Qt built without it. Everything the
// poster wrote before making the event is published with it; the receiver
// takes it over before reading the event or freeing it.
#if defined(__SANITIZE_THREAD__)
void Publish(const QEvent* e) { __tsan_release(const_cast<QEvent*>(e)); }
void TakeOver(const QEvent* e) { __tsan_acquire(const_cast<QEvent*>(e)); }
#else
void Publish(const QEvent*) {}
void TakeOver(const QEvent*) {}
#endif

// Link from a handle to one QObject. The object pointer is cleared, under the
// lock, when the object emits destroyed(); posting holds the same lock, so no
// event is ever posted to an object that has gone. Events queued before that
// are removed (and deleted, payload and all) by the QObject destructor.
class QObjectTarget final : public MessageTarget {
public:
    explicit QObjectTarget(QObject* o) : object_(o) {}

    bool Post(PostedMessage message) override {
        std::lock_guard lock(mutex_);
        if (!object_) return false;
        QCoreApplication::postEvent(object_, new MessageEvent(std::move(message)));
        return true;
    }

    void Clear() {
        std::lock_guard lock(mutex_);
        object_ = nullptr;
    }

private:
    std::mutex mutex_;
    QObject* object_;
};
}  // namespace

// The post publishes what was written before it; the copy of the call that
// Qt makes and frees is Qt's own hand-over, which the tool is not shown.
CallPost::CallPost(const QObject* target) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<QObject*>(target));
    __tsan_ignore_thread_begin();
#else
    static_cast<void>(target);
#endif
}

CallPost::~CallPost() {
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();
#endif
}

void CallPost::TakeOver(const QObject* target) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<QObject*>(target));
#else
    static_cast<void>(target);
#endif
}

MessageEvent::MessageEvent(PostedMessage message) : QEvent(EventType()), message_(std::move(message)) { Publish(this); }

MessageEvent::MessageEvent(MessageId id, std::uintptr_t word, std::intptr_t param)
    : QEvent(EventType()), message_{id, word, param, {}} {
    Publish(this);
}

MessageEvent::~MessageEvent() {
    TakeOver(this);  // an event nobody handled frees its payload here
}

QEvent::Type MessageEvent::EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MessageEvent* MessageEvent::Match(QEvent* e, MessageId id) {
    if (!e || id == 0) return nullptr;
    TakeOver(e);  // before the first look at a posted event; no effect on others
    if (e->type() != EventType()) return nullptr;
    auto* m = static_cast<MessageEvent*>(e);
    return m->Id() == id ? m : nullptr;
}

WindowHandle WindowHandleOf(QObject* window) {
    if (!window) return nullptr;
    auto link = std::make_shared<QObjectTarget>(window);
    QObject::connect(window, &QObject::destroyed, [link] { link->Clear(); });
    return link;
}

bool PostMessage(QObject* window, MessageId id, std::uintptr_t word, std::intptr_t param, MessagePayload payload) {
    if (!window || id == 0) return false;
    QCoreApplication::postEvent(window, new MessageEvent(PostedMessage{id, word, param, std::move(payload)}));
    return true;
}

std::intptr_t SendMessage(QObject* window, MessageId id, std::uintptr_t word, std::intptr_t param,
                          MessagePayload payload) {
    if (!window || id == 0) return 0;
    Q_ASSERT(window->thread() == QThread::currentThread());
    MessageEvent e(PostedMessage{id, word, param, std::move(payload)});
    QCoreApplication::sendEvent(window, &e);
    return e.Result();
}

}  // namespace platform
