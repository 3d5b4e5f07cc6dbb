/*
 * Compares a rate's fixing date with the evaluation date, once to request the fixing and once to
 * read it; the two functions must keep the same date rule.
 */
#include "pricers/known_fixing.hpp"

namespace corvane {

std::optional<FixingRequirement> fixing_requirement(const MarketIndex& index, Date fixing_date,
                                                    Date evaluation_date) {
    if (evaluation_date < fixing_date) return std::nullopt;
    return FixingRequirement{index, fixing_date, fixing_date == evaluation_date};
}

Result<std::optional<double>> known_fixing(const ValuationState& state, const MarketIndex& index,
                                           Date fixing_date) {
    if (state.evaluation_date < fixing_date) return std::optional<double>();
    Result<double> fixing = MarketDataResponse::fixing(state.response, index, fixing_date);
    if (fixing.ok()) return std::optional<double>(*fixing);
    // On the day itself any failed lookup counts as not yet known, and its error is dropped.
    if (fixing_date == state.evaluation_date) return std::optional<double>();
    return std::move(fixing).error();
}

}  // namespace corvane
