#include "rates/bootstrapping/curve_order.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>

#include "indices/fxpair.hpp"
#include "indices/rate_index.hpp"

namespace corvane {

namespace {

void add_once(std::vector<MarketIndex>& set, const MarketIndex& index) {
    if (std::find(set.begin(), set.end(), index) == set.end()) set.push_back(index);
}

}  // namespace

std::string collateral_curve_configuration_help(Currency currency, Currency collateral) {
    const std::string flows = to_string(currency);
    const std::string posted = to_string(collateral);
    const auto [base, quote] = market_quoting_order(currency, collateral);
    std::string help = "{\"Collateral\": [\"" + flows + "\", \"" + posted + "\"]} on FX forward quotes such as FxForward_" +
                       to_string(base) + to_string(quote) +
                       "_1Y_AnchorForwardPoints (points in units of the FX rate) or _AnchorOutrightPrice, and give the " +
                       to_string(base) + "/" + to_string(quote) +
                       " spot in the FxStore (the forwards of another pair with " + flows +
                       " on one side build it as well, with that pair's spot and the curve of its other currency "
                       "collateralised in " + posted + "); or, if the " + flows + " trades are collateralised in " +
                       flows + ", give the context csa_policy=";
    // The CSA of the flows' own currency, remunerated at its overnight index.
    const std::optional<MarketIndex> overnight = overnight_index_of(currency);
    help += "SingleCurveCSADiscountPolicy(\"" + flows + "\", " +
            (overnight ? "\"" + overnight->to_string() + "\"" : std::string("<its overnight index>")) + ")";
    return help;
}

CoreError explain_missing_curve(CoreError error, const MarketIndex& missing) {
    const auto currencies = missing.collateral_currencies();
    if (!currencies) return error;
    const std::string currency = to_string(currencies->first);
    const std::string collateral = to_string(currencies->second);
    // The curve discounts cashflows in one currency collateralised in another; it is
    // solved from FX forwards of the pair, which read the spot from the FX store.
    const std::string default_policy = currencies->second == Currency::USD ? " (USD on SOFR unless one is given)" : "";
    return CoreError::with_context(
        std::move(error),
        "no curve for " + missing.to_string() + ", which discounts " + currency + " cashflows collateralised in " +
            collateral + " under the context's csa_policy" + default_policy +
            "; configure it as a CurveConfiguration with market_index " +
            collateral_curve_configuration_help(currencies->first, currencies->second));
}

Result<std::vector<MarketIndex>> curve_dependencies(const CurveConfiguration& resolved,
                                                    const BootstrapDiscountPolicies& policies) {
    const std::string name = resolved.market_index.to_string();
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

Result<std::vector<MarketIndex>> order_curves(const IndexMap<std::vector<MarketIndex>>& dependency_sets) {
    IndexMap<std::vector<MarketIndex>> dependencies;
    for (const auto& [index, original] : dependency_sets) {
        std::vector<MarketIndex> set = original;
        std::erase(set, index);  // a curve never depends on itself
        for (const MarketIndex& needed : set)
            if (!dependency_sets.contains(needed))
                return explain_missing_curve(CoreError::not_found("Curve " + index.to_string() + " requires " + needed.to_string() +
                                            " for discounting but no curve configuration was provided for it. "
                                            "Add market data (pillars) and configuration for " +
                                            needed.to_string() + "."),
                                             needed);
        dependencies.insert_or_assign(index, std::move(set));
    }

    IndexMap<std::size_t> pending;
    IndexMap<std::vector<MarketIndex>> dependents;
    for (const auto& [index, set] : dependencies) {
        pending.insert_or_assign(index, set.size());
        dependents.insert_or_assign(index, {});
    }
    for (const auto& [index, set] : dependencies)
        for (const MarketIndex& needed : set) dependents.find(needed)->push_back(index);

    std::deque<MarketIndex> ready;
    for (const auto& [index, count] : pending)
        if (count == 0) ready.push_back(index);
    std::vector<MarketIndex> order;
    order.reserve(dependencies.size());
    while (!ready.empty()) {
        MarketIndex index = ready.front();
        ready.pop_front();
        for (const MarketIndex& dependent : *dependents.find(index)) {
            std::size_t& count = *pending.find(dependent);
            if (count > 0 && --count == 0) ready.push_back(dependent);
        }
        order.push_back(std::move(index));
    }
    if (order.size() < dependencies.size())
        return CoreError::invalid_value("Circular dependency detected among curve specifications");
    return order;
}

Result<std::vector<MarketIndex>> order_curve_configurations(const IndexMap<CurveConfiguration>& resolved_configurations,
                                                            const BootstrapDiscountPolicies& policies) {
    IndexMap<std::vector<MarketIndex>> dependencies;
    for (const auto& [index, resolved] : resolved_configurations)
        dependencies.insert_or_assign(index, CORVANE_TRY(curve_dependencies(resolved, policies)));
    return order_curves(dependencies);
}

}  // namespace corvane
