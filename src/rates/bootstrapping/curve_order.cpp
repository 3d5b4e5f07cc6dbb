/*
 * Works out the order in which the configured curves can be solved, and when there is none, builds
 * an error that tells the reader what to change. The instruments of each curve name the curves
 * they need under the given policies; these sets form a graph that is sorted so that a curve comes
 * after what it needs. If collateral curves are missing, the same dependency and ordering steps
 * are tried under other collateral currencies, to suggest a policy the market already supports.
 * Calibration instruments must be built beforehand, since the dependencies are read from them.
 */
#include "rates/bootstrapping/curve_order.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "foundation/text/readable_text.hpp"
#include "indices/fxpair.hpp"
#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "rates/bootstrapping/curve_quote_checks.hpp"

namespace corvane {

namespace {

// Keeps the order in which indices are first met, which later decides the order of the curves
// named in a message.
void add_once(std::vector<MarketIndex>& set, const MarketIndex& index) {
    if (std::find(set.begin(), set.end(), index) == set.end()) set.push_back(index);
}

}  // namespace

// The quote name follows the market order of the pair, not the roles of the two currencies. If
// that order is EUR then USD, the example reads FxForward_EURUSD_1Y_AnchorForwardPoints whether
// the flows are in EUR or in USD.
std::string collateral_curve_configuration_help(Currency currency, Currency collateral) {
    const std::string flows = to_string(currency);
    const std::string posted = to_string(collateral);
    const auto [base, quote] = market_quoting_order(currency, collateral);
    return "{\"Collateral\": [\"" + flows + "\", \"" + posted + "\"]} on FX forward quotes such as FxForward_" +
           to_string(base) + to_string(quote) +
           "_1Y_AnchorForwardPoints (points in units of the FX rate) or _AnchorOutrightPrice, and give the " +
           to_string(base) + "/" + to_string(quote) +
           " spot in the FxStore (the forwards of another pair with " + flows +
           " on one side build it as well, with that pair's spot and the curve of its other currency "
           "collateralised in " + posted + ")";
}

namespace {

// The flows' currency of each collateral curve, each once, in order.
std::vector<Currency> flow_currencies(std::span<const MarketIndex> curves) {
    std::vector<Currency> currencies;
    for (const MarketIndex& curve : curves)
        if (const auto pair = curve.collateral_currencies();
            pair && std::find(currencies.begin(), currencies.end(), pair->first) == currencies.end())
            currencies.push_back(pair->first);
    return currencies;
}

// The CSA of `currency` remunerated at its overnight index, when it has one.
std::optional<BootstrapDiscountPolicies> policies_under(const BootstrapDiscountPolicies& policies,
                                                        Currency currency) {
    // Only the collateral index and currency are replaced; the other policies are carried over. A
    // currency without an overnight index gives no policy, and the caller moves on to its next
    // candidate.
    const std::optional<MarketIndex> overnight = overnight_index_of(currency);
    if (!overnight) return std::nullopt;
    BootstrapDiscountPolicies under = policies;
    under.collateral.collateral_index = *overnight;
    under.collateral.collateral_currency = currency;
    return under;
}

// Whether the configured curves build under `csa` and flows in each of `flows` are
// discounted there on a configured curve: the CSA's index curve for its own
// currency, the collateral curve of any other. A collateral curve posted in another
// currency is on neither side of the forwards it would be solved from there.
bool builds_under(const IndexMap<CurveConfiguration>& resolved, const BootstrapDiscountPolicies& csa,
                  std::span<const Currency> flows) {
    const Currency posted = csa.collateral.collateral_currency;
    if (!resolved.contains(csa.collateral.collateral_index)) return false;
    // One configured collateral curve posted in another currency is enough to rule the CSA out,
    // even if none of the flows needs that curve.
    for (const auto& [index, configuration] : resolved)
        if (const auto pair = index.collateral_currencies(); pair && pair->second != posted) return false;
    // For flows in EUR and GBP with EUR posted, only the GBP curve collateralised in EUR is looked
    // for, as EUR flows use the index curve checked above.
    for (Currency currency : flows)
        if (currency != posted && !resolved.contains(MarketIndex::collateral(currency, posted))) return false;
    if (!check_quotes_read_their_curves(resolved, csa).ok()) return false;
    // Calls curve_dependencies and order_curves directly rather than order_curve_configurations,
    // which on failure searches for a supported CSA and would come back here.
    IndexMap<std::vector<MarketIndex>> dependencies;
    for (const auto& [index, configuration] : resolved) {
        Result<std::vector<MarketIndex>> set = curve_dependencies(configuration, csa);
        if (!set.ok()) return false;
        dependencies.insert_or_assign(index, std::move(set).take());
    }
    return order_curves(dependencies).ok();
}

}  // namespace

std::optional<SingleCurveCSADiscountPolicy> csa_the_market_supports(const IndexMap<CurveConfiguration>& resolved,
                                                                    const BootstrapDiscountPolicies& policies,
                                                                    std::span<const Currency> flows) {
    // The flows' own currencies first, then that of every configured overnight curve.
    std::vector<Currency> candidates(flows.begin(), flows.end());
    // Adds a currency only if the configured curve is that currency's own overnight index. Indices
    // that do not convert to a rate index, and rate curves on other indices, are passed over.
    for (const auto& [index, configuration] : resolved) {
        const Result<const RateIndex*> rate_index = index.to_rate_index();
        if (!rate_index.ok()) continue;
        const Currency currency = (*rate_index)->currency();
        if (overnight_index_of(currency) == index &&
            std::find(candidates.begin(), candidates.end(), currency) == candidates.end())
            candidates.push_back(currency);
    }
    // The first candidate that builds wins, so the flows' own currencies are preferred. The
    // currency of the present policy is skipped, since it is the one under which ordering has just
    // failed.
    for (Currency currency : candidates) {
        if (currency == policies.collateral.collateral_currency) continue;
        const std::optional<BootstrapDiscountPolicies> csa = policies_under(policies, currency);
        if (csa && builds_under(resolved, *csa, flows)) return csa->collateral;
    }
    return std::nullopt;
}

// Adds advice to an ordering error and otherwise hands it back unchanged: when nothing is missing,
// or when the first missing curve is not a collateral curve. That first entry alone decides, and
// later entries of another kind are skipped in the loop.
CoreError explain_missing_curve(CoreError error, std::span<const MarketIndex> missing,
                                const std::optional<SingleCurveCSADiscountPolicy>& supported) {
    if (missing.empty()) return error;
    const auto currencies = missing.front().collateral_currencies();
    if (!currencies) return error;
    // The curve discounts cashflows in one currency collateralised in another; it is
    // solved from FX forwards of the pair, which read the spot from the FX store.
    const std::string default_policy = currencies->second == Currency::USD ? " (USD on SOFR unless one is given)" : "";
    std::string help;
    for (const MarketIndex& curve : missing) {
        const auto pair = curve.collateral_currencies();
        if (!pair) continue;
        // The whole right-hand side is evaluated before help grows, so both tests of help.empty()
        // see the same state. The first curve therefore gets "no curve for" together with the
        // csa_policy phrase, and later ones get "no curve either for" without it.
        help += (help.empty() ? "no curve for " : "; no curve either for ") + shown_index(curve) +
                ", which discounts " +
                to_string(pair->first) + " cashflows collateralised in " + to_string(pair->second) +
                (help.empty() ? " under the context's csa_policy" + default_policy : std::string()) +
                "; configure it as a CurveConfiguration with market_index " +
                collateral_curve_configuration_help(pair->first, pair->second);
    }
    // Another CSA only when the market as given builds under it: one that wanted
    // collateral curves of its own would send the reader back here.
    if (supported) {
        const std::string currency = to_string(supported->collateral_currency);
        help += "; or, if the trades are collateralised in " + currency +
                ", give the context csa_policy=SingleCurveCSADiscountPolicy(\"" + currency + "\", \"" +
                shown_index(supported->collateral_index) + "\")";
    }
    return CoreError::with_context(std::move(error), help);
}

namespace {

// Whether any calibration instrument of the configuration is discounted on its own
// curve (one without instruments is refused by the ordering).
bool read_by_its_quotes(const CurveConfiguration& resolved, const BootstrapDiscountPolicies& policies) {
    // Answering true keeps check_collateral_curves_are_read silent about such a curve, and lets
    // that function take the front instrument of any curve it does refuse.
    if (!resolved.calibration_instruments || resolved.calibration_instruments->empty()) return true;
    for (const CalibrationEntry& entry : *resolved.calibration_instruments) {
        const std::vector<MarketIndex> needed = entry.instrument.curve_indices(policies.collateral,
                                                                              policies.fixed_income);
        if (std::find(needed.begin(), needed.end(), resolved.market_index) != needed.end()) return true;
    }
    return false;
}

}  // namespace

// Refuses collateral curves that none of their own quotes reads under the present policies. The
// full explanation is written for the first such curve, and the others are gathered as short
// additions to it; curves that are not collateral curves are not examined.
Result<void> check_collateral_curves_are_read(const IndexMap<CurveConfiguration>& resolved,
                                              const BootstrapDiscountPolicies& policies) {
    std::optional<CoreError> refusal;
    std::string others;
    for (const auto& [index, configuration] : resolved) {
        const auto pair = index.collateral_currencies();
        if (!pair || read_by_its_quotes(configuration, policies)) continue;
        const std::string posted = to_string(pair->second);
        // Every other such curve is named with the first, so that one round removes them all.
        if (refusal) {
            others += "; so is " + shown_index(index) + " (collateralised in " + posted + "): remove it as well";
            continue;
        }
        // Its quotes would leave every discount factor where the solver starts.
        const SingleCurveCSADiscountPolicy& csa = policies.collateral;
        const std::string flows = to_string(pair->first);
        const std::string first_quote = configuration.calibration_instruments->front().quote.identifier();
        refusal = CoreError::invalid_value(
            "Curve configuration " + shown_index(index) + " discounts " + flows + " cashflows collateralised in " +
            posted + ", but the context's csa_policy (collateral in " + to_string(csa.collateral_currency) +
            ") discounts " + flows + " cashflows on " + discount_index_for_currency(csa, pair->first).to_string() +
            ": none of its quotes (" + readable_text(first_quote) + " the first) is discounted on it, so they cannot "
            "solve it; remove it from the curve configurations (it builds only in a context whose csa_policy "
            "collateralises in " + posted + ")");
    }
    if (!refusal) return {};
    if (others.empty()) return std::move(*refusal);
    // Each addition starts with "; ", so the first two characters are dropped before the text is
    // attached.
    return CoreError::with_detail(std::move(*refusal), others.substr(2));
}

// The set begins with the curve's own index, whether or not its instruments read it, followed by
// the other indices in the order they are met, each once. Both order_curves and
// missing_dependencies allow for that first entry. Absent and empty instruments are separate
// errors, because a curve without quotes would otherwise look like one with no dependencies.
Result<std::vector<MarketIndex>> curve_dependencies(const CurveConfiguration& resolved,
                                                    const BootstrapDiscountPolicies& policies) {
    const std::string name = shown_index(resolved.market_index);
    std::vector<MarketIndex> set{resolved.market_index};
    if (!resolved.calibration_instruments)
        return CoreError::value_not_set("Calibration instruments of curve " + name + " not constructed.");
    if (resolved.calibration_instruments->empty())
        return CoreError::not_found("Curve for index " + name + " has no calibration instruments.");
    for (const CalibrationEntry& entry : *resolved.calibration_instruments)
        for (const MarketIndex& index : entry.instrument.curve_indices(policies.collateral, policies.fixed_income))
            add_once(set, index);
    return set;
}

// Repeatedly takes a curve with no unsolved dependency and releases those waiting for it. If A
// needs B and C, and B needs C, the counts start at A 2, B 1, C 0; taking C lowers them to A 1 and
// B 0, taking B frees A, and the order is C, B, A.
Result<std::vector<MarketIndex>> order_curves(const IndexMap<std::vector<MarketIndex>>& dependency_sets) {
    IndexMap<std::vector<MarketIndex>> dependencies;
    for (const auto& [index, original] : dependency_sets) {
        std::vector<MarketIndex> set = original;
        // Left in, the curve would wait for itself, its count would never reach 0 and it would be
        // reported as a cycle.
        std::erase(set, index);  // a curve never depends on itself
        // The look-ups further down dereference what find returns without a test; they rely on
        // this check that every needed curve is a key of the map.
        for (const MarketIndex& needed : set)
            if (!dependency_sets.contains(needed))
                return CoreError::not_found("Curve " + shown_index(index) + " requires " + shown_index(needed) +
                                            " for discounting but no curve configuration was provided for it. "
                                            "Add market data (pillars) and configuration for " +
                                            shown_index(needed) + ".");
        dependencies.insert_or_assign(index, std::move(set));
    }

    IndexMap<std::size_t> pending;
    IndexMap<std::vector<MarketIndex>> dependents;
    // Every curve gets its count and an empty list before any link is made, because a needed curve
    // may come later in the map than the one that needs it.
    for (const auto& [index, set] : dependencies) {
        pending.insert_or_assign(index, set.size());
        dependents.insert_or_assign(index, {});
    }
    // Turns the links round: each needed curve lists the curves waiting for it, so that solving it
    // reaches them directly.
    for (const auto& [index, set] : dependencies)
        for (const MarketIndex& needed : set) dependents.find(needed)->push_back(index);

    std::deque<MarketIndex> ready;
    for (const auto& [index, count] : pending)
        if (count == 0) ready.push_back(index);
    std::vector<MarketIndex> order;
    order.reserve(dependencies.size());
    while (!ready.empty()) {
        // Copied out, because pop_front destroys the queue's element while the index is still
        // needed for the look-up and the result.
        MarketIndex index = ready.front();
        ready.pop_front();
        for (const MarketIndex& dependent : *dependents.find(index)) {
            std::size_t& count = *pending.find(dependent);
            // The count is unsigned, so the test for a positive value comes before the decrement
            // to keep it from wrapping round.
            if (count > 0 && --count == 0) ready.push_back(dependent);
        }
        order.push_back(std::move(index));
    }
    // Curves on a cycle, and those that depend on one, never reach a count of 0. If A and B need
    // each other, both stay at 1, nothing becomes ready and the order holds 0 of 2 curves.
    if (order.size() < dependencies.size())
        return CoreError::invalid_value("Circular dependency detected among curve specifications");
    return order;
}

// Unlike order_curves, which stops at the first gap, this gathers all of them. It walks the map
// and the sets in the same order, so the front of the result is the curve that the ordering error
// names.
std::vector<MarketIndex> missing_dependencies(const IndexMap<std::vector<MarketIndex>>& dependencies) {
    std::vector<MarketIndex> missing;
    for (const auto& [index, set] : dependencies)
        for (const MarketIndex& needed : set)
            if (needed != index && !dependencies.contains(needed)) add_once(missing, needed);
    return missing;
}

Result<std::vector<MarketIndex>> order_curve_configurations(const IndexMap<CurveConfiguration>& resolved_configurations,
                                                            const BootstrapDiscountPolicies& policies) {
    IndexMap<std::vector<MarketIndex>> dependencies;
    // The first curve whose dependencies cannot be read ends the whole ordering with its error.
    for (const auto& [index, resolved] : resolved_configurations)
        dependencies.insert_or_assign(index, CORVANE_TRY(curve_dependencies(resolved, policies)));
    Result<std::vector<MarketIndex>> order = order_curves(dependencies);
    if (order.ok()) return order;
    // A missing collateral curve is explained with every other one the market lacks.
    const std::vector<MarketIndex> missing = missing_dependencies(dependencies);
    // With every needed curve configured, a cycle is the only way order_curves can have failed.
    if (missing.empty()) return explain_cycle(std::move(order).error(), resolved_configurations, dependencies, policies);
    // When the curve named in the error is not a collateral curve, the plain error already says
    // what to add, and it is returned even if collateral curves are missing further on.
    if (!missing.front().collateral_currencies()) return order;
    std::vector<MarketIndex> collateral;
    for (const MarketIndex& index : missing)
        if (index.collateral_currencies()) collateral.push_back(index);
    // The flows that a suggested CSA must discount are taken from the missing curves alone.
    const std::vector<Currency> flows = flow_currencies(collateral);
    return explain_missing_curve(std::move(order).error(), collateral,
                                 csa_the_market_supports(resolved_configurations, policies, flows));
}

}  // namespace corvane
