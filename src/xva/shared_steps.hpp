// Small steps that the XVA engine shares with the simulations, the scripted
// products and the curve calibration: the market requests of a script, the request
// positions per date, the event numeraires of a script, active constants, and a
// running active total. (The Sobol normal lives beside its sampler, math/sobol.hpp.)
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/leg.hpp"
#include "models/market_model.hpp"
#include "models/simulation/monte_carlo.hpp"
#include "time/date.hpp"

namespace corvane {

// Requests with only their discount, forward or spot part filled, appended in order.
void script_discount_requests(const std::vector<std::pair<MarketIndex, Date>>& requests,
                              std::vector<MarketModelRequest>& model_requests);
void script_forward_requests(const std::vector<ForwardRequest>& requests,
                             std::vector<MarketModelRequest>& model_requests);
void script_spot_requests(const std::vector<std::pair<MarketIndex, Date>>& requests,
                          std::vector<MarketModelRequest>& model_requests);

// Per date, the request positions answered there: all of them, or with `restrict`
// only those whose request date is null or that date.
std::vector<std::vector<std::size_t>> requests_by_date(std::size_t request_count,
                                                       const std::vector<Date>& request_dates,
                                                       const std::vector<Date>& dates, bool restrict);

struct ScriptEventNumeraire {
    Date date;
    bool numeraire = false;
};

// 1 for an event without numeraire or not after the reference date, else 1/P with P
// the model's discount of the discount index to the event date (one node, partial
// -1/P^2). A failing discount: Context "resolving numeraire for script event dated <date>".
Result<std::vector<DualFwd>> resolve_script_event_numeraire(const std::vector<ScriptEventNumeraire>& events,
                                                            Date reference_date, const MarketIndex& discount_index,
                                                            const MarketModel& model);

// Each value as an active number that records nothing: a constant until something
// registers it as an input.
std::vector<DualFwd> to_ad_constants(const std::vector<double>& values);

// total + v (one recorded sum), or v itself when there is no total yet.
DualFwd add_to_optional_total(const std::optional<DualFwd>& total, const DualFwd& v);

// A copy of the leg's discount index (not its forward index).
template <class T>
std::optional<MarketIndex> leg_descriptor_market_index(const Leg<T>& leg) {
    return leg.discount_index;
}

inline MarketIndex simulation_market_index(const MonteCarloSimulation& simulation) {
    return simulation.market_index();
}

}  // namespace corvane
