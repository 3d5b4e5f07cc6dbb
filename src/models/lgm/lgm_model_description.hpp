// LgmModelDescription: what an LGM market model is made of. The curves' rate models,
// the FX and equity models, the drivers, the stored states, the correlation, the path
// count and seed, the shared normal table, the simulation dates and the requests are given
// here in any order; the market model is then built from the description once
// (LgmMarketModel's constructor), and its factor lists, loadings and each date's
// requests are derived there, once.
//
// Factor order: the rate factors (the discount index first, then the factor curve of
// each FX currency in currency order, see factor_curves.hpp), then one FX factor per
// FX model (in currency order), then one equity factor per equity model (in name
// order). factor_lists is the one place that order is decided.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "models/lgm/lgm_components.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "models/lgm/pair_normal_table.hpp"
#include "models/market_model.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

// A factor named by what it simulates: a rate factor by its curve, an FX factor by
// its currency, an equity factor by its name.
using FactorName = std::variant<MarketIndex, Currency, std::string>;

// The correlation of two factors' Brownian motions. Given per pair, so that the
// correlation of any set of factors, and its Cholesky factor, follow from the pairs.
struct FactorCorrelation {
    FactorName first;
    FactorName second;
    DualFwd rho;
};

// The lower Cholesky factor of the correlation of `factors` (in that order): 1 on
// the diagonal, each pair's rho (a pair given twice: its last), 0 for a pair not
// given; pairs naming a factor outside the list are left out. InvalidValue "Factor
// correlation is not positive semi-definite at the pair <a> and <b>" otherwise, <a>
// and <b> the factors of the entry where it fails (for a negative pivot, the
// factor's last correlation with an earlier one): a curve by its index, an FX
// factor as FX and its pair against `domestic` (FX EURUSD), an equity by its name.
Result<std::vector<std::vector<DualFwd>>> correlation_factor(const std::vector<FactorName>& factors,
                                                             const std::vector<FactorCorrelation>& pairs,
                                                             Currency domestic);

// The factors a description simulates, in factor order.
struct LgmFactorLists {
    std::vector<MarketIndex> rates;
    std::vector<Currency> fx;
    std::vector<std::string> equities;
    // Per FX factor, the place of its currency's factor curve among the rate factors
    // (none: the currency has no curve of its own dynamics).
    std::vector<std::optional<std::size_t>> fx_rate_factors;
    std::size_t count() const { return rates.size() + fx.size() + equities.size(); }
    std::vector<FactorName> names() const;
};

class LgmModelDescription {
public:
    LgmModelDescription(Currency currency, MarketIndex discount_index, Date reference_date, DayCounter day_counter);

    // Registers (or replaces) a curve's rate model. The model reads its curve on the
    // model's time axis (on_model_time_axis), so at the dates the model's times stand for.
    void add_rate_model(MarketIndex index, LgmRateModel<DualFwd> model);
    // Registers (or replaces) a currency's FX model, an equity's model, and a curve
    // that takes the state of another curve (its driver) instead of a factor of its own.
    // The FX and equity models name their curves, whose rate models are registered
    // here too, in any order (check_state_curves).
    void add_fx_model(Currency currency, LgmFxModel model) { fx_models_.insert_or_assign(currency, std::move(model)); }
    void add_equity_model(std::string name, LgmEquityModel model) {
        equity_models_.insert_or_assign(std::move(name), std::move(model));
    }
    void set_driver(MarketIndex curve, MarketIndex driver) {
        drivers_.insert_or_assign(std::move(curve), std::move(driver));
    }
    // The FX index whose spot is the FX state of `currency`.
    void set_fx_index(MarketIndex index, Currency currency) { fx_index_currency_.insert_or_assign(index, currency); }
    // Stored states: a curve's rate state and a currency's FX state at a date, which
    // the direct look-ups answer with.
    void set_index_date_value(MarketIndex index, Date date, double value) {
        index_date_values_[index].insert_or_assign(date, value);
    }
    void set_currency_date_value(Currency currency, Date date, double value) {
        currency_date_values_[currency].insert_or_assign(date, value);
    }
    // Keeps the FX models of `currencies` alone (those of others are dropped), so
    // that the factors left are the domestic rate, these FX rates and their
    // currencies' rates, and a correlation matrix given becomes the block of the kept
    // factors. The model built then moves as one described with these FX models alone
    // does, to the bit: a factor's normals are keyed by its place among the factors
    // simulated (in the factor order above, which only what they are decides), never
    // among those of models it does not simulate.
    void keep_fx_factors(const std::vector<Currency>& currencies);
    // The factors' correlation in factor order; none: made of the pairs below.
    void set_correlation(std::optional<std::vector<std::vector<double>>> correlation) {
        correlation_ = std::move(correlation);
    }
    // Without a correlation matrix, the factors' correlation is made of these pairs
    // (none: every factor independent). A caller checks them with correlation_factor
    // first: a matrix that is not positive semi-definite is a broken invariant when
    // the model is built.
    void correlate_factors(std::vector<FactorCorrelation> pairs) { factor_correlations_ = std::move(pairs); }
    // The number of paths a valuation simulates and the seed of their normals.
    void set_path_count(std::uint64_t count) { path_count_ = count; }
    void set_seed(std::uint64_t seed) { seed_ = seed; }
    // With a table (made for this model's seed and factors), the pairs' step and own
    // integral normals are read from it, drawn once for every run that shares it. The
    // table is shared by the models (and threads) of a run: its rows are filled once,
    // under its own synchronisation, and each holds the same numbers whoever fills it.
    void use_normal_table(std::shared_ptr<const PairNormalTable> table) { normal_table_ = std::move(table); }
    // When shared, a date's numeraire is computed once, at the first response that
    // needs it (so a failure surfaces exactly where it did), and every response of
    // that date carries that same number: one record on the tape per date instead
    // of one per request. Only for callers that never read the numeraire part's
    // sensitivities (the exposure simulation): readers sharing one node would sum
    // their adjoints in another order.
    void share_date_numeraires(bool shared) { share_date_numeraire_ = shared; }
    // The simulation dates and the requests the model is built with. A shared list is
    // read by models that answer the same requests on several threads.
    void set_simulation_dates(std::vector<Date> dates) {
        simulation_dates_ = std::move(dates);
        answered_.reset();
    }
    void set_requests(std::vector<MarketModelRequest> requests) {
        set_shared_requests(std::make_shared<const std::vector<MarketModelRequest>>(std::move(requests)));
    }
    void set_shared_requests(std::shared_ptr<const std::vector<MarketModelRequest>> requests);
    // The requests each simulation date answers (answered_requests of the requests,
    // without dates of their own, on the simulation dates), from a caller that has
    // them already, so that the model does not work them out again. Setting the
    // dates or the requests afterwards drops them.
    void set_answered_requests(std::vector<std::vector<std::uint32_t>> answered) { answered_ = std::move(answered); }

