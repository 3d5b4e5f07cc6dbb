/*
 * Turns a gap or conflict between a netting set and the engine's configuration into an error that
 * names the set, often the trade, and the entry to change. The checks look up the engine's maps
 * and leave the engine untouched. SimulatedFxFactors is the stateful part: add() takes requests
 * one at a time and keeps the first refusal, then factors() gives the sorted currencies or the
 * error that outranks the others. Two checks walk claims and look for each curve in the engine's
 * snapshots, telling a configured curve that was not built from one with no model. After a run,
 * check_finite_figures looks for a non-finite number and works back to a claim or a model that
 * explains it.
 */
#include "xva/netting_set_checks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>

#include "ad/forward.hpp"
#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "xva/driver_advice.hpp"
#include "xva/missing_fx_models.hpp"
#include "xva/set_asks.hpp"
#include "xva/visitors/claim_preprocessors.hpp"

namespace corvane {

namespace {

// Pairs each modelled index with its optional driver, the form factor_carrier and state_curve
// take. The list is rebuilt on each call, so it follows the engine's current parameters.
std::vector<ModelledCurve> modelled_curves(const XvaEngine& engine) {
    std::vector<ModelledCurve> curves;
    for (const auto& [index, parameters] : engine.model_parameters) curves.push_back({index, parameters.driver});
    return curves;
}

// Returns a pointer into engine.fx_configs, or null when no entry has this foreign currency. It
// stays valid only while that container is unchanged, and the first entry wins if a currency is
// listed twice.
const FxModelConfig* fx_config(const XvaEngine& engine, Currency currency) {
    const auto it = std::find_if(engine.fx_configs.begin(), engine.fx_configs.end(),
                                 [&](const FxModelConfig& fx) { return fx.foreign_currency == currency; });
    return it == engine.fx_configs.end() ? nullptr : &*it;
}

// What the FX factor of a foreign currency needs, in the order the run would miss
// it: its configuration entry, its spot, a curve of its own dynamics.
Result<void> check_fx_factor(const XvaEngine& engine, Currency currency) {
    const std::string code = to_string(currency);
    const std::string pair = code + "/" + to_string(engine.domestic_currency);
    if (fx_config(engine, currency) == nullptr) {
        return CoreError::not_found("No FX model converts " + code + " into " + to_string(engine.domestic_currency) +
                                    ": add an FxModelConfig for " + code + " to fx_configs");
    }
    if (engine.fx_spot_factors.count(currency) == 0) {
        return CoreError::not_found("FX spot not found for " + pair + "; add a " + pair +
                                    " rate (or a chain of rates) to the context's FxStore");
    }
    // With no curve to carry the currency's rate factor, a configured curve that was not built
    // explains the gap better than advice to add an entry, so its stored error is returned first.
    // The dereference below always finds a value, because the index comes from the same map that
    // missing_curve searches.
    if (!engine_factor_curve(engine, currency)) {
        for (const auto& [index, error] : engine.missing_curves) {
            if (curve_currency(index) == currency) return *missing_curve(engine, index);
        }
        return CoreError::not_found("Foreign rate model not found for FX " + pair + "; " +
                                    mend_advice(driver_layout(engine), currency));
    }
    return {};
}


// The refusal of an index a claim forecasts without a model, with the entries that
// give it one on its currency's factor.
CoreError unmodelled_index(const XvaEngine& engine, const MarketIndex& index) {
    const std::string shown = curve_shown(index);
    const std::string head = "Index " + shown + ", which the trade reads, has no model in the XVA engine; ";
    // An index with a currency can be attached to that currency's factor, so the advice depends on
    // the current driver layout. Without a currency there is no factor to join, and the message
    // asks for an entry with parameters of its own.
    if (const std::optional<Currency> currency = curve_currency(index)) {
        return CoreError::not_found(head + mend_advice(driver_layout(engine), *currency, index));
    }
    return CoreError::not_found(head + "add an LgmModelConfig for " + shown +
                                " with its own `lambda` and `parameter_source`");
}

// A claim whose own amount (notional x known amount, or x (1 + spread) for a rate)
// is beyond what path sums hold: the trade makes the run overflow, not the model.
const CashflowClaim* overflowing_claim(const NettingSet& set) {
    for (const CashflowClaim& claim : set.claims) {
        // The notional alone is the amount for any strategy other than the two below. The spread
        // enters by its absolute value so that a negative one cannot hide a large notional: a
        // spread of -1 gives a factor of 2, not 0.
        double amount = claim.notional;
        if (const auto* known = std::get_if<KnownAmount>(&claim.evaluation_strategy))
            amount *= known->amount;
        else if (const auto* floating = std::get_if<FloatingRate>(&claim.evaluation_strategy))
            amount *= 1.0 + std::abs(floating->spread);
        // The comparison is negated so that NaN is caught as well as infinity, since any
        // comparison with NaN is false. A notional of 1e200 times a known amount of 1e150
        // overflows to infinity and is reported, while 1e9 with a spread of 0.01 gives 1.01e9 and
        // passes. The limit lies below the largest double, about 1.8e308, leaving room to add up
        // many paths.
        if (!(std::abs(amount) <= 1e300)) return &claim;
    }
    return nullptr;
}

// The refusal of a discount curve the CSA policy resolves and no entry models: the
// entries that model it on its currency's factor, or the curve to build first.
CoreError unconfigured_discount_curve(const XvaEngine& engine, const MarketIndex& index) {
    const std::string head = "Discount curve " + curve_shown(index) +
                             " resolved by a CSA discount policy is not configured in the XVA engine; ";
    const std::optional<Currency> currency = curve_currency(index);
    // A discount snapshot means the context has already built the curve, so a model entry is all
    // it lacks. Otherwise the entry alone would not help, and the message asks for the curve to be
    // built too.
    if (currency && engine.discount_snapshots.count(index) != 0) {
        return CoreError::not_found(head + mend_advice(driver_layout(engine), *currency, index));
    }
    return CoreError::not_found(head + "build the curve in the pricing context and add an LgmModelConfig for it");
}

// The exponent a model's numeraire reaches by `horizon` (years) on a path five
// standard deviations out, H^2 zeta / 2 + 5 H sqrt(zeta), with H and zeta of the
// model's lambda and piecewise-constant sigma; infinite or NaN where those overflow.
double numeraire_exponent(const LgmModelParameters& model, double horizon) {
    const double lambda = model.lambda;
    // Near zero lambda the closed forms divide by almost nothing, so their limits are used
    // instead: t for the growth and the horizon itself for H.
    const bool small = std::fabs(lambda) < 1e-14;
    // An antiderivative of exp(2 lambda t). Its constant term is dropped because zeta uses
    // differences between two times, so the two branches need not agree at a single t.
    const auto growth = [&](double t) { return small ? t : std::exp(2.0 * lambda * t) / (2.0 * lambda); };
    double zeta = 0.0;
    const auto& nodes = model.sigma_schedule;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        // Each sigma holds from its own node to the next one, and the last holds to the horizon.
        // Both ends are cut at the horizon, so later nodes shrink to an empty interval; time
        // before the first node adds nothing.
        const double start = std::min(nodes[k].first, horizon);
        const double end = k + 1 < nodes.size() ? std::min(nodes[k + 1].first, horizon) : horizon;
        // Empty intervals are skipped rather than added as zero, because growth may already be
        // infinite there and infinity minus infinity would turn zeta into NaN.
        if (end > start) zeta += nodes[k].second * nodes[k].second * (growth(end) - growth(start));
    }
    const double h = small ? horizon : (1.0 - std::exp(-lambda * horizon)) / lambda;
    // With lambda 0, one sigma of 0.01 from time 0 and a horizon of 10, zeta is 0.001 and H is 10,
    // so the result is 0.05 + 1.58, about 1.63. With lambda 3.4 and a horizon of 5, zeta is near
    // 8.6e9 and the first term alone passes 1e8.
    return h * h * zeta / 2.0 + 5.0 * std::fabs(h) * std::sqrt(zeta);
}

// "SOFR (lambda 3.4, sigma 0.01), ..." for every model of the engine with
// parameters of its own whose numeraire overflows a double by the set's last
// payment; empty when none does.
std::string overflowing_models(const XvaEngine& engine, const NettingSet& set) {
    // Starting from the reference date keeps the horizon at zero or more, even for a set with no
    // claims or with past payments only.
    Date last = engine.reference_date;
    for (const CashflowClaim& claim : set.claims) last = std::max(last, claim.payment_date);
    const double horizon = (last.serial() - engine.reference_date.serial()) / 365.0;
    // About 709.78, the largest exponent whose exponential still fits in a double.
    const double limit = std::log(std::numeric_limits<double>::max());
    std::string named;
    for (const auto& [index, model] : engine.model_parameters) {
        // A model with a driver is skipped because it runs on another curve's state. The test asks
        // for less than the limit, so a NaN exponent fails it and the model is named as
        // overflowing.
        if (model.driver || model.sigma_schedule.empty() || numeraire_exponent(model, horizon) < limit) continue;
        double sigma = 0.0;
        // A schedule is summed up by its largest sigma in size; the message says "up to" when
        // there are several nodes.
        for (const auto& node : model.sigma_schedule) sigma = std::max(sigma, std::fabs(node.second));
        named += (named.empty() ? "" : ", ") + shown_index(index) + " (lambda " + message_float(model.lambda) +
                 (model.sigma_schedule.size() == 1 ? ", sigma " : ", sigma up to ") + message_float(sigma) + ")";
    }
    return named;
}

}  // namespace

