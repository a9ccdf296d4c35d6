#pragma once
// The one guard around work handed to another thread (the worker of a headless job or of a
// window's ui::Job): an exception thrown by the work must not end the process, and whoever
// waits for the work must still hear of it. Thread-safe: it touches only what it is given.

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "sys/result.hpp"

namespace vexmor::sys {

namespace detail {

template <typename T>
struct IsResult : std::false_type { };
template <typename T, typename E>
struct IsResult<Result<T, E>> : std::true_type {
    using ErrorType = E;
};

// An error of a Result's own kind from a text: a plain Error, or a richer kind that makes its
// text variant with E::text (the sign-in's errors, for instance).
template <typename E>
E error_from_text(std::string text)
{
    if constexpr (std::is_constructible_v<E, Error>)
        return E(Error { std::move(text) });
    else
        return E::text(std::move(text));
}

template <typename T>
std::optional<T> failed_work(const char* what)
{
    if constexpr (IsResult<T>::value)
        return T(error_from_text<typename IsResult<T>::ErrorType>(fmt::format("the job failed unexpectedly ({})", what)));
    else
        return std::nullopt;
}

} // namespace detail

// Whether a work's result type can carry the failure of work that threw.
template <typename T>
inline constexpr bool CARRIES_FAILURE = detail::IsResult<T>::value;

// Runs `work` and returns what it returned. When it throws, a result type that can carry an
// error text (a Result) gets "the job failed unexpectedly (<what>)"; any other gets nothing.
template <typename Work>
auto run_guarded(Work& work) -> std::optional<std::invoke_result_t<Work&>>
{
    using T = std::invoke_result_t<Work&>;
    try {
        return std::optional<T>(work());
    } catch (const std::exception& e) {
        return detail::failed_work<T>(e.what());
    } catch (...) {
        return detail::failed_work<T>("unknown failure");
    }
}

} // namespace vexmor::sys
