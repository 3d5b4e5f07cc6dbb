// Result<T, E>: the value of an operation that can fail with an error of type E
// (CoreError unless said otherwise; the record readers use RecordError).
//
//   Result<Date> d = parse_date(text);
//   if (!d) return d.error();
//   Date x = CORVANE_TRY(parse_date(text));   // returns the error to the caller
//
// Reading the value of a failed result (or the error of a successful one) is a
// broken invariant and raises InternalFault. E must offer to_string().
#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/errors/core_error.hpp"
#include "foundation/errors/internal_fault.hpp"

namespace corvane {

template <class T, class E = CoreError>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, E>);

public:
    template <class U = T,
              class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                       !std::is_same_v<std::decay_t<U>, E> &&
                                       !std::is_same_v<std::decay_t<U>, Result>>>
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return check(), std::get<0>(state_); }
    const T& value() const& { return check(), std::get<0>(state_); }
    T&& value() && { return check(), std::get<0>(std::move(state_)); }
    T take() && { return check(), std::get<0>(std::move(state_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { return check_error(), std::get<1>(state_); }
    E&& error() && { return check_error(), std::get<1>(std::move(state_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        return ok() ? std::get<0>(state_) : static_cast<T>(std::forward<U>(fallback));
    }

private:
    void check() const {
        if (!ok()) raise_internal_fault("value of a failed result: " + std::get<1>(state_).to_string());
    }
    void check_error() const {
        if (ok()) raise_internal_fault("error of a successful result");
    }

    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    void take() && { check(); }
    void value() const { check(); }

    const E& error() const& { return check_error(), *error_; }
    E&& error() && { return check_error(), std::move(*error_); }

private:
    void check() const {
        if (!ok()) raise_internal_fault("value of a failed result: " + error_->to_string());
    }
    void check_error() const {
        if (ok()) raise_internal_fault("error of a successful result");
    }

    std::optional<E> error_;
};

}  // namespace corvane

// Evaluates a Result expression; on failure returns its error from the enclosing
// function (whose return type is a Result), otherwise yields the value.
#define CORVANE_TRY(...)                                                     \
    ({                                                                       \
        auto&& corvane_try_result_ = (__VA_ARGS__);                          \
        if (!corvane_try_result_.ok())                                       \
            return std::move(corvane_try_result_).error();                   \
        std::move(corvane_try_result_).take();                               \
    })