// Returns a copy of the stored error, so callers may move from it without disturbing the engine's
// map.
std::optional<CoreError> missing_curve(const XvaEngine& engine, const MarketIndex& index) {
    const auto missing = engine.missing_curves.find(index);
    if (missing == engine.missing_curves.end()) return std::nullopt;
    return missing->second;
}

Result<void> check_csa_policy(const XvaEngine& engine, const std::string& name, const NettingSet& set) {
    if (!set.csa_terms) return {};
    return check_set_csa(engine.domestic_currency, engine.domestic_index, name, *set.csa_terms);
}

Result<void> check_set_csa(Currency context_currency, const MarketIndex& context_index, const std::string& name,
                           const CsaTerms& csa) {
    // Both currency and index must match: the same index under another collateral currency is
    // still refused.
    if (csa.collateral_currency == context_currency && csa.collateral_index == context_index) return {};
    const std::string own = shown_index(csa.collateral_index) + " in " + to_string(csa.collateral_currency);
    return CoreError::invalid_value(
        set_place(name) + " has a CSA on " + own + ", but the context's CSA policy is " + shown_index(context_index) +
        " in " + to_string(context_currency) +
        "; its flows would be discounted under one and its figures reported under the other: run it in a "
        "PricingContext whose csa_policy is its CSA's, " + own + " (one context per CSA)");
}

