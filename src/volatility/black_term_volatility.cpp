/*
 * Turns a calibration basket into a piecewise-constant volatility of time. The basket selection
 * supplies quote identifiers, each is parsed and checked, and its Black volatility is read from
 * the surface or cube at the quote's expiry, its tenor for a cube, and an absolute strike. The
 * resulting (time, volatility) points are sorted, and differences of total variance between
 * neighbouring expiries give one sigma per interval. The first failure ends the bootstrap with an
 * error, so a partial schedule is not returned.
 */
#include "volatility/black_term_volatility.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "foundation/text/debug_text.hpp"
#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "quotes/quote_identifier.hpp"
#include "volatility/calibration_basket_selection.hpp"

namespace corvane {

namespace {

// Renders a strike for error text, with its kind kept visible so that a relative 0.01 cannot be
// mistaken for an absolute 0.01.
std::string debug_strike(const std::optional<Strike>& strike) {
    if (!strike) return debug_optional(std::nullopt);
    switch (strike->kind()) {
        case Strike::Kind::Atm: return debug_optional("Atm");
        case Strike::Kind::Absolute: return debug_optional(debug_tuple("Absolute", {debug_float(strike->value())}));
        case Strike::Kind::Relative: return debug_optional(debug_tuple("Relative", {debug_float(strike->value())}));
    }
    return debug_optional(std::nullopt);
}

// A smile quoted relative to the money needs a forward to be read at a strike,
// and the bootstrap has none.
CoreError moneyness_smile(const CalibrationSource& source, const char* kind) {
    return CoreError::invalid_value(std::string("Black term-vol bootstrap requires absolute strikes, but the ") +
                                    kind + " for " + shown_index(source.market_index) +
                                    " is quoted relative to the money");
}

// The plain Black volatility of one quote from the calibration's surface or cube.
Result<double> black_volatility(const CalibrationSource& source, const VolatilityMaps& elements,
                                const QuoteFields& quote, double key) {
    // The caller must have checked that `quote.expiry` is set, since both branches dereference it.
    // `key` is an absolute strike, which is why a smile keyed by moneyness is refused before the
    // look-up: the number would be read on the wrong axis.
    const MarketIndex& index = source.market_index;
    if (source.kind == CalibrationSource::Kind::Surface) {
        const auto it = elements.volatility_surfaces.find(index);
        if (it == elements.volatility_surfaces.end()) return volatility_source_not_found(source);
        const auto surface = it->second.borrow();
        if (surface->volatility_type() != VolatilityType::Black) {
            return CoreError::invalid_value(
                "Black term-vol bootstrap requires a Black (lognormal) surface, but the surface for " +
                shown_index(index) + " is Normal");
        }
        if (surface->smile_key() == SmileKey::Moneyness) return moneyness_smile(source, "surface");
        return CORVANE_TRY(surface->volatility(*quote.expiry, key)).v();
    }
    // A cube is read by expiry, tenor and strike, so the tenor is required here, while the surface
    // branch above does without it.
    if (!quote.tenor) {
        return CoreError::invalid_value("Calibration quote " + readable_text(quote.identifier) +
                                        " has no tenor (required for cube lookup)");
    }
    const auto it = elements.volatility_cubes.find(index);
    if (it == elements.volatility_cubes.end()) return volatility_source_not_found(source);
    const auto cube = it->second.borrow();
    if (cube->volatility_type() != VolatilityType::Black) {
        return CoreError::invalid_value(
            "Black term-vol bootstrap requires a Black (lognormal) cube, but the cube for " + shown_index(index) +
            " is Normal");
    }
    if (cube->smile_key() == SmileKey::Moneyness) return moneyness_smile(source, "cube");
    return CORVANE_TRY(cube->volatility(*quote.expiry, *quote.tenor, key)).v();
}

}  // namespace

Result<std::vector<std::pair<double, double>>> validate_piecewise_constant_schedule(
    std::vector<std::pair<double, double>> schedule) {
    if (schedule.empty()) return CoreError::invalid_value("PiecewiseConstantVolatility: schedule cannot be empty");
    for (std::size_t i = 1; i < schedule.size(); ++i) {
        // The comparison is negated because a comparison with NaN is false; `<=` would let a NaN
        // time through.
        if (!(schedule[i].first > schedule[i - 1].first)) {
            return CoreError::invalid_value("PiecewiseConstantVolatility: schedule times must be strictly increasing");
        }
    }
    return schedule;
}

Result<PiecewiseConstantVolatility> bootstrap_black_term_volatility(const ModelCalibrationConfiguration& calibration,
                                                                    const VolatilityMaps& elements,
                                                                    Date reference_date, DayCounter day_counter) {
    const std::vector<std::string> identifiers = CORVANE_TRY(select_calibration_basket(calibration, elements));
    const std::optional<Strike>& basket_strike = calibration.calibration_basket.strike;

    std::vector<std::pair<std::optional<Period>, std::optional<Period>>> pillars;
    std::vector<std::pair<double, double>> points;  // (t, Black volatility)
    for (const std::string& identifier : identifiers) {
        const QuoteFields quote = CORVANE_TRY(parse_quote_identifier(identifier, '_'));
        // Tested ahead of the pillar filter below, so a Normal quote fails the bootstrap even when
        // its pillar is already taken.
        if (quote.volatility_type == VolatilityType::Normal) {
            return CoreError::invalid_value(
                "Black term-vol bootstrap requires Black (lognormal) vols, got a Normal quote: " +
                        readable_text(identifier));
        }
        if (!quote.expiry) return CoreError::invalid_value("Calibration quote " +
                readable_text(identifier) + " has no option expiry");
        if (basket_strike) {
            // With one strike rule per basket the first quote of a pillar wins.
            std::pair pillar{quote.expiry, quote.tenor};
            // A pillar is the pair of expiry and tenor. Two strikes quoted for 1Y into 5Y collapse
            // to one point, but 1Y into 5Y and 1Y into 10Y both stay and later fail as a duplicate
            // expiry.
            if (std::find(pillars.begin(), pillars.end(), pillar) != pillars.end()) continue;
            pillars.push_back(std::move(pillar));
        }
        // The basket's strike overrides the quote's own. Without one, each quote is read at its
        // own strike and no pillar is skipped, so two strikes at one expiry end in the duplicate
        // error below.
        const std::optional<Strike> strike = basket_strike ? basket_strike : quote.strike;
        if (!strike || strike->kind() != Strike::Kind::Absolute) {
            return CoreError::invalid_value(
                "Black term-vol bootstrap requires absolute strikes (no forward curve available to resolve "
                "moneyness), got " +
                debug_strike(strike) + " for " + readable_text(identifier));
        }
        const double volatility = CORVANE_TRY(black_volatility(calibration.source, elements, quote, strike->value()));
        const Date expiry_date = reference_date.add_period(*quote.expiry);
        const double t = year_fraction(day_counter, reference_date, expiry_date);
        // Written as a negation so that a NaN year fraction is rejected too. With times above
        // zero, the first interval, which starts at 0, has positive length.
        if (!(t > 0.0)) {
            return CoreError::invalid_value("Calibration quote " + readable_text(identifier) +
                    " has non-positive expiry " +
                                            message_float(t));
        }
        points.emplace_back(t, volatility);
    }

    // The variance differences below need ascending times, and the basket arrives in the order of
    // the source's identifiers.
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) {
        return KeyNodeOrder::total_order_key(a.first) < KeyNodeOrder::total_order_key(b.first);
    });

    std::vector<std::pair<double, double>> nodes;
    double t_prev = 0.0;
    double w_prev = 0.0;
    for (const auto& [t, s] : points) {
        const double dt = t - t_prev;
        // Equal times are adjacent after the sort and give dt = 0, which would otherwise be a
        // division by zero in the node's sigma.
        if (dt <= 0.0) return CoreError::invalid_value("Duplicate calibration expiry at t = " + message_float(t));
        // Total variance to t. With 20% at t = 1 and 25% at t = 2, w is 0.04 and then 0.125, so
        // the second interval has v = 0.085 and sigma = sqrt(0.085 / 1), about 29.2%.
        const double w = t * s * s;
        const double v = w - w_prev;
        // Total variance may not fall with time: 30% at t = 1 and 20% at t = 2 give w of 0.09 and
        // 0.08, so v = -0.01 has no real square root. Zero is accepted and gives a sigma of 0.
        if (v < 0.0) {
            return CoreError::invalid_value("Negative forward variance " + message_float(v) + " on (" +
                                            message_float(t_prev) + ", " + message_float(t) + "]");
        }
        // A node carries the start of its interval, not its end, so the last expiry appears in no
        // node.
        nodes.emplace_back(t_prev, std::sqrt(v / dt));
        t_prev = t;
        w_prev = w;
    }
    return PiecewiseConstantVolatility{CORVANE_TRY(validate_piecewise_constant_schedule(std::move(nodes)))};
}

}  // namespace corvane
