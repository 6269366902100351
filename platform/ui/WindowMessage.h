#pragma once
// Registered messages between Qt objects: the event that carries one, the
// handle a worker posts through, and synchronous sending.
//
// Receiving: override QObject::customEvent (or event) and test
//     if (auto* m = platform::MessageEvent::Match(e, msgVyrThread)) { ... }
// A handler that wants the payload takes it (m->Payload().Take<T>()); what it
// leaves is freed with the event. Set a reply with SetResult for sent
// messages.
#include "platform/MessageTarget.h"

#include <QEvent>
#include <QObject>

namespace platform {

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(PostedMessage message);
    MessageEvent(MessageId id, std::uintptr_t word, std::intptr_t param);
    ~MessageEvent() override;

    // The QEvent type shared by every registered message (registered once).
    static QEvent::Type EventType();

    // e as a MessageEvent carrying message id, else null.
    static MessageEvent* Match(QEvent* e, MessageId id);

    MessageId Id() const { return message_.id; }
    std::uintptr_t Word() const { return message_.word; }
    std::intptr_t Param() const { return message_.param; }
    MessagePayload& Payload() { return message_.payload; }

    // The reply of a sent message (0 unless the handler sets it).
    std::intptr_t Result() const { return result_; }
    void SetResult(std::intptr_t r) { result_ = r; }

private:
    PostedMessage message_;
    std::intptr_t result_ = 0;
};

// A handle through which any thread can post to window. After window is
// destroyed, posts through the handle fail (payload freed by the poster);
// messages already queued for it are dropped with their payloads by Qt. Null
// window gives a null handle. Call on window's thread.
WindowHandle WindowHandleOf(QObject* window);

// Posts from any thread to a live window (same as through WindowHandleOf).
bool PostMessage(QObject* window, MessageId id, std::uintptr_t word, std::intptr_t param, MessagePayload payload = {});

// Delivers the message to window at once and returns the handler's result
// (0 for a null window or id 0). Synchronous: only on window's own thread,
// which is the UI thread for windows; a worker never sends, it posts. The
// payload is freed when the call returns, whatever the handler left in it.
std::intptr_t SendMessage(QObject* window, MessageId id, std::uintptr_t word, std::intptr_t param,
                          MessagePayload payload = {});

// Runs call on target's thread from its event loop, as
// QMetaObject::invokeMethod(target, call, Qt::QueuedConnection) does; the
// call is dropped when target goes first, or is null. Everything the poster wrote
// before the post, the call's captures among it, is handed over with the
// call, as with PostMessage: Qt's queue orders it, unseen by
// ThreadSanitizer in a Qt built without it.
class CallPost {
public:
    explicit CallPost(const QObject* target);
    ~CallPost();
    CallPost(const CallPost&) = delete;
    CallPost& operator=(const CallPost&) = delete;
    static void TakeOver(const QObject* target);
};

template <class F>
void PostCall(QObject* target, F call) {
    if (!target) return;
    const CallPost post(target);
    QMetaObject::invokeMethod(
        target,
        [target, call = std::move(call)]() mutable {
            CallPost::TakeOver(target);
            call();
        },
        Qt::QueuedConnection);
}

}  // namespace platform
