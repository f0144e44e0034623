// SPDX-License-Identifier: GPL-3.0-or-later
// Small foundation types every subsystem shares: the object and owned-component
// base, notification handlers, the exception classes the program reports, and
// overflow-checked arithmetic for sizes, indices and pixel positions.
// No Qt here. Everything is safe to call from any thread; the classes hold no
// shared state of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace bp {

class TObject {
public:
    virtual ~TObject() = default;
};

// A component owned by another: the owner frees what it owns when it is freed
// itself (newest first), unless an owned component was freed earlier.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner = nullptr);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return FOwner; }

private:
    void Insert(TComponent* AComponent);
    void Remove(TComponent* AComponent);

    TComponent* FOwner = nullptr;
    std::vector<TComponent*> FComponents;
};

// A handler that takes the sender as its only argument. An empty handler is
// "not assigned" and is skipped by whoever raises the event.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// Base of every error the program raises on purpose. Each carries one message.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Msg) : std::runtime_error(Msg) {}
    std::string Message() const { return what(); }
};

// A failed write of a stream or device, and the one class that callers of a
// device's transfers catch, reads included.
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

// A failed read: caught as the EWriteError of a transfer.
class EReadError : public EWriteError {
public:
    using EWriteError::EWriteError;
};

// A value outside the range its destination allows.
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
    using Exception::Exception;
};

// Integer arithmetic that would leave its type's range.
class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
    using Exception::Exception;
};

// Checked arithmetic: a result outside the type raises EIntOverflow, a value
// that does not fit its destination raises ERangeError; nothing wraps silently.
template <typename T> T CheckedAdd(T A, T B) {
    T R;
    if (__builtin_add_overflow(A, B, &R)) throw EIntOverflow();
    return R;
}

template <typename T> T CheckedSub(T A, T B) {
    T R;
    if (__builtin_sub_overflow(A, B, &R)) throw EIntOverflow();
    return R;
}

template <typename T> T CheckedMul(T A, T B) {
    T R;
    if (__builtin_mul_overflow(A, B, &R)) throw EIntOverflow();
    return R;
}

template <typename To, typename From> To RangeChecked(From V) {
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if (!std::in_range<To>(V)) throw ERangeError();
    return static_cast<To>(V);
}

} // namespace bp
