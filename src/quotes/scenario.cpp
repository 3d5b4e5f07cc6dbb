/*
 * Picks the quotes a scenario targets, shocks copies of them and writes the copies back to the
 * store. The copies are all collected before the first insert, so the store does not change while
 * its quotes are walked. Neither step calls check_shock, which is left to the caller.
 */
#include "quotes/scenario.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "foundation/text/float_text.hpp"
#include "quotes/quote_text.hpp"

namespace corvane {

bool Scenario::matches(std::string_view identifier) const {
    if (identifier == target) return true;
    const std::vector<std::string> segments = split_identifier(identifier, '_');
    // Target "A_B" matches "B_C_A" but not "A_C". Repeats are not counted: "A_A" needs just one
    // "A".
    for (const std::string& wanted : split_identifier(target, '_')) {
        if (std::find(segments.begin(), segments.end(), wanted) == segments.end()) return false;
    }
    return true;
}

Result<void> Scenario::check_shock() const {
    if (std::isfinite(shock)) return {};
    return CoreError::invalid_value("Scenario shock must be finite, got " + message_float(shock));
}

std::vector<Quote> Scenario::shocked_quotes(const QuoteStore& store) const {
    const auto shift = [this](std::optional<double>& value) {
        // An absent value stays absent. A relative shock of 0.1 turns 100 into 110.
        if (!value) return;
        if (scenario_type == ScenarioType::Absolute) *value = *value + shock;
        else *value = *value * (shock + 1.0);
    };
    std::vector<Quote> shocked;
    for (const Quote& quote : store.quotes()) {
        if (!matches(quote.fields.identifier)) continue;
        Quote copy = quote;
        shift(copy.mid);
        shift(copy.bid);
        shift(copy.ask);
        shocked.push_back(std::move(copy));
    }
    return shocked;
}

Result<std::size_t> QuoteStore::apply_scenario(const Scenario& scenario) {
    std::vector<Quote> shocked = scenario.shocked_quotes(*this);
    // No match is an error, not a count of zero, and the store is left as it was.
    if (shocked.empty()) {
        return CoreError::not_found("Scenario target '" + scenario.target + "' matched no quotes in the store");
    }
    const std::size_t count = shocked.size();
    for (Quote& quote : shocked) insert(std::move(quote));
    return count;
}

}  // namespace corvane
