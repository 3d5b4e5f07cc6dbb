#include "xva/driver_advice.hpp"

#include <algorithm>
#include <utility>

#include "indices/rate_index.hpp"

namespace corvane {

namespace {

const ModelledCurve* entry_of(const std::vector<ModelledCurve>& curves, const MarketIndex& index) {
    const auto it =
        std::find_if(curves.begin(), curves.end(), [&](const ModelledCurve& c) { return c.index == index; });
    return it == curves.end() ? nullptr : &*it;
}

// The entries of `curves` in display-text order.
std::vector<const ModelledCurve*> in_text_order(const std::vector<ModelledCurve>& curves) {
    std::vector<const ModelledCurve*> sorted;
    for (const ModelledCurve& curve : curves) sorted.push_back(&curve);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ModelledCurve* a, const ModelledCurve* b) { return shown_before(a->index, b->index); });
    return sorted;
}

std::string config_for(const MarketIndex& index) { return "the LgmModelConfig for " + curve_shown(index); }

bool is_built(const DriverLayout& layout, const MarketIndex& index) {
    return std::find(layout.built.begin(), layout.built.end(), index) != layout.built.end();
}

// The curve the advice gives the factor of `currency` to, `factor` being the curve that
// carries it now (factor_carrier), in this order:
// - for the domestic currency, the context's CSA index;
// - the factor curve, when it is not a collateral curve (every context of the
//   currency builds it);
// - the currency's overnight index, when this context has built it;
// - the factor curve, a collateral curve (only contexts of this CSA build it);
// - `subject`, the curve the advice is about, when it is a curve of the currency;
// - else the overnight index (none for a currency without one).
std::optional<MarketIndex> carrier_to_give(const DriverLayout& layout, Currency currency,
                                           const std::optional<MarketIndex>& factor,
                                           const std::optional<MarketIndex>& subject) {
    if (currency == layout.domestic) return layout.domestic_index;
    if (factor && !factor->collateral_currencies()) return factor;
    const std::optional<MarketIndex> overnight = overnight_index_of(currency);
    if (overnight && is_built(layout, *overnight)) return overnight;
    if (factor) return factor;
    if (subject && curve_currency(*subject) == currency) return subject;
    return overnight;
}

// The entry without a driver that the drivers from `index` end at, when it is another
// curve of the same currency; none for a curve without an entry, of its own dynamics,
// in a cycle or driven from another currency.
std::optional<MarketIndex> chain_root(const std::vector<ModelledCurve>& curves, const MarketIndex& index) {
    MarketIndex at = index;
    for (std::size_t step = 0; step <= curves.size(); ++step) {
        const ModelledCurve* entry = entry_of(curves, at);
        if (entry == nullptr) return std::nullopt;
        if (!entry->driver) {
            if (at == index || curve_currency(at) != curve_currency(index)) return std::nullopt;
            return at;
        }
        at = *entry->driver;
    }
    return std::nullopt;
}

// The clauses of mend_advice, in order: the carrier's own model, the entries to take it
// as their driver (in display-text order), the entries to add.
std::vector<std::string> mend_clauses(const DriverLayout& layout, Currency currency, const MarketIndex& carrier,
                                      const std::optional<MarketIndex>& factor,
                                      const std::optional<MarketIndex>& wanted) {
    std::vector<std::string> clauses;
    const std::string shown = curve_shown(carrier);
    const ModelledCurve* own = entry_of(layout.curves, carrier);
    const std::optional<MarketIndex> from =
        factor && *factor != carrier ? factor : chain_root(layout.curves, carrier);
    const std::string parameters =
        "its own `lambda` and `parameter_source`" + (from ? " (those of " + curve_shown(*from) + ")" : std::string());
    if (own == nullptr) {
        clauses.push_back("add an LgmModelConfig for " + shown + " with " + parameters);
    } else if (own->driver) {
        clauses.push_back("give " + config_for(carrier) + " " + parameters + " in place of the `driver`");
    }
    for (const ModelledCurve* entry : in_text_order(layout.curves)) {
        if (entry->index == carrier || curve_currency(entry->index) != currency || entry->driver == carrier) continue;
        clauses.push_back("give " + config_for(entry->index) + " the `driver` " + shown);
    }
    const auto add_driven = [&](const MarketIndex& index) {
        if (index == carrier || entry_of(layout.curves, index) != nullptr) return;
        const std::string clause = "add an LgmModelConfig for " + curve_shown(index) + " with the `driver` " + shown;
        if (std::find(clauses.begin(), clauses.end(), clause) == clauses.end()) clauses.push_back(clause);
    };
    if (wanted) add_driven(*wanted);
    // A currency without entries also needs the collateral curve its flows are discounted on here.
    const MarketIndex collateral = MarketIndex::collateral(currency, layout.domestic);
    if (own == nullptr && currency != layout.domestic && is_built(layout, collateral)) add_driven(collateral);
    return clauses;
}

