#pragma once
// Named codes of a registered message, each with the type of what travels
// with it, and the typed send and read that go with them. A code is
//   MessageCode<void>  nothing travels;
//   MessageCode<I>     an integer I (word = code, long = the integer);
//   MessageCode<T*>    a pointer to an object of type T, which may be null,
//                      carried in the message's payload.
// A send whose argument does not convert to the code's type does not
// compile, and a read gives the code's own type back: a pointer never
// travels as an integer. The object a pointer names stays the sender's;
// the receiver uses it during the call only (sends are synchronous).
//
// Receivers switch on the word as before: a code converts to its number.
#include "platform/ui/WindowMessage.h"

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace platform {

template <class Arg>
struct MessageCode {
    static_assert(std::is_void_v<Arg> || std::is_integral_v<Arg> || std::is_pointer_v<Arg>,
                  "a message carries nothing, an integer or a pointer");
    using Argument = Arg;
    int value = 0;
    constexpr operator int() const { return value; }
};

// Sends code c without an argument; the handler's result (see SendMessage).
inline std::intptr_t Send(QObject* window, MessageId id, MessageCode<void> c) {
    return SendMessage(window, id, static_cast<std::uintptr_t>(c.value), 0);
}

template <std::integral I>
std::intptr_t Send(QObject* window, MessageId id, MessageCode<I> c, std::type_identity_t<I> value) {
    return SendMessage(window, id, static_cast<std::uintptr_t>(c.value), static_cast<std::intptr_t>(value));
}

template <class T>
std::intptr_t Send(QObject* window, MessageId id, MessageCode<T*> c, std::type_identity_t<T*> object) {
    return SendMessage(window, id, static_cast<std::uintptr_t>(c.value), 0, MessagePayload::Of<T*>(object));
}

// Posts code c without an argument (any thread; see PostMessage). Only codes
// without a pointer may be posted: the sender's object is not kept alive.
inline bool Post(QObject* window, MessageId id, MessageCode<void> c) {
    return PostMessage(window, id, static_cast<std::uintptr_t>(c.value), 0);
}

// The argument of m, read as code c carries it.
template <std::integral I>
I ArgumentOf(const MessageEvent& m, MessageCode<I>) {
    return static_cast<I>(m.Param());
}

// Null when m carries no pointer of this type.
template <class T>
T* ArgumentOf(MessageEvent& m, MessageCode<T*>) {
    T* const* p = m.Payload().Get<T*>();
    return p ? *p : nullptr;
}

}  // namespace platform