// Gives nothing when no model can carry the currency's factor. check_fx_factor and add_curve both
// rely on this answer, so they agree on which curve is the factor.
std::optional<MarketIndex> engine_factor_curve(const XvaEngine& engine, Currency currency) {
    return factor_carrier(modelled_curves(engine), currency, engine.domestic_index, engine.domestic_currency);
}

MarketIndex engine_state_curve(const XvaEngine& engine, const MarketIndex& index) {
    return state_curve(index, modelled_curves(engine));
}

void SimulatedFxFactors::add(const MarketRequest& request, const CashflowClaim* asker) {
    // Recorded before the early return, so currencies without an FX model keep being gathered
    // after another refusal. factors() can then name them all at once.
    missing_.add(request, name_, asker);
    if (refused_) return;
    // The lambda gives CORVANE_TRY a function returning Result to leave from, since add() itself
    // returns nothing. Converted currencies are checked before the discount curve and that before
    // the forward, which settles the error reported when one request has several gaps.
    Result<void> added = [&]() -> Result<void> {
        for (const std::optional<Currency>& converted : {request.fx_currency, request.fx_quote_currency}) {
            if (converted) CORVANE_TRY(add_currency(*converted));
        }
        if (request.discount) CORVANE_TRY(add_curve(request.discount->market_index));
        if (request.forward) CORVANE_TRY(add_curve(request.forward->market_index));
        return {};
    }();
    if (added.ok()) return;
    refused_ = CoreError::with_context(std::move(added).error(),
                                       asker != nullptr ? set_and_trade(name_, asker->trade_id) : set_place(name_));
}

