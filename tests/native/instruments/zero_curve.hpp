// Test curve for calibration pricing: a log-linear discount curve through
// continuously compounded zero rates, read through the calibration curve interface.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "quotes/calibration_instrument.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"

namespace corvane::testing_support {

// Fills a BootstrappedCurve directly from given rates, with no bootstrapping step, and passes both
// queries on to it.
class ZeroCurve final : public CalibrationCurve {
public:
    ZeroCurve(MarketIndex index, Date reference, std::vector<std::pair<double, double>> years_and_rates) {
        curve_.market_index = std::move(index);
        curve_.reference_date = reference;
        curve_.day_counter = DayCounter::Actual365;
        // Anchors the curve at time zero with a discount factor of one. Times and factors are
        // appended in pairs, so equal indices belong together.
        curve_.pillar_times.push_back(0.0);
        curve_.discount_factors.push_back(1.0);
        // Pairs are stored in the order given, without sorting. A rate of 0.03 at two years gives
        // exp(-0.06), about 0.9418.
        for (const auto& [t, r] : years_and_rates) {
            curve_.pillar_times.push_back(t);
            curve_.discount_factors.push_back(std::exp(-r * t));
        }
    }
    Result<double> discount_factor(Date date) const override { return curve_.discount_factor(date); }
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        return curve_.forward_rate(start, end, definition);
    }

private:
    BootstrappedCurve curve_;
};

}  // namespace corvane::testing_support
