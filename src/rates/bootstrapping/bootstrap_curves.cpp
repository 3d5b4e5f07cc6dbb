#include "rates/bootstrapping/bootstrap_curves.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "rates/bootstrapping/curve_order.hpp"
#include "rates/bootstrapping/curve_quote_checks.hpp"
#include "rates/bootstrapping/entry_targets.hpp"
#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"
#include "rates/bootstrapping/pillar_bounds.hpp"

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

// A forward and the spot of its pair this far apart in either direction are not
// one market: a spot stored under the inverted pair, or a mistyped one.
constexpr double max_forward_to_spot = 10.0;

// The one stored rate of `chain` (multiplied into the base/quote spot `spot`) that,
// stored under its inverted pair (the same number), would give a spot `fits`
// accepts; none when no rate or more than one would.
template <class Fits>
std::optional<std::pair<Currency, Currency>> inverted_record(const std::vector<std::pair<Currency, Currency>>& chain,
                                                             const FxStore& store, Currency base, double spot,
                                                             Fits&& fits) {
    std::optional<std::pair<Currency, Currency>> culprit;
    std::size_t fitting = 0;
    Currency at = base;
    for (const auto& [from, to] : chain) {
        const bool inverted = from != at;
        at = inverted ? from : to;
        const double rate = store.rate(from, to).take().v();
        // Read under the inverted pair, the rate enters the chain's product the other way.
        const double fixed = inverted ? spot * rate * rate : spot / (rate * rate);
        if (fits(fixed)) ++fitting, culprit = std::pair{from, to};
    }
    if (fitting != 1) return std::nullopt;
    return culprit;
}

// The record to write for `culprit`, stored under its inverted pair: "<rate> looks
// like the <to>/<from> spot: replace the record <from>/<to> <rate> by {...}".
std::string inverted_record_advice(const FxStore& store, std::pair<Currency, Currency> culprit) {
    const auto [from, to] = culprit;
    const std::string stored = message_float(store.rate(from, to).take().v());
    return stored + " looks like the " + fx_rate_label(to, from) + " spot: replace the record " +
           fx_rate_label(from, to) + " " + stored + " by {\"base\": \"" + to_string(to) + "\", \"quote\": \"" +
           to_string(from) + "\", \"rate\": " + stored + "}";
}

// What `forward`, an outright of base/quote, says of the stored rates `chain`
// multiplies into its spot `spot`: when storing exactly one of them under its
// inverted pair (the same number) would make the spot fit the forward, to do so.
std::string spot_advice(const std::vector<std::pair<Currency, Currency>>& chain, const FxStore& store, Currency base,
                        double spot, double forward) {
    const auto culprit = inverted_record(chain, store, base, spot, [&](double fixed) {
        return forward / fixed >= 0.5 && forward / fixed <= 2.0;
    });
    if (!culprit) return "check the stored spot and the forward";
    return inverted_record_advice(store, *culprit);
}

// "FX spot USD/SEK 10.8 is", or with the rate the stored spots give when it is not
// one of them as stored: "FX spot SEK/USD 10.8 gives USD/SEK 0.0925926,".
std::string spot_read(const std::vector<std::pair<Currency, Currency>>& chain, const FxStore& store, Currency base,
                      Currency quote, double spot) {
    std::string stored;
    for (const auto& [from, to] : chain)
        stored += (stored.empty() ? "" : " and ") + fx_rate_label(from, to) + " " +
                  message_float(store.rate(from, to).take().v());
    if (chain.size() == 1 && chain.front() == std::pair{base, quote}) return "FX spot " + stored + " is ";
    return (chain.size() == 1 ? "FX spot " + stored + " gives " : "FX spots " + stored + " give ") +
           fx_rate_label(base, quote) + " " + message_float(spot, 6) + ", ";
}

