#pragma once
// The heap payload that travels with a posted message.
//
// A payload owns one object of any type. Whoever holds the MessagePayload
// owns the object: the poster until the post succeeds, then the message, then
// the receiving handler once it takes it. If nobody takes it (the post failed,
// the target window was destroyed before the message arrived, or the handler
// ignored it) the object is freed when the holder goes away. No payload is
// ever leaked and none is freed twice.
//
// Not thread-safe itself: one holder at a time, handed over by moving.
#include <memory>
#include <typeinfo>
#include <utility>

namespace platform {

class MessagePayload {
public:
    MessagePayload() = default;

    // Takes ownership of value (may be null: an empty payload).
    template <class T>
    static MessagePayload Make(std::unique_ptr<T> value) {
        MessagePayload p;
        if (value) {
            p.type_ = &typeid(T);
            p.object_ = Owner(value.release(), [](void* v) { delete static_cast<T*>(v); });
        }
        return p;
    }

    // Builds the object in place: MessagePayload::Of<std::string>("text").
    template <class T, class... Args>
    static MessagePayload Of(Args&&... args) {
        return Make(std::make_unique<T>(std::forward<Args>(args)...));
    }

    bool Empty() const { return object_ == nullptr; }

    // True when the payload holds an object of exactly type T.
    template <class T>
    bool Holds() const {
        return object_ && *type_ == typeid(T);
    }

    // Borrowed view of the object; null when empty or of another type.
    template <class T>
    T* Get() const {
        return Holds<T>() ? static_cast<T*>(object_.get()) : nullptr;
    }

    // Hands the object to the caller, leaving the payload empty. Null (and
    // the payload unchanged) when empty or of another type.
    template <class T>
    std::unique_ptr<T> Take() {
        if (!Holds<T>()) return nullptr;
        type_ = nullptr;
        return std::unique_ptr<T>(static_cast<T*>(object_.release()));
    }

    // Frees the object now.
    void Reset() {
        object_.reset();
        type_ = nullptr;
    }

private:
    using Owner = std::unique_ptr<void, void (*)(void*)>;
    Owner object_{nullptr, [](void*) {}};
    const std::type_info* type_ = nullptr;
};

}  // namespace platform
