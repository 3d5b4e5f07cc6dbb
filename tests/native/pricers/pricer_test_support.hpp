// A small market for the pricer tests: labelled curves, volatility surfaces, FX
// rates and fixings given as plain numbers, turned into a fresh market-data
// response on demand. Every labelled input can be moved by a bump, so the
// sensitivities of a pricer can be checked against central finite differences.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "environment/market_data_response.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "pricers/valuation_state.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "tape_leaves.hpp"
#include "volatility/node_volatility.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane::testing {

// Time zero of the whole test market: the first node of a flat curve, the reference date of the
// surfaces and the default evaluation date. Being an inline variable, it is one object shared by
// the test sources that include this header.
inline const Date reference = Date::from_ymd(2025, 1, 2);

// Selects the map of the response that a curve is stored in. The same index can therefore have a
// discount, a dividend and a credit curve side by side.
enum class CurveKind { Discount, Dividend, Credit };

// Dates, factors and labels are parallel vectors: entry i of each describes the same pillar. Keep
// their lengths equal, since a bump finds a position in labels and changes the factor at that
// position.
struct CurveInput {
    CurveKind kind = CurveKind::Discount;
    MarketIndex index;
    std::vector<Date> dates;
    std::vector<double> factors;
    std::vector<std::string> labels;  // "<prefix>_ref" for the reference node, which is never bumped
    // Read only for a credit curve; the other kinds ignore it.
    double recovery = 0.4;
    DayCounter day_counter = DayCounter::Actual365;  // places the pillars
};

// One quoted point of a surface. The key is a strike, because the surfaces are built with the
// strike smile type.
struct SurfaceNode {
    Period expiry;
    double key;
    double volatility;
};

// The nodes may be given in any order, since they are sorted into nested maps when the response is
// built. The prefix keeps the labels of several surfaces apart.
struct SurfaceInput {
    MarketIndex index;
    std::string prefix;
    std::vector<SurfaceNode> nodes;
    VolatilityType type = VolatilityType::Black;
};

// A fixing is stored in the response as a plain number and not as a DualFwd, so its label serves
// the bump alone.
struct FixingInput {
    MarketIndex index;
    Date date;
    double value;
    std::string label;  // empty: not bumpable
};

// Has no label field: a bump addresses the rate as base/quote in the stored direction, and the
// inverse pair is not recognised.
struct FxInput {
    Currency base;
    Currency quote;
    double rate;
};

// A curve of discount factors exp(-rate t) (Actual365) at the reference date and
// after each of `years`, labelled "<prefix>_ref", "<prefix>_<n>Y".
inline CurveInput flat_curve(CurveKind kind, MarketIndex index, const std::string& prefix, double rate,
                             std::vector<int> years = {1, 2, 5, 10, 30}) {
    // The reference node has factor 1 and comes first. Recovery and day counter are not listed, so
    // they keep their defaults of 0.4 and Actual365.
    CurveInput curve{kind, std::move(index), {reference}, {1.0}, {prefix + "_ref"}};
    for (const int n : years) {
        const Date date = reference.advance(n, TimeUnit::Years);
        curve.dates.push_back(date);
        // The time is counted in actual days, so a pillar need not lie at a whole number. One year
        // after 2025-01-02 is 365 days, t = 1, and a rate of 0.03 gives 0.970446; five years span
        // 1826 days because of the leap day in 2028, t = 5.00274.
        curve.factors.push_back(std::exp(-rate * year_fraction(DayCounter::Actual365, reference, date)));
        curve.labels.push_back(prefix + "_" + std::to_string(n) + "Y");
    }
    return curve;
}

// Both the response and the bump build their labels here, which is what lets a reported label be
// found again. std::to_string writes six decimals: prefix VOL, expiry 1Y and key 0.03 give
// VOL_1_0.030000.
inline std::string surface_label(const std::string& prefix, const SurfaceNode& node) {
    return prefix + "_" + std::to_string(node.expiry.length) + "_" + std::to_string(node.key);
}

// A plain value type: copying it gives an independent market, which the finite differences rely
// on. Bumps change the numbers, and a response built afterwards picks them up; one built earlier
// keeps its old values.
struct Market {
    std::vector<CurveInput> curves;
    std::vector<SurfaceInput> surfaces;
    std::vector<FixingInput> fixings;
    std::vector<FxInput> fx;
    // When false the response has no FX store at all, which differs from a store without rates.
    bool has_fx_store = true;