Result<void> SimulatedFxFactors::add_currency(Currency currency) {
    // The domestic currency needs no FX rate, and a currency already accepted is not checked
    // again, so seen_ holds no duplicates.
    if (currency == engine_.domestic_currency || std::find(seen_.begin(), seen_.end(), currency) != seen_.end()) {
        return {};
    }
    CORVANE_TRY(check_fx_factor(engine_, currency));
    // Added only after its checks pass. factors() depends on this when it reads the currency's
    // configuration without testing for null.
    seen_.push_back(currency);
    return {};
}

// A curve read on the state of a foreign currency's factor curve steps that
// currency's FX rate too; a curve of a currency read on another state of that
// currency, one with parameters of its own beside the factor curve, is refused.
Result<void> SimulatedFxFactors::add_curve(const MarketIndex& index) {
    if (std::find(read_.begin(), read_.end(), index) != read_.end()) return {};
    // Marked as read before it is checked, so a second call for a refused curve would return
    // success. That does no harm, because add() stores the first refusal and makes no further
    // calls.
    read_.push_back(index);
    if (engine_.model_parameters.count(index) == 0) return {};  // the curve checks name it
    const MarketIndex state = engine_state_curve(engine_, index);
    const std::optional<Currency> currency = curve_currency(state);
    if (!currency) return {};
    const std::optional<MarketIndex> factor = engine_factor_curve(engine_, *currency);
    // The comparison comes before add_currency, so it applies to the domestic currency too. When
    // no factor curve exists the code falls through, and add_currency refuses a foreign currency
    // for that lack.
    if (factor && *factor != state) {
        return CoreError::invalid_value(curve_shown(state) + " has a model of its own beside " +
                                        curve_shown(*factor) + "; " +
                                        mend_advice(driver_layout(engine_), *currency, std::nullopt, state));
    }
    return add_currency(*currency);
}

Result<std::vector<Currency>> SimulatedFxFactors::factors() const {
    if (std::optional<CoreError> missing = missing_.refusal()) return std::move(*missing);
    if (refused_) return *refused_;
    std::vector<Currency> currencies = seen_;
    std::sort(currencies.begin(), currencies.end());
    // A set without FX factors has nothing to correlate, so it succeeds with an empty list.
    if (currencies.empty()) return currencies;
    std::vector<FactorName> factors{engine_.domestic_index};
    std::vector<FactorCorrelation> pairs;
    const RecordingPause pause;
    for (const Currency c : currencies) {
        factors.emplace_back(c);
        // Each FX factor is paired with the domestic index and no pair joins two FX rates. The
        // configuration pointer cannot be null here, since each currency in seen_ has passed
        // check_fx_factor.
        pairs.push_back({engine_.domestic_index, c, DualFwd(fx_config(engine_, c)->rho)});
    }
    CORVANE_TRY(check_factor_correlation(name_, factors, pairs, engine_.domestic_currency));
    return currencies;
}