    // A registered curve's rate model; an internal fault for a curve without one.
    // The rate model of an FX or equity state is that of the curve it names.
    const LgmRateModel<DualFwd>& rate_model_at(const MarketIndex& index) const;
    bool has_rate_model(const MarketIndex& index) const { return rate_models_.count(index) != 0; }
    // Every curve an FX or equity model names has a rate model here; otherwise
    // NotFound "Domestic rate model not found for FX EUR/USD: no rate model of curve
    // SOFR" ("Foreign ..." for the foreign curve, "... for equity <name>: ..." for an
    // equity), the first in factor order.
    Result<void> check_state_curves() const;
    // The factors simulated, in factor order.
    LgmFactorLists factor_lists() const;

    Currency currency() const { return currency_; }
    const MarketIndex& discount_index() const { return discount_index_; }
    Date reference_date() const { return reference_date_; }
    DayCounter day_counter() const { return day_counter_; }
    const std::unordered_map<MarketIndex, LgmRateModel<DualFwd>>& rate_models() const { return rate_models_; }
    const std::unordered_map<Currency, LgmFxModel>& fx_models() const { return fx_models_; }
    const std::unordered_map<std::string, LgmEquityModel>& equity_models() const { return equity_models_; }
    const std::unordered_map<MarketIndex, Currency>& fx_index_currency() const { return fx_index_currency_; }
    const std::unordered_map<MarketIndex, MarketIndex>& drivers() const { return drivers_; }
    const std::unordered_map<MarketIndex, std::map<Date, double>>& index_date_values() const {
        return index_date_values_;
    }
    const std::unordered_map<Currency, std::map<Date, double>>& currency_date_values() const {
        return currency_date_values_;
    }
    const std::optional<std::vector<std::vector<double>>>& correlation() const { return correlation_; }
    const std::vector<FactorCorrelation>& factor_correlations() const { return factor_correlations_; }
    std::uint64_t path_count() const { return path_count_; }
    std::uint64_t seed() const { return seed_; }
    const PairNormalTable* normal_table() const { return normal_table_.get(); }
    bool shares_date_numeraire() const { return share_date_numeraire_; }
    const std::vector<Date>& simulation_dates() const { return simulation_dates_; }
    const std::shared_ptr<const std::vector<MarketModelRequest>>& shared_requests() const { return shared_requests_; }
    const std::optional<std::vector<std::vector<std::uint32_t>>>& answered_requests() const { return answered_; }
    // The answered lists given, handed to the model built from the description, which
    // keeps them as its own: the description keeps none.
    std::optional<std::vector<std::vector<std::uint32_t>>> take_answered_requests() {
        return std::exchange(answered_, std::nullopt);
    }

private:
    Currency currency_;
    MarketIndex discount_index_;
    Date reference_date_;
    DayCounter day_counter_;
    std::unordered_map<MarketIndex, LgmRateModel<DualFwd>> rate_models_;
    std::unordered_map<Currency, LgmFxModel> fx_models_;
    std::unordered_map<std::string, LgmEquityModel> equity_models_;
    std::unordered_map<MarketIndex, Currency> fx_index_currency_;
    std::unordered_map<MarketIndex, MarketIndex> drivers_;  // curve -> curve whose state it takes
    std::unordered_map<MarketIndex, std::map<Date, double>> index_date_values_;
    std::unordered_map<Currency, std::map<Date, double>> currency_date_values_;
    std::optional<std::vector<std::vector<double>>> correlation_;
    std::vector<FactorCorrelation> factor_correlations_;
    std::uint64_t path_count_ = 1000;
    std::uint64_t seed_ = 42;
    std::shared_ptr<const PairNormalTable> normal_table_;
    bool share_date_numeraire_ = false;
    std::vector<Date> simulation_dates_;
    std::shared_ptr<const std::vector<MarketModelRequest>> shared_requests_ =
        std::make_shared<const std::vector<MarketModelRequest>>();
    std::optional<std::vector<std::vector<std::uint32_t>>> answered_;
};

}  // namespace corvane
