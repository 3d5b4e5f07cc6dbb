// The answers of an LGM path date by date request by request, without a response
// plan: each request's forward, FX rate and discount from the path's states; the
// dated FX rates and the spots once the path is done.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/errors/internal_fault.hpp"
#include "models/lgm/lgm_path_stepper.hpp"

namespace corvane {

// Writes one response per active request, in the order of active_requests. answer_dated_fx and
// answer_spots later find their responses by that position, so this has to run for a date before
// they do.
Result<void> LgmPathStepper::answer_date(LgmPathState& path, std::size_t s) const {
    // The times have one entry ahead of the first simulation date, so date 0 reads times()[1].
    const double t_d = core_.times()[s + 1];
    const Date d = core_.simulation_dates()[s];
    const std::vector<DualFwd>& rate_states = path.rate_states;
    const LgmRateModel<DualFwd>& domestic = *path.factor_models[0];
    std::vector<DualFwd>* numeraires = path.outputs.numeraires;
    std::vector<MarketModelResponse>& date_responses = (*path.outputs.responses)[s];
    // clear keeps the capacity, so a vector filled before can be refilled without allocating
    // again.
    date_responses.clear();
    date_responses.reserve(core_.active_requests()[s].size());
    std::optional<DualFwd> date_numeraire;
    for (const std::uint32_t i : core_.active_requests()[s]) {
        const MarketModelRequest& request = core_.requests()[i];
        MarketModelResponse response;
        if (!LgmModelCore::answered_on(request, d)) {
            // The empty response holds the slot; leaving it out would shift the position of each
            // later response of the date.
            date_responses.push_back(std::move(response));
            continue;
        }
        CORVANE_TRY(answer_request(request, t_d, path, response));
        if (!core_.description().shares_date_numeraire()) {
            response.numeraire = CORVANE_TRY(numeraire(domestic, t_d, rate_states[0]));
            // The date's entry in numeraires is the number of its first answered request; later
            // ones do not replace it.
            if (numeraires && !date_numeraire) date_numeraire = response.numeraire;
        } else {
            if (!date_numeraire) date_numeraire = CORVANE_TRY(numeraire(domestic, t_d, rate_states[0]));
            response.numeraire = *date_numeraire;
        }
        date_responses.push_back(std::move(response));
    }
    if (numeraires) {
        // Reached when no request was answered on this date: numeraires still needs an entry for
        // it.
        if (!date_numeraire) date_numeraire = CORVANE_TRY(numeraire(domestic, t_d, rate_states[0]));
        (*numeraires)[s] = *date_numeraire;
    }
    return {};
}

// Fills the forward, the undated FX rate and the discount independently of one another. A curve
// without a rate model leaves its part empty and is not an error.
Result<void> LgmPathStepper::answer_request(const MarketModelRequest& request, double t_d, const LgmPathState& path,
                                            MarketModelResponse& response) const {
    if (request.forward) {
        const ForwardRequest& f = *request.forward;
        const auto model = core_.description().rate_models().find(f.market_index);
        if (model != core_.description().rate_models().end()) {
            const DualFwd& x = core_.request_state(f.market_index, path.rate_states);
            const LgmForwardTimes period = core_.forward_times(f);
            if (period.instantaneous()) {
                response.forward = CORVANE_TRY(instantaneous_forward(model->second, t_d, period.t_start, x));
            } else {
                const DualFwd p_start = CORVANE_TRY(discount_bond(model->second, t_d, period.t_start, x));
                const DualFwd p_end = CORVANE_TRY(discount_bond(model->second, t_d, period.t_end, x));
                // The simple rate over the period: bonds of 1.00 to the start and 0.98 to the end
                // with an accrual of 0.5 give (1.00 / 0.98 - 1) / 0.5, about 0.0408.
                response.forward = (p_start / p_end - 1.0) /
                                   DualFwd(LgmModelCore::forward_accrual(f, period.start, period.end, period.t_end - period.t_start));
            }
        }
    }
    // A request with an FX date waits for answer_dated_fx, since its rate may belong to another
    // simulation date than this one. Without a quote currency the rate is against the model's own.
    if (request.fx_currency && request.fx_date.is_null()) {
        response.fx_state = CORVANE_TRY(
            core_.fx_rate(*request.fx_currency, request.fx_quote_currency.value_or(core_.currency()), path.fx_states));
    }
    if (request.discount) {
        const DiscountRequest& disc = *request.discount;
        const auto model = core_.description().rate_models().find(disc.market_index);
        if (model != core_.description().rate_models().end()) {
            const DualFwd& x = core_.request_state(disc.market_index, path.rate_states);
            const double t_maturity = core_.time_of(disc.maturity);
            // A maturity on or before the current date takes the other branch and is worth exactly
            // 1, with no bond priced.
            if (t_d < t_maturity) {
                // A bond the curve cannot price leaves the part absent.
                if (Result<DualFwd> bond = discount_bond(model->second, t_d, t_maturity, x)) {
                    response.discount = std::move(bond).take();
                }
            } else {
                response.discount = DualFwd(1.0);
            }
        }
    }
    return {};
}

// Runs once the path's snapshots are filled, because a request can ask on one date for the rate of
// a later one.
Result<void> LgmPathStepper::answer_dated_fx(LgmPathState& path) const {
    // Dated FX rates read the FX states of the last simulation date on or before
    // their date, the spots of time zero when there is none.
    const std::size_t n_dates = core_.simulation_dates().size();
    // Set before the loop, as each read starts from these spots and keeps them unless a date is
    // found.
    reset_states(path.initial_fx, core_.factors().fx, [&](Currency c) { return core_.description().fx_models().at(c).spot; });
    PathResponses& responses = *path.outputs.responses;
    // Here s is the date and r the slot among that date's active requests, not an index into the
    // whole request list.
    for (const auto& [s, r] : core_.dated_fx_reads()) {
        const MarketModelRequest& request = core_.requests()[core_.active_requests()[s][r]];
        // The same test as in answer_date, so a response left empty there stays empty.
        if (!LgmModelCore::answered_on(request, core_.simulation_dates()[s])) continue;
        const std::map<Currency, DualFwd>* states = &path.initial_fx;
        // Counts down from the last date, and testing before the decrement keeps the unsigned k
        // from wrapping at 0. With dates in ascending order the first hit is the latest: for days
        // 10, 20 and 30, an FX date of 25 stops at k = 1, and one of 5 finds none.
        for (std::size_t k = n_dates; k-- > 0;) {
            if (core_.simulation_dates()[k] <= request.fx_date) {
                states = &path.fx_snapshots[k];
                break;
            }
        }
        responses[s][r].fx_state =
            CORVANE_TRY(core_.fx_rate(*request.fx_currency, request.fx_quote_currency.value_or(core_.currency()), *states));
    }
    return {};
}

// Like the dated FX rates, this needs the responses of answer_date and the snapshots in place. It
// reports no error: a spot that is not found leaves its part empty.
void LgmPathStepper::answer_spots(LgmPathState& path) const {
    // Spots read the snapshot of the last simulation date on or before their date.
    const std::size_t n_dates = core_.simulation_dates().size();
    PathResponses& responses = *path.outputs.responses;
    for (const auto& [s, r] : core_.spot_reads()) {
        const MarketModelRequest& request = core_.requests()[core_.active_requests()[s][r]];
        if (!LgmModelCore::answered_on(request, core_.simulation_dates()[s])) continue;
        const SpotRequest& spot_request = *request.spot;
        // With no simulation date on or before the spot's date, the snapshot of the asking date is
        // used, unlike answer_dated_fx, which goes back to the spots of time zero.
        std::size_t m = s;
        for (std::size_t k = n_dates; k-- > 0;) {
            if (core_.simulation_dates()[k] <= spot_request.date) {
                m = k;
                break;
            }
        }
        m = std::min(m, n_dates - 1);
        std::optional<DualFwd>& part = responses[s][r].spot;
        const auto& fx_indices = core_.description().fx_index_currency();
        // A registered FX index is tried first and read through its currency; otherwise only an
        // equity index is answered, by its text as the equity's name.
        if (const auto fx = fx_indices.find(spot_request.market_index); fx != fx_indices.end()) {
            const auto value = path.fx_snapshots[m].find(fx->second);
            // keep_fx_factors drops FX models but not the index's currency, so an index can name a
            // currency that is no longer simulated. The look-up then has to allow for a missing
            // entry.
            if (value != path.fx_snapshots[m].end()) part = value->second;
        } else if (spot_request.market_index.tag() == MarketIndex::Tag::Equity) {
            const auto value = path.equity_snapshots[m].find(std::string(spot_request.market_index.text()));
            if (value != path.equity_snapshots[m].end()) part = value->second;
        }
    }
}

}  // namespace corvane