std::vector<Currency> SimulatedFxFactors::unsound_block() const {
    // Once the two earlier kinds of refusal are ruled out, a failure of factors() can come only
    // from the correlation. An empty set of currencies succeeds there and so yields an empty list
    // as well.
    if (missing_.refusal() || refused_ || factors().ok()) return {};
    std::vector<Currency> currencies = seen_;
    std::sort(currencies.begin(), currencies.end());
    return currencies;
}

Result<void> check_factor_correlation(const std::string& name, const std::vector<FactorName>& factors,
                                      const std::vector<FactorCorrelation>& pairs, Currency domestic) {
    // The factorisation serves purely as a test and its loadings are dropped. Rhos of 0.6 and 0.6
    // have squares adding up to 0.72 and fit; 0.8 and 0.7 give 1.13 and do not.
    const Result<std::vector<std::vector<DualFwd>>> loadings = correlation_factor(factors, pairs, domestic);
    if (loadings.ok()) return {};
    std::string currencies;
    for (const FactorName& factor : factors) {
        // The factor list also holds the domestic index, which is no Currency and is left out of
        // the names.
        if (const auto* c = std::get_if<Currency>(&factor)) currencies += (currencies.empty() ? "" : ", ") + to_string(*c);
    }
    // Each FX rate is correlated with the domestic rate alone: the block is positive
    // semi-definite exactly when the squares of their rho add up to at most 1.
    return CoreError::with_context(
        CoreError::invalid_value(loadings.error().message() + "; lower the rho of the fx_configs entries of " +
                                 currencies + " (the FX rates it simulates) until their squares add up to at most 1"),
        set_place(name));
}

CoreError unsound_fx_blocks(const std::vector<std::pair<std::string, std::vector<Currency>>>& sets) {
    std::string named;
    std::vector<Currency> all;
    std::size_t largest = 0;
    for (const auto& [name, currencies] : sets) {
        std::string listed;
        for (const Currency c : currencies) {
            listed += (listed.empty() ? "" : ", ") + to_string(c);
            // Currencies shared by several sets are kept once, so the closing advice lists each
            // fx_configs entry a single time.
            if (std::find(all.begin(), all.end(), c) == all.end()) all.push_back(c);
        }
        named += (named.empty() ? "'" : ", '") + name + "' (" + listed + ")";
        // The largest block sets the bound: a rho whose square fits n times within 1 also fits for
        // fewer currencies. At least one list must be non-empty, as this size becomes a divisor.
        largest = std::max(largest, currencies.size());
    }
    std::sort(all.begin(), all.end());
    std::string listed;
    for (const Currency c : all) listed += (listed.empty() ? "" : ", ") + to_string(c);
    // The largest rho in hundredths whose square, times the largest block's size,
    // stays below 1.
    const double n = static_cast<double>(largest);
    // For two currencies, 100 / 1.414 is 70.7, giving 0.70 and 2 x 0.49 = 0.98, which is kept. For
    // four it gives 0.50 and a sum of exactly 1, so the loop steps down to 0.49.
    double bound = std::floor(100.0 / std::sqrt(n)) / 100.0;
    while (bound * bound * n >= 1.0) bound -= 0.01;
    return CoreError::invalid_value(
        "Factor correlation is not positive semi-definite in the netting sets " + named +
        ": each FX rate is correlated with the domestic rate alone, so a set's block is positive semi-definite "
        "when the squares of the rho of its currencies add up to at most 1; lower the rho of the fx_configs "
        "entries of " + listed + " until they do in every set (a rho of at most " + message_float(bound, 2) +
        " in size for each does)");
}

Result<void> check_collateral(const XvaEngine& engine, const std::string& name, const CsaTerms& terms) {
    if (engine.curve_snapshots.find(terms.collateral_index) == engine.curve_snapshots.end()) {
        return CoreError::not_found(set_place(name) + " requires simulated CSA remuneration curve " +
                                    shown_index(terms.collateral_index));
    }
    return {};
}