    // Does not change the market, so it can be called repeatedly. Curves and surfaces are keyed by
    // index, and a later input with the same index replaces the earlier one.
    MarketDataResponse::Slot response() const {
        MarketDataResponse response;
        for (const CurveInput& input : curves) {
            std::vector<DualFwd> factors(input.factors.begin(), input.factors.end());
            auto curve = DiscountTermStructure<DualFwd>::create(input.dates, std::move(factors), input.day_counter,
                                                                Interpolator::LogLinear, true);
            EXPECT_TRUE(curve.ok()) << curve.error().to_string();
            auto labelled = std::move(curve).take().with_pillar_labels(input.labels);
            auto shared = CurveHandle::make(std::move(labelled).take());
            switch (input.kind) {
                case CurveKind::Discount:
                    response.elements.discount_curves.insert_or_assign(input.index, CurveElement{input.index, shared});
                    break;
                case CurveKind::Dividend:
                    response.elements.dividend_curves.insert_or_assign(input.index,
                                                                       DividendCurveElement{input.index, shared});
                    break;
                case CurveKind::Credit:
                    response.elements.credit_curves.insert_or_assign(
                        input.index, CreditCurveElement{input.index, shared, input.recovery});
                    break;
            }
        }
        for (const SurfaceInput& input : surfaces) {
            SurfaceNodes nodes;
            std::map<std::pair<double, double>, std::string> names;
            // Nested maps order the nodes by expiry and then key. A node given twice collapses
            // into one, with the last volatility kept.
            for (const SurfaceNode& node : input.nodes) nodes[node.expiry][node.key] = DualFwd(node.volatility);
            std::vector<std::string> labels;
            // Labels are collected by walking the maps, not the input list, so that they line up
            // with the sorted nodes. The 0.0 is a filler, as the label does not depend on the
            // volatility. This must happen before the nodes are moved into the surface below.
            for (const auto& [expiry, smile] : nodes) {
                for (const auto& [key, value] : smile) labels.push_back(surface_label(input.prefix, {expiry, key, 0.0}));
            }
            VolatilityNodeHeader header{labels, std::nullopt, input.index, reference, input.type,
                                        ExtrapolationPolicy::Flat, SmileType::Strike};
            response.elements.volatility_surfaces.insert_or_assign(
                input.index, VolatilitySurfaceElement::make(NodeVolatilitySurface(std::move(header), std::move(nodes))));
        }
        for (const FixingInput& fixing : fixings) response.fixings[fixing.index][fixing.date] = fixing.value;
        if (has_fx_store) {
            FxStore store;
            for (const FxInput& rate : fx) store.insert(rate.base, rate.quote, DualFwd(rate.rate));
            response.fx = std::move(store);
        }
        return response;
    }

    // The market with the input of `label` moved by h; false when no input has it.
    bool bump(const std::string& label, double h) {
        // Searches curves, surfaces, fixings and FX rates in that order and moves only the first
        // match, so a label should be unique across the market.
        for (CurveInput& curve : curves) {
            for (std::size_t i = 0; i < curve.labels.size(); ++i) {
                // The comma expression applies the shift and then yields true. The amount is added
                // to the discount factor itself, not to a zero rate.
                if (curve.labels[i] == label) return curve.factors[i] += h, true;
            }
        }
        for (SurfaceInput& surface : surfaces) {
            for (SurfaceNode& node : surface.nodes) {
                if (surface_label(surface.prefix, node) == label) return node.volatility += h, true;
            }
        }
        for (FixingInput& fixing : fixings) {
            // An unlabelled fixing is skipped explicitly; otherwise an empty label would match it.
            if (!fixing.label.empty() && fixing.label == label) return fixing.value += h, true;
        }
        for (FxInput& rate : fx) {
            if (to_string(rate.base) + "/" + to_string(rate.quote) == label) return rate.rate += h, true;
        }
        return false;
    }
};

// A state holding a fresh response of the market.
inline ValuationState state_of(const Market& market, Date evaluation_date = reference) {
    ValuationState state;
    state.response = market.response();
    state.evaluation_date = evaluation_date;
    return state;
}

// Every reported derivative against the central difference of `value` (a plain
// valuation of a market); reference-node labels must report the derivative too but
// are not bumped.
inline void expect_matches_finite_differences(const Sensitivities& sensitivities, const Market& market,
                                              const std::function<double(const Market&)>& value,
                                              double h = 1e-6, double tolerance = 1e-6) {
    // The loop indexes both lists with the same i. In a helper an ASSERT returns from the helper
    // only, so the calling test continues after a failure here.
    ASSERT_EQ(sensitivities.labels().size(), sensitivities.values().size());
    for (std::size_t i = 0; i < sensitivities.labels().size(); ++i) {
        const std::string& label = sensitivities.labels()[i];
        // Moving the reference node would break the factor of 1 at the reference date, so these
        // labels are skipped.
        if (label.size() >= 4 && label.compare(label.size() - 4, 4, "_ref") == 0) continue;
        // Two fresh copies, so shifts do not accumulate from one label to the next.
        Market up = market;
        Market down = market;
        // An unknown label would leave both markets equal and give a difference of zero, so it is
        // treated as a failure. The downward copy holds the same labels and needs no second check.
        ASSERT_TRUE(up.bump(label, h)) << "unknown label " << label;
        down.bump(label, -h);
        const double difference = (value(up) - value(down)) / (2.0 * h);
        // The tolerance is relative for large derivatives and absolute for small ones: with the
        // default 1e-6, a difference of 250 allows 2.5e-4, while 0.2 allows 1e-6.
        EXPECT_NEAR(sensitivities.values()[i], difference, tolerance * std::max(1.0, std::fabs(difference)))
            << label;
    }
}

}  // namespace corvane::testing
