// Helpers shared by the volatility tests: quote stores from (identifier, value)
// pairs, node maps written as lists, the shown text of a failed result, and a flat
// continuously compounded curve.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.hpp"
#include "foundation/errors/result.hpp"
#include "quotes/quote_store.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "volatility/node_volatility.hpp"

namespace corvane::testing {

// The year that follows has 365 days, so a 1Y expiry lies at exactly t = 1 under Actual365.
inline const Date reference = Date::from_ymd(2025, 1, 2);

// Reports a refused quote with ADD_FAILURE, because the ASSERT macros work only in functions that
// return void.
inline QuoteStore store_of(std::initializer_list<std::pair<const char*, double>> quotes, Date date = reference) {
    QuoteStoreRecords records{date, {}};
    for (const auto& [identifier, value] : quotes) {
        records.quotes.push_back({identifier, value, std::nullopt, std::nullopt});
    }
    Result<QuoteStore> store = QuoteStore::from_records(records);
    if (!store.ok()) ADD_FAILURE() << store.error().to_string();
    return std::move(store).take();
}

inline Period period(const char* text) { return Period::from_str(text).value(); }

// (expiry, key, volatility) triples; constants on the tape.
inline NodeVolatilitySurface surface_of(std::vector<std::tuple<const char*, double, double>> nodes,
                                        ExtrapolationPolicy policy, std::vector<std::string> labels = {}) {
    SurfaceNodes map;
    // The nested maps order the nodes by expiry and key whatever the order of the list; a repeated
    // pair keeps its last volatility.
    for (const auto& [expiry, key, vol] : nodes) map[period(expiry)][key] = DualFwd(vol);
    // Empty labels become nullopt, so the surface has no pillar labels rather than an empty list
    // of them.
    VolatilityNodeHeader header{labels.empty() ? std::nullopt : std::optional(labels), std::nullopt,
                                MarketIndex::from_str("SOFR"), reference, VolatilityType::Black, policy,
                                SmileType::Strike};
    return NodeVolatilitySurface(std::move(header), std::move(map));
}

// DF(t) = exp(-rate t) under Actual365 from `reference`.
class FlatCurve final : public YieldTermStructure<double> {
public:
    explicit FlatCurve(double rate, Date date = reference) : rate_(rate), reference_(date) {}

    Date reference_date() const override { return reference_; }
    Result<double> discount_factor(Date date) const override {
        return discount_factor_from_time(year_fraction(DayCounter::Actual365, reference_, date));
    }
    // Forwards between dates are refused with an error; a test that needs a forward has to ask for
    // it by time.
    Result<double> forward_rate(Date, Date, const RateDefinition&) const override {
        return CoreError::not_implemented("forward_rate");
    }
    std::vector<std::pair<Date, double>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return DayCounter::Actual365; }
    Result<double> discount_factor_from_time(double t) const override { return std::exp(-rate_ * t); }
    Result<double> forward_rate_from_time(double t1, double t2) const override {
        // Simple rate over the period, slightly above the continuous one: at 0.03 from 0 to 0.25
        // it is (exp(0.0075) - 1) / 0.25, about 0.03011. The times must differ, since equal ones
        // give 0 / 0.
        return (std::exp(-rate_ * t1) / std::exp(-rate_ * t2) - 1.0) / (t2 - t1);
    }

private:
    double rate_;
    Date reference_;
};

}  // namespace corvane::testing