std::string joined(const std::vector<std::string>& clauses) {
    std::string text;
    for (const std::string& clause : clauses) text += (text.empty() ? "" : "; ") + clause;
    return text;
}

// The advice for the entry of `index`: its currency's mend, or for a curve of no
// currency a model of its own.
std::string advice_for(const DriverLayout& layout, const MarketIndex& index) {
    if (const std::optional<Currency> currency = curve_currency(index)) {
        return mend_advice(layout, *currency, std::nullopt, index);
    }
    return "give " + config_for(index) + " its own `lambda` and `parameter_source` in place of the `driver`";
}

std::string non_derived(const MarketIndex& driver, const std::string& entries) {
    return "Driver model " + curve_shown(driver) + " for " + entries +
           " must be configured as a non-derived LgmModelConfig; ";
}

// The cycle the drivers from `driver` run into, if any, from where it starts.
std::optional<std::vector<MarketIndex>> cycle_from(const std::vector<ModelledCurve>& curves,
                                                   const MarketIndex& driver) {
    std::vector<MarketIndex> path{driver};
    while (const ModelledCurve* entry = entry_of(curves, path.back())) {
        if (!entry->driver) break;
        const auto seen = std::find(path.begin(), path.end(), *entry->driver);
        if (seen != path.end()) return std::vector<MarketIndex>(seen, path.end());
        path.push_back(*entry->driver);
    }
    return std::nullopt;
}

CoreError cycle_refusal(const DriverLayout& layout, std::vector<MarketIndex> cycle) {
    std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end(), shown_before), cycle.end());
    std::string steps;
    for (std::size_t k = 0; k < cycle.size(); ++k) {
        const std::string next = curve_shown(cycle[(k + 1) % cycle.size()]);
        steps += k == 0 ? curve_shown(cycle[0]) + " takes the dynamics of " + next
                        : ", " + curve_shown(cycle[k]) + " those of " + next;
    }
    return CoreError::not_found(non_derived(cycle[1 % cycle.size()], curve_shown(cycle[0])) + steps +
                                ": a cycle of drivers; " + advice_for(layout, cycle[0]));
}

// A driver that takes the dynamics of another curve: the entry that makes the chain
// is that driver, named with every entry it drives.
CoreError chain_refusal(const DriverLayout& layout, const MarketIndex& middle, const MarketIndex& beyond) {
    std::string driven;
    for (const ModelledCurve* entry : in_text_order(layout.curves)) {
        if (entry->driver == middle) driven += (driven.empty() ? "" : " and ") + curve_shown(entry->index);
    }
    return CoreError::not_found(non_derived(middle, driven) + curve_shown(middle) + " itself takes the dynamics of " +
                                curve_shown(beyond) + ", a chain of drivers; " + advice_for(layout, middle));
}

