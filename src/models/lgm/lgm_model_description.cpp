/*
 * Derives the order of the simulated factors from the registered models and keeps a stored
 * correlation matrix in step with that order. The factor lists are rebuilt from the maps at each
 * call, so the curve check and the cut to chosen currencies see whatever is registered at that
 * moment. The matrix is tied to the factors by position alone, so a change in the set of factors
 * has to move its rows and columns too. Correlations given as pairs are tied by name instead, and
 * are turned into a Cholesky factor by a free function that names the offending pair on failure.
 */
#include "models/lgm/lgm_model_description.hpp"

#include <algorithm>
#include <array>

#include "indices/shown_index.hpp"
#include "math/linalg/cholesky.hpp"
#include "models/lgm/factor_curves.hpp"
#include "models/lgm/model_time_axis.hpp"

namespace corvane {

// The discount index is only named here. Its rate model is added like that of other curves, and
// factor_lists puts the index first whether or not it has one yet.
LgmModelDescription::LgmModelDescription(Currency currency, MarketIndex discount_index, Date reference_date,
                                         DayCounter day_counter)
    : currency_(currency),
      discount_index_(std::move(discount_index)),
      reference_date_(reference_date),
      day_counter_(day_counter) {}

void LgmModelDescription::add_rate_model(MarketIndex index, LgmRateModel<DualFwd> model) {
    // Read by date: the model's times on its own axis, the curve's on the curve's.
    rate_models_.insert_or_assign(std::move(index),
                                  on_model_time_axis(std::move(model), reference_date_, day_counter_));
}

void LgmModelDescription::set_shared_requests(std::shared_ptr<const std::vector<MarketModelRequest>> requests) {
    CORVANE_ASSERT(requests != nullptr, "market model without a request list");
    shared_requests_ = std::move(requests);
    // The answered lists hold positions in the request list, so lists made for the former requests
    // would point at the wrong ones.
    answered_.reset();
}

const LgmRateModel<DualFwd>& LgmModelDescription::rate_model_at(const MarketIndex& index) const {
    const auto it = rate_models_.find(index);
    // Throws where check_state_curves returns an error: at a look-up, a missing curve counts as a
    // broken invariant and not as bad input.
    if (it == rate_models_.end()) throw InternalFault("no rate model of curve " + shown_index(index));
    return it->second;
}

Result<void> LgmModelDescription::check_state_curves() const {
    const auto check = [&](const char* side, const std::string& state, const MarketIndex& curve) -> Result<void> {
        if (has_rate_model(curve)) return {};
        return CoreError::not_found(std::string(side) + " rate model not found for " + state +
                                    ": no rate model of curve " + shown_index(curve));
    };
    // Walks the sorted lists, not the maps, whose iteration order is unspecified, so that with
    // several curves missing the same one is reported each time.
    const LgmFactorLists factors = factor_lists();
    for (const Currency c : factors.fx) {
        const LgmFxModel& fx = fx_models_.at(c);
        const std::string state = "FX " + to_string(c) + "/" + to_string(currency_);
        CORVANE_TRY(check("Domestic", state, fx.domestic_curve));
        CORVANE_TRY(check("Foreign", state, fx.foreign_curve));
    }
    for (const std::string& name : factors.equities) {
        CORVANE_TRY(check("Domestic", "equity " + name, equity_models_.at(name).domestic_curve));
    }
    return {};
}

LgmFactorLists LgmModelDescription::factor_lists() const {
    LgmFactorLists lists;
    for (const auto& entry : fx_models_) lists.fx.push_back(entry.first);
    std::sort(lists.fx.begin(), lists.fx.end());
    // Each curve with a rate model goes in with its driver, if it has one. A driver set for a
    // curve without a rate model plays no part.
    std::vector<ModelledCurve> curves;
    for (const auto& entry : rate_models_) {
        const auto driver = drivers_.find(entry.first);
        curves.push_back({entry.first, driver == drivers_.end() ? std::nullopt : std::optional(driver->second)});
    }
    // Place 0 belongs to the discount curve whatever else is registered; LgmPathStepper reads its
    // numeraire from rate state 0.
    lists.rates.push_back(discount_index_);
    for (Currency c : lists.fx) {
        const std::optional<MarketIndex> curve = factor_carrier(curves, c, discount_index_, currency_);
        if (!curve) {
            // The empty entry keeps fx_rate_factors as long as fx, so that one position means the
            // same currency in both.
            lists.fx_rate_factors.emplace_back();
            continue;
        }
        const auto place = std::find(lists.rates.begin(), lists.rates.end(), *curve);
        // For a curve not yet listed, place is the end, and its offset is the position the
        // push_back below will fill: with two rates listed, a new curve gets 2. The offset is
        // taken first because the push can invalidate place. Two currencies carried by one curve
        // share its position.
        lists.fx_rate_factors.emplace_back(static_cast<std::size_t>(place - lists.rates.begin()));
        if (place == lists.rates.end()) lists.rates.push_back(*curve);
    }
    for (const auto& entry : equity_models_) lists.equities.push_back(entry.first);
    std::sort(lists.equities.begin(), lists.equities.end());
    return lists;
}

std::vector<FactorName> LgmFactorLists::names() const {
    std::vector<FactorName> names;
    for (const MarketIndex& index : rates) names.emplace_back(index);
    for (Currency c : fx) names.emplace_back(c);
    for (const std::string& name : equities) names.emplace_back(name);
    return names;
}

// Finds where each kept factor stood before the cut and copies those rows and columns. With
// discount curve D, currencies X and Y on curves A and B, and no equities, the old order is D, A,
// B, X, Y. Keeping Y leaves D, B, Y, whose old places are 0, 2 and 4.
void LgmModelDescription::keep_fx_factors(const std::vector<Currency>& currencies) {
    // The factors before, each with its place in the correlation.
    const LgmFactorLists before = factor_lists();
    std::erase_if(fx_models_, [&](const auto& entry) {
        return std::find(currencies.begin(), currencies.end(), entry.first) == currencies.end();
    });
    // Correlations given as pairs need no such move, since they name their factors and
    // correlation_factor skips pairs outside its list.
    if (!correlation_) return;
    const LgmFactorLists after = factor_lists();
    const auto place_in = [](const auto& list, const auto& factor) {
        const auto it = std::find(list.begin(), list.end(), factor);
        // Dropping FX models can only shorten the lists, because the curves from which each
        // currency's carrier is chosen stay the same.
        CORVANE_ASSERT(it != list.end(), "a kept factor that was not simulated");
        return static_cast<std::size_t>(it - list.begin());
    };
    std::vector<std::size_t> places;
    for (const MarketIndex& index : after.rates) places.push_back(place_in(before.rates, index));
    // The offsets count the old lists, since the places index the old matrix.
    for (const Currency c : after.fx) places.push_back(before.rates.size() + place_in(before.fx, c));
    for (const std::string& name : after.equities) {
        places.push_back(before.rates.size() + before.fx.size() + place_in(before.equities, name));
    }
    std::vector<std::vector<double>> block(places.size(), std::vector<double>(places.size()));
    for (std::size_t i = 0; i < places.size(); ++i) {
        // Using the same places for rows and columns keeps a symmetric matrix symmetric, and a
        // positive semi-definite one positive semi-definite.
        for (std::size_t k = 0; k < places.size(); ++k) block[i][k] = (*correlation_)[places[i]][places[k]];
    }
    correlation_ = std::move(block);
}

namespace {

std::string factor_text(const FactorName& name, Currency domestic) {
    if (const auto* index = std::get_if<MarketIndex>(&name)) return index->to_string();
    if (const auto* currency = std::get_if<Currency>(&name)) return "FX " + to_string(*currency) + to_string(domestic);
    return std::get<std::string>(name);
}

}  // namespace

Result<std::vector<std::vector<DualFwd>>> correlation_factor(const std::vector<FactorName>& factors,
                                                             const std::vector<FactorCorrelation>& pairs,
                                                             Currency domestic) {
    const std::size_t n = factors.size();
    std::vector<std::vector<DualFwd>> matrix(n, std::vector<DualFwd>(n, DualFwd(0.0)));
    for (std::size_t i = 0; i < n; ++i) matrix[i][i] = DualFwd(1.0);
    const auto position = [&](const FactorName& name) {
        return static_cast<std::size_t>(std::find(factors.begin(), factors.end(), name) - factors.begin());
    };
    for (const FactorCorrelation& pair : pairs) {
        const std::size_t a = position(pair.first);
        const std::size_t b = position(pair.second);
        // An unlisted factor has position n. Skipping a factor paired with itself keeps the
        // diagonal at 1.
        if (a >= n || b >= n || a == b) continue;
        matrix[a][b] = pair.rho;
        matrix[b][a] = pair.rho;
    }
    std::array<std::size_t, 2> refused{};
    Result<std::vector<std::vector<DualFwd>>> loadings = cholesky_factor(matrix, &refused);
    if (loadings.ok()) return loadings;
    auto [row, column] = refused;
    // For three factors with correlations 0.9 (first and second), 0.9 (first and third) and -0.9
    // (second and third), the third pivot is negative; the scan ends on column 1, so the second
    // and third are named.
    if (row == column) {
        // A negative pivot: the row's last correlation with an earlier factor, the one
        // that took it past what the others left.
        for (std::size_t k = 0; k < row; ++k) {
            if (matrix[row][k].v() != 0.0) column = k;
        }
    }
    return CoreError::invalid_value("Factor correlation is not positive semi-definite at the pair " +
                                    factor_text(factors[std::min(row, column)], domestic) + " and " +
                                    factor_text(factors[std::max(row, column)], domestic));
}

}  // namespace corvane
