/*
 * Builds the fixed and the replaceable parts of the simulated market and answers look-ups on them.
 * The factors and their loadings are derived once, at construction, and no setter touches them
 * again. Dates, requests and request dates can be replaced later, and each accepted replacement
 * ends in update_active_requests, which refreshes the per-date request lists and the places read
 * after a path's last step. A new request list clears the request dates, so those are set after
 * it. The look-ups then map curves and currencies to positions among the factors, or combine FX
 * states that are all expressed in the model's currency.
 */
#include "models/lgm/lgm_model_core.hpp"

#include <algorithm>
#include <cmath>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "math/linalg/cholesky.hpp"
#include "models/lgm/factor_curves.hpp"

namespace corvane {

// The order matters: the loadings are sized by n_factors_, and prepare_times ends in
// update_active_requests, which needs both the dates and the requests in place. Because both are
// taken straight from description_ here, that first update sees them as the description's own and
// can take over its ready-made lists.
LgmModelCore::LgmModelCore(LgmModelDescription described) : description_(std::move(described)) {
    // A state reads the rate models of its curves here, in this model's description_.
    const Result<void> curves = description_.check_state_curves();
    CORVANE_ASSERT(curves.ok(), curves.ok() ? std::string() : curves.error().to_string());
    factors_ = description_.factor_lists();
    n_factors_ = factors_.count();
    prepare_loadings();
    simulation_dates_ = description_.simulation_dates();
    take_requests(description_.shared_requests());
    prepare_times();
}

// The requests and their dates stay as they are; only the times and the per-date lists are
// rebuilt.
void LgmModelCore::set_simulation_dates(std::vector<Date> dates) {
    simulation_dates_ = std::move(dates);
    prepare_times();
}

void LgmModelCore::set_requests(std::shared_ptr<const std::vector<MarketModelRequest>> new_requests) {
    take_requests(std::move(new_requests));
    update_active_requests();
}

// Needs a non-null list, since it is dereferenced for its size before the move. It leaves the
// active requests stale, so each caller must reach update_active_requests afterwards.
void LgmModelCore::take_requests(std::shared_ptr<const std::vector<MarketModelRequest>> new_requests) {
    request_dates_.assign(new_requests->size(), Date::null());
    prepared_ = false;
    shared_requests_ = std::move(new_requests);
    // The span must be reset right after the pointer: replacing shared_requests_ may free the old
    // list, which requests_ would still view.
    requests_ = *shared_requests_;
}

void LgmModelCore::set_request_dates(std::vector<Date> dates) {
    // On a size mismatch nothing changes, prepared_ included, so earlier request dates stay in
    // force.
    if (dates.size() != requests_.size()) return;
    request_dates_ = std::move(dates);
    prepared_ = true;
    update_active_requests();
}

// times_ has one entry more than the dates, so date s sits at times_[s + 1] and step s runs from
// times_[s] to times_[s + 1]. Two dates at 0.5 and 1.0 years give {0, 0.5, 1.0}.
void LgmModelCore::prepare_times() {
    times_.clear();
    times_.push_back(0.0);
    for (Date d : simulation_dates_) times_.push_back(time_of(d));
    update_active_requests();
}

void LgmModelCore::prepare_loadings() {
    // There are three sources, in order of precedence: a full matrix, correlations given by factor
    // name, or none, which makes the factors independent. Each branch must fill the plain
    // loadings, the active loadings and the correlation values consistently, as they are read
    // separately.
    if (description_.correlation()) {
        Result<Matrix> loadings = cholesky_factor(*description_.correlation());
        CORVANE_ASSERT(loadings.ok(), "LGM factor correlation is not positive semi-definite");
        factor_loadings_ = std::move(loadings).take();
        correlation_values_ = *description_.correlation();
        active_loadings_.assign(n_factors_, std::vector<DualFwd>(n_factors_, DualFwd(0.0)));
        for (std::size_t i = 0; i < n_factors_ && i < factor_loadings_.size(); ++i) {
            for (std::size_t k = 0; k < n_factors_ && k < factor_loadings_[i].size(); ++k) {
                active_loadings_[i][k] = DualFwd(factor_loadings_[i][k]);
            }
        }
    } else if (!description_.factor_correlations().empty()) {
        // Here the factorisation itself runs in active numbers, so the loadings can carry
        // derivatives to the correlations; the plain loadings are then read off their values. The
        // full-matrix branch goes the other way and wraps plain numbers.
        Result<std::vector<std::vector<DualFwd>>> loadings =
            correlation_factor(factors_.names(), description_.factor_correlations(), currency());
        CORVANE_ASSERT(loadings.ok(), loadings.ok() ? std::string() : loadings.error().to_string());
        active_loadings_ = std::move(loadings).take();
        factor_loadings_.assign(n_factors_, std::vector<double>(n_factors_, 0.0));
        correlation_values_.assign(n_factors_, std::vector<double>(n_factors_, 0.0));
        for (std::size_t i = 0; i < n_factors_; ++i) {
            for (std::size_t k = 0; k < n_factors_; ++k) factor_loadings_[i][k] = active_loadings_[i][k].v();
        }
        // The correlation the loadings stand for: L L^T.
        for (std::size_t i = 0; i < n_factors_; ++i) {
            for (std::size_t k = 0; k < n_factors_; ++k) {
                double sum = 0.0;
                // L is lower triangular, so terms beyond the smaller of i and k are zero. With
                // rows (1, 0) and (0.6, 0.8), entry (0, 1) is 1 * 0.6 = 0.6 and entry (1, 1) is
                // 0.36 + 0.64 = 1.
                for (std::size_t m = 0; m <= std::min(i, k); ++m) sum += factor_loadings_[i][m] * factor_loadings_[k][m];
                correlation_values_[i][k] = sum;
            }
        }
    } else {
        factor_loadings_.assign(n_factors_, std::vector<double>(n_factors_, 0.0));
        active_loadings_.assign(n_factors_, std::vector<DualFwd>(n_factors_, DualFwd(0.0)));
        correlation_values_.assign(n_factors_, std::vector<double>(n_factors_, 0.0));
        for (std::size_t i = 0; i < n_factors_; ++i) {
            factor_loadings_[i][i] = 1.0;
            active_loadings_[i][i] = DualFwd(1.0);
            correlation_values_[i][i] = 1.0;
        }
    }
}

void LgmModelCore::update_active_requests() {
    // The description_'s lists are those of its own dates and requests_, which a model
    // takes as long as nothing else was set.
    // The model takes them from its description_, which keeps no second copy of them,
    // and keeps them while its dates and requests_ are still the description_'s.
    const bool as_described = !prepared_ && simulation_dates_ == description_.simulation_dates() &&
                              requests_.data() == description_.shared_requests()->data();
    // The lists are moved out of description_, so active_as_given_ has to remember that
    // active_requests_ still holds them. A later update with unchanged dates and requests then
    // keeps them. Requests are compared by address, so an equal list in another vector counts as a
    // change.
    if (as_described && description_.answered_requests()) {
        active_requests_ = std::move(*description_.take_answered_requests());
        active_as_given_ = true;
        CORVANE_ASSERT(active_requests_.size() == simulation_dates_.size(),
                       "answered requests_ given for other simulation dates");
    } else if (!(as_described && active_as_given_)) {
        // Once recomputed, the lists no longer count as the description's, so going back to the
        // original dates recomputes them again.
        active_requests_ = answered_requests(requests_, request_dates_, prepared_, simulation_dates_);
        active_as_given_ = false;
    }
    // The few requests_ a path answers after its last step, found once.
    dated_fx_reads_.clear();
    spot_reads_.clear();
    for (std::size_t s = 0; s < active_requests_.size(); ++s) {
        for (std::size_t r = 0; r < active_requests_[s].size(); ++r) {
            const MarketModelRequest& request = requests_[active_requests_[s][r]];
            // r is the place within the date's list, not the request's own number: if date 2
            // answers requests {4, 7} and request 7 has a spot, the pair is {2, 1}. A request with
            // both a dated FX rate and a spot enters both lists.
            const std::array<std::uint32_t, 2> place{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(r)};
            if (request.fx_currency && !request.fx_date.is_null()) dated_fx_reads_.push_back(place);
            if (request.spot) spot_reads_.push_back(place);
        }
    }
}

double LgmModelCore::time_of(Date date) const {
    return year_fraction(description_.day_counter(), reference_date(), date);
}

double LgmModelCore::forward_accrual(const ForwardRequest& request, Date start, Date end, double model_step) {
    const Result<const RateIndex*> rate_index = request.market_index.to_rate_index();
    if (!rate_index) return model_step;
    return year_fraction((*rate_index)->rate_definition().day_counter, start, end);
}

// Follows one driver only, not a chain. Without a driver it returns a reference to the argument
// itself, so the argument must outlive the result.
const MarketIndex& LgmModelCore::state_index(const MarketIndex& index) const {
    const auto driver = description_.drivers().find(index);
    return driver == description_.drivers().end() ? index : driver->second;
}

std::size_t LgmModelCore::state_position(const MarketIndex& index) const {
    const MarketIndex& state = state_index(index);
    const auto position = std::find(factors_.rates.begin(), factors_.rates.end(), state);
    if (position != factors_.rates.end()) return static_cast<std::size_t>(position - factors_.rates.begin());
    // Reached only when the state is no rate factor. A curve with no known currency, in the
    // model's currency, or in a currency that is not simulated falls through to position 0, the
    // domestic state.
    const std::optional<Currency> of = curve_currency(state);
    if (of && *of != currency() && std::find(factors_.fx.begin(), factors_.fx.end(), *of) != factors_.fx.end()) {
        throw InternalFault("curve " + shown_index(index) + " reads the state of " + state.to_string() +
                            ", which is not the rate factor of " + to_string(*of));
    }
    return 0;
}

// Values are stored under the state curve, so curves sharing a driver get the same value. An
// unknown curve and an unknown date both give none.
std::optional<double> LgmModelCore::index_date_value(const MarketIndex& index, Date date) const {
    const auto values = description_.index_date_values().find(state_index(index));
    if (values == description_.index_date_values().end()) return std::nullopt;
    const auto value = values->second.find(date);
    return value == values->second.end() ? std::nullopt : std::optional(value->second);
}

std::optional<double> LgmModelCore::currency_date_value(Currency c, Date date) const {
    const auto values = description_.currency_date_values().find(c);
    if (values == description_.currency_date_values().end()) return std::nullopt;
    const auto value = values->second.find(date);
    return value == values->second.end() ? std::nullopt : std::optional(value->second);
}

bool LgmModelCore::slopes_reach_inputs() const {
    return std::any_of(description_.rate_models().begin(), description_.rate_models().end(),
                       [](const auto& entry) { return entry.second.lambda().has_node(); });
}

// The window includes first_date and excludes cutoff_date, and a null bound leaves that side open.
// With first day 10 and cutoff day 20, days 10 to 19 are answered and day 20 is not.
bool LgmModelCore::answered_on(const MarketModelRequest& request, Date d) {
    if (!request.cutoff_date.is_null() && d >= request.cutoff_date) return false;
    return request.first_date.is_null() || !(d < request.first_date);
}

std::optional<std::uint32_t> LgmModelCore::fx_state_factor(std::size_t s, std::size_t r) const {
    if (s >= active_requests_.size() || r >= active_requests_[s].size()) return std::nullopt;
    const MarketModelRequest& request = requests_[active_requests_[s][r]];
    if (!answered_on(request, simulation_dates_[s]) || !request.fx_currency || !request.fx_date.is_null() ||
        request.fx_quote_currency.value_or(currency()) != currency()) {
        return std::nullopt;
    }
    // The binary search relies on factors_.fx being sorted by currency. It yields the first
    // currency not below the one sought, hence the equality check after it.
    const auto factor = std::lower_bound(factors_.fx.begin(), factors_.fx.end(), *request.fx_currency);
    if (factor == factors_.fx.end() || *factor != *request.fx_currency) return std::nullopt;
    return static_cast<std::uint32_t>(factor - factors_.fx.begin());
}

// k must be below the number of FX factors, as it is not checked. A currency without a rate factor
// is returned as an error, whereas lists of different lengths trip the assertion.
Result<std::size_t> LgmModelCore::fx_rate_factor(std::size_t k) const {
    CORVANE_ASSERT(factors_.fx_rate_factors.size() == factors_.fx.size(), "FX factors_' rate factors_ out of date");
    if (!factors_.fx_rate_factors[k]) {
        return CoreError::not_found("Rate index for currency " + to_string(factors_.fx[k]));
    }
    return *factors_.fx_rate_factors[k];
}

Result<DualFwd> LgmModelCore::fx_rate(Currency base, Currency quote,
                                        const std::map<Currency, DualFwd>& states) const {
    // Equal currencies return 1 before any look-up, so this holds even for a currency without a
    // state.
    if (base == quote) return DualFwd(1.0);
    // A currency's FX state is its value in the model's currency.
    const auto value = [&](Currency c) -> Result<DualFwd> {
        if (c == currency()) return DualFwd(1.0);
        const auto state = states.find(c);
        if (state == states.end()) {
            return CoreError::not_found("FX model for " + to_string(c) + " against " + to_string(currency()) +
                                        ": no FX rate " + to_string(base) + "/" + to_string(quote));
        }
        return state->second;
    };
    // Both legs go through the model's currency. With EUR as that currency, USD at 0.9 and GBP at
    // 1.2, GBP/USD is 1.2 / 0.9 = 1.333, GBP/EUR is 1.2 and EUR/USD is 1 / 0.9 = 1.111. The base
    // is looked up first, so when both states are missing the error names the base.
    const DualFwd base_value = CORVANE_TRY(value(base));
    if (quote == currency()) return base_value;
    const DualFwd quote_value = CORVANE_TRY(value(quote));
    if (base == currency()) return 1.0 / quote_value;
    return base_value / quote_value;
}

}  // namespace corvane
