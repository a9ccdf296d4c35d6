#pragma once
// The one error convention of the launcher: a fallible operation returns Result<T>, holding
// either its value or a user-facing error text. TRY(expr) passes a failure up to the caller
// and otherwise yields the value. No exception crosses a module boundary.

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "sys/errors.hpp"

namespace vexmor {

// A user-facing error text. Technical texts begin in lower case and carry their cause.
struct Error {
    std::string text;
};

// Builds an Error from a fmt format string.
template <typename... Args>
[[nodiscard]] Error error(fmt::format_string<Args...> format, Args&&... args)
{
    return Error { fmt::format(format, std::forward<Args>(args)...) };
}

template <typename T, typename E = Error>
class [[nodiscard]] Result {
public:
    Result(T value)
        : m_state(std::in_place_index<0>, std::move(value))
    {
    }
    Result(E error)
        : m_state(std::in_place_index<1>, std::move(error))
    {
    }
    // Lets TRY pass an error of a more detailed kind up as a plain Error.
    template <typename OtherE>
        requires(!std::is_same_v<OtherE, E> && std::is_convertible_v<OtherE, E>)
    Result(OtherE error)
        : m_state(std::in_place_index<1>, E(std::move(error)))
    {
    }

    [[nodiscard]] bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() &
    {
        VEXMOR_ASSERT(ok() && "value() of a failed Result");
        return std::get<0>(m_state);
    }
    const T& value() const&
    {
        VEXMOR_ASSERT(ok() && "value() of a failed Result");
        return std::get<0>(m_state);
    }
    T release_value() { return std::move(value()); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const E& error() const&
    {
        VEXMOR_ASSERT(!ok() && "error() of a successful Result");
        return std::get<1>(m_state);
    }
    E release_error() { return std::move(std::get<1>(m_state)); }

    // The error text of a failure (Result<T, Error>), for printing.
    const std::string& error_text() const
        requires std::is_same_v<E, Error>
    {
        return error().text;
    }

private:
    std::variant<T, E> m_state;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }
    template <typename OtherE>
        requires(!std::is_same_v<OtherE, E> && std::is_convertible_v<OtherE, E>)
    Result(OtherE error)
        : m_error(E(std::move(error)))
        , m_failed(true)
    {
    }

    [[nodiscard]] bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    void release_value() { }

    const E& error() const&
    {
        VEXMOR_ASSERT(m_failed && "error() of a successful Result");
        return m_error;
    }
    E release_error() { return std::move(m_error); }
    const std::string& error_text() const
        requires std::is_same_v<E, Error>
    {
        return m_error.text;
    }

private:
    E m_error {};
    bool m_failed = false;
};

// Success of a Result<void>.
inline Result<void> ok() { return {}; }

// Lets a failure go on purpose, where the caller has nothing better to do with it (a cache that
// is only a help, a clean-up the next start repeats). `why` is that reason, a literal at the
// call, so that a reader sees it where the failure is dropped; it is never empty.
template <typename T, typename E, std::size_t N>
    requires(N > 1)
void ignore_failure(const Result<T, E>&, const char (&why)[N])
{
    (void)why;
}

} // namespace vexmor

// TRY has to be a GNU statement expression: nothing else in C++ can both return from the
// enclosing function and yield a value. Clang's -Wpedantic names every use of one, so TRY
// silences that one warning around itself, and nowhere else.
#if defined(__clang__)
#define VEXMOR_TRY_ALLOW_STATEMENT_EXPRESSION \
    _Pragma("clang diagnostic push") _Pragma("clang diagnostic ignored \"-Wgnu-statement-expression\"")
#define VEXMOR_TRY_END_ALLOW _Pragma("clang diagnostic pop")
#else
#define VEXMOR_TRY_ALLOW_STATEMENT_EXPRESSION
#define VEXMOR_TRY_END_ALLOW
#endif

// Evaluates a Result; on failure returns its error from the enclosing function, otherwise
// yields the value.
#define TRY(expression)                                         \
    VEXMOR_TRY_ALLOW_STATEMENT_EXPRESSION ({                    \
        auto _vexmor_try_result = (expression);                 \
        if (!_vexmor_try_result.ok())                           \
            return _vexmor_try_result.release_error();          \
        _vexmor_try_result.release_value();                     \
    }) VEXMOR_TRY_END_ALLOW
