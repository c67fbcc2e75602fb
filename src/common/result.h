#pragma once

#include <string>
#include <utility>
#include <variant>

// Xlib defines Status as a macro for int. In this code base Status is the type below: X11 sources
// include the X headers first, and Xlib's Status is spelt int there.
#ifdef Status
#undef Status
#endif

namespace verbastra {

// A failure carries one display text that can go straight into a command's rejection.
struct Error {
    std::string message;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

// Value-or-error for fallible operations; exceptions never cross GLib, X11 or bridge callbacks.
template <class T>
class Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(state_); }
    const T& value() const { return std::get<T>(state_); }
    const std::string& error() const { return std::get<Error>(state_).message; }

private:
    std::variant<T, Error> state_;
};

struct Ok {};
using Status = Result<Ok>;

inline Status ok() { return Ok{}; }

}  // namespace verbastra