Result<void> check_forecast_indices(const XvaEngine& engine, const std::map<std::string, NettingSet>& netting_sets,
                                    const std::function<bool()>& stop_asked) {
    for (const auto& [name, set] : netting_sets) {
        for (const CashflowClaim& claim : set.claims) {
            // A requested stop ends the walk with success, so that result says nothing about the
            // claims not yet reached.
            if (stop_asked()) return {};
            const MarketRequest request = claim.market_requests();
            // A claim that asks for no forward has no rate left to forecast and needs no curve
            // here.
            if (!request.forward) continue;
            const MarketIndex& index = request.forward->market_index;
            if (engine.curve_snapshots.find(index) != engine.curve_snapshots.end()) continue;
            if (std::optional<CoreError> missing = missing_curve(engine, index)) {
                return CoreError::with_context(std::move(*missing),
                                               set_and_trade(name, claim.trade_id));
            }
            return CoreError::with_context(unmodelled_index(engine, index), set_and_trade(name, claim.trade_id));
        }
    }
    return {};
}

Result<void> check_finite_figures(const XvaEngine& engine, const XvaRunResult& result, const std::string& name,
                                  const NettingSet& set) {
    // The search for a cause runs only once a bad figure is found, so a finite run pays for the
    // scans alone. Claims are tried before models, because an overflowing amount spoils the
    // figures whatever the parameters are.
    const auto refuse = [&](const std::string& figure) -> Result<void> {
        const std::string head =
            "XVA figures of netting set " + readable_text(name) + " are not finite (" + figure + "): ";
        if (const CashflowClaim* claim = overflowing_claim(set)) {
            return CoreError::evaluation(head + "trade '" + readable_text(claim->trade_id) + "' has a cashflow on " +
                                         claim->payment_date.to_string() +
                                         " whose amount overflows; check the trade's notional, rates and spreads");
        }
        const std::string culprits = overflowing_models(engine, set);
        // No model may reach the limit by this estimate although the run overflowed; the advice
        // then stays general instead of naming a model.
        const std::string lower =
            culprits.empty() ? "lower the models' lambda or sigma"
                             : "the models of " + culprits + " overflow by the set's last payment; lower their lambda "
                                                             "or sigma";
        return CoreError::evaluation(head + "the simulation overflowed; " + lower +
                                     " (a mean reversion of several units a year, or a volatility near 100 %, "
                                     "overflows within a few years)");
    };
    // Values come first, then exposure sums, then sensitivities, and the first non-finite one is
    // the figure named in the error.
    for (const XvaValueRow& row : result.values) {
        if (!std::isfinite(row.value)) return refuse(row.measure);
    }
    for (const NettingSetExposures& exposures : result.exposures) {
        for (const auto* sums : {&exposures.sums.positive, &exposures.sums.negative, &exposures.sums.total}) {
            for (const double sum : *sums) {
                if (!std::isfinite(sum)) return refuse("expected exposure");
            }
        }
    }
    for (const auto& [label, value] : result.sensitivities) {
        if (!std::isfinite(value)) return refuse("sensitivity " + label);
    }
    return {};
}

Result<void> check_discount_curves(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                                   const std::function<bool()>& stop_asked) {
    for (const CashflowClaim& claim : set.claims) {
        if (stop_asked()) return {};
        // One claim may ask for several discounts under the set's policy, and each of their curves
        // is checked. As in the forecast check, a stop returns success with the remaining claims
        // unchecked.
        for (const MarketRequest& request : requests_of(claim, set.discount_policy.get())) {
            if (!request.discount) continue;
            const MarketIndex& index = request.discount->market_index;
            if (engine.curve_snapshots.find(index) == engine.curve_snapshots.end()) {
                const std::string where = set_and_trade(name, claim.trade_id);
                if (std::optional<CoreError> missing = missing_curve(engine, index)) {
                    return CoreError::with_context(std::move(*missing), where);
                }
                return CoreError::with_context(unconfigured_discount_curve(engine, index), where);
            }
        }
    }
    return {};
}

}  // namespace corvane