// Every outright FX forward of a curve against the spot of its pair in the store,
// refusing a spot the forward contradicts by an order of magnitude or more: the
// spot is named, not the curve node it would otherwise spoil.
Result<void> check_spots_against_outrights(const CurveConfiguration& configuration, const FxStore& store) {
    if (!configuration.calibration_instruments) return {};
    for (const CalibrationEntry& entry : *configuration.calibration_instruments) {
        const QuoteFields& fields = entry.quote.fields;
        if (fields.kind != QuoteKind::FxForward || !fields.base_currency || !fields.quote_currency ||
            fields.fx_forward_strategy != FxForwardCalibrationStrategy::AnchorOutrightPrice || !(entry.value > 0.0))
            continue;
        const Currency base = *fields.base_currency, quote = *fields.quote_currency;
        const Result<DualFwd> rate = store.rate(base, quote);
        if (!rate) continue;
        const double spot = rate->v(), ratio = entry.value / spot;
        if (ratio <= max_forward_to_spot && ratio >= 1.0 / max_forward_to_spot) continue;
        const std::vector<std::pair<Currency, Currency>> chain = store.chain(base, quote).take();
        return CoreError::invalid_value(
            spot_read(chain, store, base, quote, spot) +
            message_float(ratio > 1.0 ? ratio : 1.0 / ratio, 4) + " times " + (ratio > 1.0 ? "less" : "more") +
            " than the forward " + readable_text(entry.quote.identifier()) + " (" + message_float(entry.value) +
            ") of curve " + shown_index(configuration.market_index) + "; " +
            spot_advice(chain, store, base, spot, entry.value));
    }
    return {};
}

// How far a spot may lie from its pair's outright forward `years` ahead, in log
// terms: 2 % and 10 % a year, more than the rates of two currencies whose spot is
// near 1 ever set apart.
double spot_tolerance(double years) { return 0.02 + 0.10 * years; }

// The outright forward of each pair of a curve that delivers first.
std::vector<const CalibrationEntry*> nearest_outrights(const CurveConfiguration& configuration) {
    std::vector<const CalibrationEntry*> nearest;
    for (const CalibrationEntry& entry : *configuration.calibration_instruments) {
        const QuoteFields& fields = entry.quote.fields;
        if (fields.kind != QuoteKind::FxForward || !fields.base_currency || !fields.quote_currency ||
            fields.fx_forward_strategy != FxForwardCalibrationStrategy::AnchorOutrightPrice || !(entry.value > 0.0))
            continue;
        const auto same_pair = [&](const CalibrationEntry* other) {
            return other->quote.fields.base_currency == fields.base_currency &&
                   other->quote.fields.quote_currency == fields.quote_currency;
        };
        const auto it = std::find_if(nearest.begin(), nearest.end(), same_pair);
        if (it == nearest.end()) nearest.push_back(&entry);
        else if (entry.pillar_date < (*it)->pillar_date) *it = &entry;
    }
    return nearest;
}

// A spot its pair's nearest outright forward contradicts, where storing one of its
// records under the inverted pair makes the two agree, is refused naming that
// record: near 1 (EUR/USD 0.925926 for 1.08) the ten-times rule cannot see it, and
// the curve would otherwise solve to a wrong differential or blame the forward.
Result<void> check_spots_against_nearest_outrights(const CurveConfiguration& configuration, const FxStore& store,
                                                   Date reference_date) {
    if (!configuration.calibration_instruments) return {};
    for (const CalibrationEntry* entry : nearest_outrights(configuration)) {
        const Currency base = *entry->quote.fields.base_currency, quote = *entry->quote.fields.quote_currency;
        const Result<DualFwd> rate = store.rate(base, quote);
        if (!rate) continue;
        const double years = std::max(0, entry->pillar_date.serial() - reference_date.serial()) / 365.0;
        const double spot = rate->v(), forward = entry->value, tolerance = spot_tolerance(years);
        const auto fits = [&](double candidate) { return std::fabs(std::log(forward / candidate)) <= tolerance; };
        if (fits(spot)) continue;
        const std::vector<std::pair<Currency, Currency>> chain = store.chain(base, quote).take();
        const auto culprit = inverted_record(chain, store, base, spot, fits);
        if (!culprit) continue;
        return CoreError::invalid_value(
            spot_read(chain, store, base, quote, spot) + message_float(std::fabs(forward / spot - 1.0) * 100.0, 3) +
            " % away from its pair's nearest forward " + readable_text(entry->quote.identifier()) + " (" +
            message_float(forward) + ") of curve " + shown_index(configuration.market_index) + "; " +
            inverted_record_advice(store, *culprit));
    }
    return {};
}

