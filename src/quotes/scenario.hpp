// Market scenarios: shifts of the quoted values of selected quotes, applied to a
// copy of the quote store before curves and surfaces are built from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quotes/quote_store.hpp"

namespace corvane {

enum class ScenarioType : std::uint8_t { Absolute, Relative };

struct Scenario {
    // A whole identifier, or identifier segments joined by '_' that must all occur
    // among the segments of a matching identifier, in any order.
    std::string target;
    // In quote units for Absolute, as a fraction for Relative.
    double shock = 0.0;
    ScenarioType scenario_type = ScenarioType::Absolute;

    bool matches(std::string_view identifier) const;

    // Whether the scenario can be applied: InvalidValue "Scenario shock must be
    // finite, got <shock>" for a NaN or infinite shock, which would turn every quote
    // it matches into a meaningless number. The scenario itself keeps any shock.
    Result<void> check_shock() const;

    // Shocked copies of the matching quotes, in the store's order: each present
    // value v becomes v + shock (Absolute) or v * (shock + 1) (Relative).
    std::vector<Quote> shocked_quotes(const QuoteStore& store) const;
};

}  // namespace corvane
