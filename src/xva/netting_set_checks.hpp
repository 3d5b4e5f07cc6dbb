// The checks of one netting set against the configuration, made before its paths
// run: its CSA is the context's, and each FX factor it simulates has what it needs
// (its fx_configs entry, its spot, its currency's rate model, a correlation with
// the domestic rate that fits beside the set's other FX factors). A set is asked only
// for what it simulates, so that a configuration's other currencies never refuse it.
// Every curve its claims forecast or discount on is simulated, its collateral's
// remuneration curve too; and once run, its figures are finite.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "models/lgm/factor_curves.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "xva/missing_fx_models.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// The error of a configured curve that the context has not built (XvaEngine::
// missing_curves); none for any other curve.
std::optional<CoreError> missing_curve(const XvaEngine& engine, const MarketIndex& index);

// InvalidValue "Netting set '<name>' has a CSA on <index> in <currency>, but the
// context's CSA policy is <index> in <currency>; ..." when the set's collateral index
// or currency is not the context's: its values would be discounted under the one and
// reported in the other. A set without terms passes.
Result<void> check_csa_policy(const XvaEngine& engine, const std::string& name, const NettingSet& set);
// The same check of a set's terms against the context's collateral currency and
// index, for a caller that has no engine yet: the run asks it before it converts the
// set's trades, whose curves follow from the CSA.
Result<void> check_set_csa(Currency context_currency, const MarketIndex& context_index, const std::string& name,
                           const CsaTerms& csa);

// The FX factors a set simulates, gathered request by request over what it asks
// (walk_asks, in list order): each foreign currency a request converts, and the
// currency of each curve such a request reads (a foreign rate state is stepped with
// its FX rate). A foreign currency is refused (NotFound, naming the entry or datum to
// add) without its fx_configs entry, its spot or a curve of its own dynamics; a curve
// read on another state of its currency than the one carrying the currency's rate
// factor (a curve with parameters of its own beside it) is refused (InvalidValue
// naming both curves and the `driver` to give); refusals come in the context
// "Netting set '<name>', trade '<id>'" ("Netting set '<name>'" for its collateral).
// A set's preparation gathers them once (prepare_set): the run's checks and the
// set's plan read what it found, so that the factors checked are those simulated.
class SimulatedFxFactors {
public:
    SimulatedFxFactors(const XvaEngine& engine, std::string name)
        : engine_(engine), name_(std::move(name)), missing_(engine) {}
    // A request of the set, asked by `asker` (none: its collateral).
    void add(const MarketRequest& request, const CashflowClaim* asker);
    // The factors, ascending, or the refusal of what the set asks: first every
    // currency without an FX model (MissingFxModels), then the first request refused,
    // then the correlation of the set's factors (check_factor_correlation).
    Result<std::vector<Currency>> factors() const;
    // The set's FX currencies, ascending, when factors() refuses them for their
    // correlation alone; empty otherwise.
    std::vector<Currency> unsound_block() const;

private:
    Result<void> add_curve(const MarketIndex& index);
    Result<void> add_currency(Currency currency);
    const XvaEngine& engine_;
    std::string name_;
    MissingFxModels missing_;
    std::vector<Currency> seen_;
    std::vector<MarketIndex> read_;
    std::optional<CoreError> refused_;  // the first request refused
};

// The curve that carries the rate factor of `currency` among the engine's models
// (factor_carrier): for the domestic currency, the state curve of the domestic index
// when it has a model.
std::optional<MarketIndex> engine_factor_curve(const XvaEngine& engine, Currency currency);
// The curve whose state `index` reads: its configured driver, else itself.
MarketIndex engine_state_curve(const XvaEngine& engine, const MarketIndex& index);

// The correlation of `factors`, made of `pairs` (correlation_factor), is positive
// semi-definite, else InvalidValue under the context "Netting set '<name>'": "Factor
// correlation is not positive semi-definite at the pair <a> and <b>; lower the rho of
// ...". `name`: the netting set that simulates the factors.
Result<void> check_factor_correlation(const std::string& name, const std::vector<FactorName>& factors,
                                      const std::vector<FactorCorrelation>& pairs, Currency domestic);

// One refusal for the sets of a run whose FX block is not positive semi-definite,
// each named with its FX currencies (unsound_block), so that one change of the
// fx_configs mends them all: with a rho of the size it gives for every currency,
// each set's squares add up to less than 1. At least two sets.
CoreError unsound_fx_blocks(const std::vector<std::pair<std::string, std::vector<Currency>>>& sets);

// Collateral with variation margin is simulated: its remuneration curve. It is in
// the domestic currency (check_csa_policy), so no FX rate converts it.
Result<void> check_collateral(const XvaEngine& engine, const std::string& name, const CsaTerms& terms);

// Every rate a claim still has to forecast must come from a simulated curve: without
// one the model has no forward to answer with and the claim would be worth its spread
// alone on every path.
Result<void> check_forecast_indices(const XvaEngine& engine, const std::map<std::string, NettingSet>& netting_sets,
                                    const std::function<bool()>& stop_asked);

// Accepted terms and models may still make the simulation overflow (a large mean
// reversion with a large volatility grows the model's variance past what a double
// holds; a trade's rate or notional can be too large in itself): such a run is
// refused rather than reported as NaN or infinite figures, naming the trade when
// one of its cashflows is the cause, else the models of `engine` whose parameters
// overflow by the set's last payment. `result` holds the figures of the one set
// `name`, which the refusal names.
Result<void> check_finite_figures(const XvaEngine& engine, const XvaRunResult& result, const std::string& name,
                                  const NettingSet& set);

// Every discount the claims of a set ask must be of a simulated curve.
Result<void> check_discount_curves(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                                   const std::function<bool()>& stop_asked);

}  // namespace corvane
