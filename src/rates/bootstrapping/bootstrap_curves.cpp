#include "rates/bootstrapping/bootstrap_curves.hpp"

#include <cmath>
#include <string>

#include "core/text/float_text.hpp"
#include "core/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "rates/bootstrapping/curve_order.hpp"
#include "rates/bootstrapping/curve_quote_checks.hpp"
#include "rates/bootstrapping/entry_targets.hpp"
#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

namespace corvane {

namespace {

// No market quotes a zero rate beyond this, in either direction.
constexpr double max_abs_zero_rate = 1.0;

// A solved curve whose discount factors no market could produce is refused,
// naming the quote of the first such node: a factor that is not finite and
// positive, or a zero rate beyond +-100 %.
Result<void> check_solved_nodes(const CurveConfiguration& configuration, const BootstrappedCurve& curve) {
    if (!configuration.calibration_instruments) return {};
    const std::vector<CalibrationEntry>& entries = *configuration.calibration_instruments;
    for (std::size_t k = 1; k < curve.discount_factors.size() && k <= entries.size(); ++k) {
        const double df = curve.discount_factors[k];
        const double t = curve.pillar_times[k];
        const CalibrationEntry& entry = entries[k - 1];
        // The message is written only for a node that is refused.
        auto head = [&] {
            return "Curve " + shown_index(configuration.market_index) + ": quote " +
                    readable_text(entry.quote.identifier()) +
                   " (" + message_float(entry.value) + ") gives a discount factor of " + message_float(df) + " at " +
                   entry.pillar_date.to_string();
        };
        if (!std::isfinite(df) || !(df > 0.0))
            return CoreError::invalid_value(head() + ", which is not finite and positive; " +
                                            quote_unit(entry.quote.fields));
        const double zero_rate = -std::log(df) / t;
        if (t > 0.0 && !(std::fabs(zero_rate) <= max_abs_zero_rate)) {
            return CoreError::invalid_value(head() + ", a zero rate of " + message_float(zero_rate * 100.0, 5) +
                                            " % beyond +-100 %; " +
                                            quote_unit(entry.quote.fields));
        }
    }
    return {};
}

// The FX spot of a Collateral(currency, collateral currency) curve: one unit of
// the collateral currency in the curve's currency, when the FX store has a path.
std::optional<double> collateral_fx_spot(const MarketIndex& index, const FxStore& fx_store) {
    const auto currencies = index.collateral_currencies();
    if (!currencies) return std::nullopt;
    Result<DualFwd> rate = fx_store.rate(currencies->second, currencies->first);
    if (!rate) return std::nullopt;
    return rate->v();
}

}  // namespace

Result<IndexMap<CurveConfiguration>> resolve_curve_configurations(const BootstrapContext& context,
                                                                  const QuoteStore& quotes, Level level) {
    IndexMap<CurveConfiguration> resolved_configurations;
    for (const CurveConfiguration& configuration : context.curve_configurations) {
        CurveConfiguration resolved = configuration;
        CORVANE_TRY(build_calibration_instruments(context.instruments, resolved, quotes, level,
                                                  collateral_fx_spot(resolved.market_index, context.fx_store),
                                                  context.entry_cache));
        const MarketIndex index = resolved.market_index;
        resolved_configurations.insert_or_assign(index, std::move(resolved));
    }
    return resolved_configurations;
}

Result<IndexMap<CurveElement>> bootstrap_curves(const BootstrapContext& context, const QuoteStore& quotes,
                                                Level level) {
    const IndexMap<CurveConfiguration> resolved_configurations =
        CORVANE_TRY(resolve_curve_configurations(context, quotes, level));

    CORVANE_TRY(check_quotes_read_their_curves(resolved_configurations, context.discount_policies));
    const std::vector<MarketIndex> order =
        CORVANE_TRY(order_curve_configurations(resolved_configurations, context.discount_policies));
    CORVANE_TRY(check_collateral_curves_are_read(resolved_configurations, context.discount_policies));
    IndexMap<BootstrappedCurve> solved;
    IndexMap<std::vector<DualFwd>> pillar_values;
    for (const MarketIndex& index : order) {
        const CurveConfiguration* resolved = resolved_configurations.find(index);
        if (resolved == nullptr) return CoreError::not_found("Missing resolved spec for " + shown_index(index));
        BootstrappedCurve curve = CORVANE_TRY(MultiCurveBootstrapper::solve(context, index, *resolved, solved));
        CORVANE_TRY(check_solved_nodes(*resolved, curve));
        if (!curve.pillar_values) return CoreError::invalid_value("Pillar values not set");
        pillar_values.insert_or_assign(index, *curve.pillar_values);
        solved.insert_or_assign(index, std::move(curve));
    }

    IndexMap<CurveElement> result;
    for (const MarketIndex& index : order) {
        BootstrappedCurve* curve = solved.find(index);
        if (curve == nullptr) return CoreError::not_found("Missing solved curve for " + shown_index(index));
        const CurveConfiguration* resolved = resolved_configurations.find(index);
        if (resolved == nullptr) return CoreError::not_found("Missing resolved spec for " + shown_index(index));
        const std::vector<DualFwd>* values = pillar_values.find(index);
        if (values == nullptr) return CoreError::not_found("Missing pillar values for " + shown_index(index));

        std::vector<Date> dates{CORVANE_TRY(resolved->resolved_reference_date())};
        for (Date d : resolved->pillar_dates()) dates.push_back(d);
        std::vector<DualFwd> discount_factors;
        if (curve->output_discount_factors) {
            discount_factors = *curve->output_discount_factors;
        } else {
            for (double df : curve->discount_factors) discount_factors.push_back(DualFwd::variable(df));
        }
        auto term_structure = CORVANE_TRY(DiscountTermStructure<DualFwd>::create(
            std::move(dates), std::move(discount_factors), resolved->day_counter, resolved->interpolator,
            resolved->enable_extrapolation));
        term_structure = CORVANE_TRY(std::move(term_structure).with_pillar_values(*values));
        std::vector<std::string> labels =
            curve->pillar_labels ? *curve->pillar_labels : resolved->pillar_labels();
        term_structure = CORVANE_TRY(std::move(term_structure).with_pillar_labels(std::move(labels)));
        // The solved curves are not read again: their Jacobians move to the output.
        if (curve->jacobian)
            term_structure = std::move(term_structure).with_pillar_jacobian(std::move(*curve->jacobian));

        result.insert_or_assign(
            index, CurveElement{index, CurveHandle::make(std::move(term_structure))});
    }
    return result;
}

}  // namespace corvane
