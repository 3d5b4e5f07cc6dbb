// A small market for the environment tests: a SOFR OIS curve and a SOFR caplet
// surface, their quotes, and direct ways to make curve and surface elements.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "environment/pricing_environment.hpp"
#include "error_text.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "volatility/node_volatility.hpp"

namespace corvane::testing {

// Shared by the quote store, the first node of flat_curve() and the surface header, so the three
// stay on one date.
inline const Date reference = Date::from_ymd(2025, 1, 2);
inline const MarketIndex sofr = MarketIndex::Tag::SOFR;

// caplet("1Y") gives CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.03_Straddle_Black.
inline std::string caplet(const char* expiry) {
    return std::string("CapletFloorlet_USD_SOFR_3M_") + expiry + "_Absolute_0.03_Straddle_Black";
}

// The order matters: tests compare the built curve's pillar labels with this list.
inline const std::vector<std::string>& ois_identifiers() {
    static const std::vector<std::string> identifiers = {"OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y", "OIS_USD_SOFR_5Y"};
    return identifiers;
}

// Holds the quotes that sofr_curve() and the default sofr_surface() name; a configuration naming a
// quote outside it fails to build. Only mids are set.
inline QuoteStore market_quotes() {
    QuoteStore store(reference);
    const std::pair<std::string, double> quotes[] = {
        {"OIS_USD_SOFR_1Y", 0.040}, {"OIS_USD_SOFR_2Y", 0.038}, {"OIS_USD_SOFR_5Y", 0.036},
        {caplet("1Y"), 0.25},       {caplet("2Y"), 0.22},
    };
    for (const auto& [identifier, mid] : quotes) {
        store.insert(Quote{parse_quote_identifier(identifier, '_').take(), mid, std::nullopt, std::nullopt});
    }
    return store;
}

inline CurveConfiguration sofr_curve() {
    CurveConfiguration configuration{ois_identifiers(), std::nullopt, sofr, std::nullopt, true,
                                     Interpolator::LogLinear, DayCounter::Actual360};
    return configuration;
}

// Tests pass their own list to provoke a failure, for example caplet("5Y"), which market_quotes()
// does not hold.
inline VolatilitySurfaceConfiguration sofr_surface(std::vector<std::string> quotes = {caplet("1Y"), caplet("2Y")}) {
    return {sofr, VolatilityType::Black, SmileType::Strike, std::move(quotes), ExtrapolationPolicy::Flat};
}

// A two-node active curve without labels.
inline CurveHandle flat_curve(double second_factor = 0.98) {
    // The nodes are 365 days apart, one year under Actual365, so the default factor 0.98 means a
    // continuous rate of -ln(0.98), about 2.02%. Each call makes a new handle, which tests that
    // compare curves by identity rely on.
    auto curve = DiscountTermStructure<DualFwd>::create({reference, Date::from_ymd(2026, 1, 2)},
                                                        {DualFwd(1.0), DualFwd(second_factor)},
                                                        DayCounter::Actual365, Interpolator::LogLinear, true);
    return CurveHandle::make(std::move(curve).take());
}

// A one-node surface of the index with the given quote identifier.
inline VolatilitySurfaceElement surface_element(const MarketIndex& index, double volatility = 0.2) {
    SurfaceNodes nodes;
    nodes[Period::from_str("1Y").value()][0.0] = DualFwd(volatility);
    // One label for the one node, so that labelled_pillars() has an entry to return.
    VolatilityNodeHeader header{std::vector<std::string>{"label"}, std::nullopt, index, reference,
                                VolatilityType::Black, ExtrapolationPolicy::Flat, SmileType::Strike};
    return VolatilitySurfaceElement::make(NodeVolatilitySurface(std::move(header), std::move(nodes)));
}

}  // namespace corvane::testing
