// RecordError: why a record could not be read or written, as the user sees it.
// Errors found in JSON text carry the line and column of the point where they were
// found; errors from parsed values and Python data carry none (line 0).
//
// RecordResult<T> is the value-or-error of every reader and writer of records;
// CORVANE_RECORD_TRY passes a failure up unchanged, keeping its position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/errors/internal_fault.hpp"

namespace corvane {

struct RecordError {
    std::string message;
    std::uint32_t line = 0;  // 0: no position
    std::uint32_t column = 0;

    bool has_position() const { return line != 0; }
    // The message, followed by " at line L column C" when there is a position.
    std::string to_string() const;

    friend bool operator==(const RecordError&, const RecordError&) = default;
};

template <class T>
class [[nodiscard]] RecordResult {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, RecordError>);

public:
    template <class U = T,
              class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                       !std::is_same_v<std::decay_t<U>, RecordError> &&
                                       !std::is_same_v<std::decay_t<U>, RecordResult>>>
    RecordResult(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
    RecordResult(RecordError error) : state_(std::in_place_index<1>, std::move(error)) {}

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

    const RecordError& error() const& { return check_error(), std::get<1>(state_); }
    RecordError&& error() && { return check_error(), std::get<1>(std::move(state_)); }

private:
    void check() const {
        if (!ok()) raise_internal_fault("value of a failed record result: " + std::get<1>(state_).to_string());
    }
    void check_error() const {
        if (ok()) raise_internal_fault("error of a successful record result");
    }

    std::variant<T, RecordError> state_;
};

template <>
class [[nodiscard]] RecordResult<void> {
public:
    RecordResult() = default;
    RecordResult(RecordError error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    void take() && { check(); }
    void value() const { check(); }

    const RecordError& error() const& { return check_error(), *error_; }
    RecordError&& error() && { return check_error(), std::move(*error_); }

private:
    void check() const {
        if (!ok()) raise_internal_fault("value of a failed record result: " + error_->to_string());
    }
    void check_error() const {
        if (ok()) raise_internal_fault("error of a successful record result");
    }

    std::optional<RecordError> error_;
};

}  // namespace corvane

// Evaluates a RecordResult expression; on failure returns its error from the
// enclosing function (whose return type is a RecordResult), otherwise yields the value.
#define CORVANE_RECORD_TRY(...)                                \
    ({                                                         \
        auto&& corvane_record_try_ = (__VA_ARGS__);            \
        if (!corvane_record_try_.ok())                         \
            return std::move(corvane_record_try_).error();     \
        std::move(corvane_record_try_).take();                 \
    })
