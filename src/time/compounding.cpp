#include "time/compounding.hpp"

#include <array>

namespace corvane {
namespace {

constexpr std::array<std::string_view, 5> compounding_names{
    "Simple", "Compounded", "Continuous", "SimpleThenCompounded", "CompoundedThenSimple"};

}  // namespace

std::string_view name(Compounding compounding) {
    return compounding_names[static_cast<std::size_t>(compounding)];
}

Result<Compounding> compounding_from_str(std::string_view text) {
    for (std::size_t i = 0; i < compounding_names.size(); ++i) {
        if (compounding_names[i] == text) return static_cast<Compounding>(i);
    }
    return CoreError::invalid_value("Invalid compounding: " + std::string(text));
}

std::ostream& operator<<(std::ostream& out, Compounding compounding) {
    return out << name(compounding);
}

}  // namespace corvane
