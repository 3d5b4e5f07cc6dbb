// How a native builder reads a term it cannot do without: the term's value, or
// ValueNotSet naming it ("Start date"). A builder reads its required terms in its
// own order, so the error names the first one missing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors/result.hpp"

namespace corvane {

template <class V>
Result<V> required_term(const std::optional<V>& term, std::string_view name) {
    if (!term) return CoreError::value_not_set(std::string(name));
    return *term;
}

// The same, moving the value out of a term the builder no longer needs.
template <class V>
Result<V> required_term(std::optional<V>&& term, std::string_view name) {
    if (!term) return CoreError::value_not_set(std::string(name));
    return std::move(*term);
}

}  // namespace corvane