// The quote of the store, not listed by the curve, that gives the curve its own
// node where `foreign` stands: its index is the curve's and it has the foreign
// quote's tenor or pins its date. Of several, the first by identifier; none when
// the curve has a node of its own there already.
OwnQuoteAtPillar own_quote_at_pillar(const BootstrapContext& context, const QuoteStore& quotes, Level level) {
    return [&context, &quotes, level](const CurveConfiguration& curve,
                                      const CalibrationEntry& foreign) -> std::optional<std::string> {
        const std::optional<Period>& tenor = foreign.quote.fields.tenor;
        const auto same_tenor = [&](const Quote& quote) { return tenor && quote.fields.tenor == tenor; };
        for (const CalibrationEntry& entry : *curve.calibration_instruments)
            if (&entry != &foreign && (same_tenor(entry.quote) || entry.pillar_date == foreign.pillar_date))
                return std::nullopt;
        std::optional<std::string> found;
        for (const Quote& quote : quotes.quotes()) {
            if (quote.fields.market_index != curve.market_index) continue;
            if (std::find(curve.quotes.begin(), curve.quotes.end(), quote.identifier()) != curve.quotes.end()) continue;
            if (found && *found <= quote.identifier()) continue;
            if (same_tenor(quote)) {
                found = quote.identifier();
                continue;
            }
            Result<CalibrationInstrument> instrument =
                context.instruments.from_quote(quote, quotes.reference_date(), level, std::nullopt);
            if (!instrument) continue;
            const Result<Date> pillar = context.instruments.pillar_date(quote, *instrument);
            if (pillar && *pillar == foreign.pillar_date) found = quote.identifier();
        }
        return found;
    };
}

}  // namespace

Result<IndexMap<CurveConfiguration>> resolve_curve_configurations(const BootstrapContext& context,
                                                                  const QuoteStore& quotes, Level level) {
    CORVANE_TRY(check_pillar_counts(context.curve_configurations));
    IndexMap<CurveConfiguration> resolved_configurations;
    for (const CurveConfiguration& configuration : context.curve_configurations) {
        CurveConfiguration resolved = configuration;
        CORVANE_TRY(build_calibration_entries(context.instruments, resolved, quotes, level,
                                              collateral_fx_spot(resolved.market_index, context.fx_store),
                                              context.entry_cache));
        CORVANE_TRY(check_spots_against_outrights(resolved, context.fx_store));
        CORVANE_TRY(check_spots_against_nearest_outrights(resolved, context.fx_store, quotes.reference_date()));
        const MarketIndex index = resolved.market_index;
        resolved_configurations.insert_or_assign(index, std::move(resolved));
    }
    // A quote listed on a curve it does not read is named before the pillar it
    // shares with the curve's own quote.
    for (const auto& [index, configuration] : resolved_configurations) {
        Result<void> distinct = check_distinct_pillars(configuration);
        if (distinct.ok()) continue;
        CORVANE_TRY(check_quotes_read_their_curves(resolved_configurations, context.discount_policies,
                                                   own_quote_at_pillar(context, quotes, level)));
        return distinct.error();
    }
    return resolved_configurations;
}

Result<IndexMap<CurveElement>> bootstrap_curves(const BootstrapContext& context, const QuoteStore& quotes,
                                                Level level) {
    const IndexMap<CurveConfiguration> resolved_configurations =
        CORVANE_TRY(resolve_curve_configurations(context, quotes, level));

    CORVANE_TRY(check_quotes_read_their_curves(resolved_configurations, context.discount_policies,
                                               own_quote_at_pillar(context, quotes, level)));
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