Result<void> check_entry_driver(const DriverLayout& layout, const ModelledCurve& entry) {
    const MarketIndex& index = entry.index;
    const MarketIndex& driver = *entry.driver;
    const std::string head = "LgmModelConfig for " + curve_shown(index);
    if (driver == index) {
        return CoreError::invalid_value(head + " names its own curve as its `driver`; " + advice_for(layout, index));
    }
    const std::optional<Currency> currency = curve_currency(index);
    const std::optional<Currency> driver_currency = curve_currency(driver);
    if (currency && !driver_currency) {
        return CoreError::invalid_value(head + ": its `driver` " + curve_shown(driver) +
                                        " is no rate curve of a currency and carries no rate factor; " +
                                        advice_for(layout, index));
    }
    if (currency && *currency != *driver_currency) {
        const std::string code = to_string(*currency);
        return CoreError::invalid_value(head + ": its `driver` " + curve_shown(driver) + " is a " +
                                        to_string(*driver_currency) + " curve, but " + curve_shown(index) + " is a " +
                                        code + " curve, read on the " + code + " rate factor; " +
                                        advice_for(layout, index));
    }
    const ModelledCurve* driving = entry_of(layout.curves, driver);
    if (driving == nullptr) {
        return CoreError::not_found(non_derived(driver, curve_shown(index)) + "model_configs has no entry for " +
                                    curve_shown(driver) + ": " + advice_for(layout, index));
    }
    if (!driving->driver) return {};
    if (std::optional<std::vector<MarketIndex>> cycle = cycle_from(layout.curves, driver)) {
        return cycle_refusal(layout, std::move(*cycle));
    }
    return chain_refusal(layout, driver, *driving->driver);
}

}  // namespace

std::string mend_advice(const DriverLayout& layout, Currency currency, const std::optional<MarketIndex>& wanted,
                        const std::optional<MarketIndex>& subject) {
    const std::string code = to_string(currency);
    const std::optional<MarketIndex> factor =
        factor_carrier(layout.curves, currency, layout.domestic_index, layout.domestic);
    const std::optional<MarketIndex> carrier = carrier_to_give(layout, currency, factor, wanted ? wanted : subject);
    if (!carrier) {
        return "give a " + code + " curve an LgmModelConfig with its own `lambda` and `parameter_source`";
    }
    const std::vector<std::string> clauses = mend_clauses(layout, currency, *carrier, factor, wanted);
    const std::string shown = curve_shown(*carrier);
    if (factor == carrier) {
        if (clauses.empty()) return shown + " carries the " + code + " rate factor";
        std::vector<std::string> named = clauses;
        named.front() += ", the curve that carries the " + code + " rate factor";
        return joined(named);
    }
    const std::string everywhere =
        carrier->collateral_currencies() ? std::string() : ", a curve every context of " + code + " builds,";
    return "let " + shown + everywhere + " carry the " + code + " rate factor: " + joined(clauses);
}

Result<void> check_drivers(const DriverLayout& layout) {
    for (const ModelledCurve* entry : in_text_order(layout.curves)) {
        if (entry->driver) CORVANE_TRY(check_entry_driver(layout, *entry));
    }
    return {};
}

CoreError missing_curve_error(CoreError error, const DriverLayout& layout, const MarketIndex& index,
                              const std::optional<MarketIndex>& driven) {
    const auto collateral = index.collateral_currencies();
    const bool drives = std::any_of(layout.curves.begin(), layout.curves.end(),
                                    [&](const ModelledCurve& c) { return c.driver == index; });
    if (collateral && drives) {
        if (driven) return error;  // the driver's own refusal holds the advice
        return CoreError::with_detail(
            std::move(error), "it is a collateral curve, which only a context whose CSA is in " +
                                  to_string(collateral->second) + " builds, and other curves take its dynamics; " +
                                  mend_advice(layout, collateral->first));
    }
    if (driven) return CoreError::with_detail(std::move(error), "it drives " + curve_shown(*driven));
    return CoreError::with_detail(std::move(error), "the LgmModelConfig for " + curve_shown(index) +
                                                        " simulates it: build the curve in the pricing context");
}

}  // namespace corvane
