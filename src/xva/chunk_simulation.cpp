#include "xva/chunk_simulation.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "indices/rate_index.hpp"
#include "xva/model_parameters.hpp"

namespace corvane {

namespace {

using RateModelList = std::vector<std::pair<MarketIndex, LgmRateModel<DualFwd>>>;

const LgmRateModel<DualFwd>* first_model(const RateModelList& models, const MarketIndex& index) {
    const auto it = std::find_if(models.begin(), models.end(), [&](const auto& entry) { return entry.first == index; });
    return it == models.end() ? nullptr : &it->second;
}

// The first configured curve (engine map order) whose index is a rate index of the currency.
const MarketIndex* foreign_curve(const XvaEngine& engine, Currency currency) {
    for (const auto& [index, parameters] : engine.model_parameters) {
        const Result<const RateIndex*> rate_index = index.to_rate_index();
        if (rate_index.ok() && (*rate_index)->currency() == currency) return &index;
    }
    return nullptr;
}

// The simulated spot as the FxStore gives it, from its stored rates, each an input
// under the stored rate's own label: a curve built on the same rate (a collateral
// curve from outright forwards) reports it under that label too, so that the run
// shows one derivative per rate a user can move, the sum of both reads.
DualFwd spot_of_stored_rates(const std::vector<FxSpotFactor>& factors, std::vector<LabelledInput>& inputs) {
    std::optional<DualFwd> spot;
    for (const FxSpotFactor& factor : factors) {
        const DualFwd rate = DualFwd::variable(factor.rate);
        inputs.push_back({factor.label, rate});
        if (!spot && !factor.inverted) {
            spot = rate;
        } else {
            const DualFwd accumulated = spot.value_or(DualFwd(1.0));
            spot = factor.inverted ? accumulated / rate : accumulated * rate;
        }
    }
    return spot.value_or(DualFwd(1.0));
}

Result<void> add_fx_states(const XvaEngine& engine, const RateModelList& rate_models,
                           std::vector<LabelledInput>& inputs, LgmMarketModel& model) {
    for (const FxModelConfig& fx : engine.fx_configs) {
        const LgmRateModel<DualFwd>* domestic = first_model(rate_models, engine.domestic_index);
        if (domestic == nullptr) return CoreError::not_found("Domestic rate model not found for FX");
        const MarketIndex* curve = foreign_curve(engine, fx.foreign_currency);
        const LgmRateModel<DualFwd>* foreign = curve != nullptr ? first_model(rate_models, *curve) : nullptr;
        if (foreign == nullptr) return CoreError::not_found("Foreign rate model not found for FX");
        // The pricers convert a foreign flow at spot and discount it on the currency's
        // collateral curve against the domestic currency: when that curve is simulated,
        // the FX rate drifts on it, so that converted, discounted flows stay martingales.
        const MarketIndex collateral = MarketIndex::collateral(fx.foreign_currency, engine.domestic_currency);
        if (const LgmRateModel<DualFwd>* on_collateral = first_model(rate_models, collateral)) {
            foreign = on_collateral;
        }
        const auto spot = engine.fx_spot_factors.find(fx.foreign_currency);
        if (spot == engine.fx_spot_factors.end()) {
            return CoreError::not_found("FX spot missing for currency " + to_string(fx.foreign_currency));
        }
        // The FX state needs two distinct rate models; the domestic currency has no FX rate.
        if (fx.foreign_currency == engine.domestic_currency) {
            return CoreError::invalid_value("FX model currency " + to_string(fx.foreign_currency) +
                                            " is the domestic currency");
        }
        const std::string pair = to_string(fx.foreign_currency) + to_string(engine.domestic_currency);
        const DualFwd spot_value = spot_of_stored_rates(spot->second, inputs);
        const DualFwd vol = DualFwd::variable(fx.fx_vol);
        inputs.push_back({"FX." + pair + ".vol", vol});
        // rho correlates the domestic rate factor with the FX factor: in the FX drift and
        // in the shocks, one input for both.
        const DualFwd rho = DualFwd::variable(fx.rho);
        inputs.push_back({"FX." + pair + ".rho", rho});
        model.fx_models.insert_or_assign(fx.foreign_currency, LgmFxModel{domestic, foreign, vol, spot_value, rho});
        model.factor_correlations.push_back({engine.domestic_index, fx.foreign_currency, rho});
        model.prepare();
    }
    return {};
}

bool has_scripted_claim(const ClaimSchedule& schedule) {
    for (const auto& alive : schedule) {
        for (const AliveClaim& entry : alive) {
            if (std::holds_alternative<ScriptedClaim>(entry.claim->evaluation_strategy)) return true;
        }
    }
    return false;
}

}  // namespace

SharedPreparation::~SharedPreparation() {
    delete index_read_answers_.load();
    delete claim_readings_.load();
}

ChunkSimulation::ChunkSimulation(const XvaEngine& engine)
    : engine_(engine),
      engine_model_(engine.domestic_currency, engine.domestic_index, engine.reference_date, engine.day_counter),
      model_(engine_model_) {}

Result<std::unique_ptr<ChunkSimulation>> ChunkSimulation::create(const ExposureContext& context) {
    std::unique_ptr<ChunkSimulation> simulation = CORVANE_TRY(create(*context.engine));
    CORVANE_TRY(simulation->prepare(context, context.engine->integrated_rates));
    return simulation;
}

Result<std::unique_ptr<ChunkSimulation>> ChunkSimulation::create(const XvaEngine& engine) {
    std::unique_ptr<ChunkSimulation> simulation(new ChunkSimulation(engine));
    CORVANE_TRY(simulation->set_up_engine());
    return simulation;
}

Result<void> ChunkSimulation::set_up_engine() {
    clear_tape();
    start_recording();
    for (const auto& [index, snapshot] : engine_.curve_snapshots) {
        std::shared_ptr<DiscountTermStructure<DualFwd>> curve = CORVANE_TRY(build_model_discount_state(snapshot));
        if (auto labelled = curve->labelled_pillars()) {
            for (const auto& [label, value] : *labelled) inputs_.push_back({label, *value});
        }
        curve_states_.push_back({index, std::move(curve)});
    }

    engine_model_.path_count = engine_.n_paths;
    engine_model_.seed = engine_.seed;
    rate_models_ = CORVANE_TRY(build_sigma_schedules(engine_, curve_states_, inputs_, engine_model_));
    CORVANE_TRY(add_fx_states(engine_, rate_models_, inputs_, engine_model_));
    engine_nodes_ = tape_node_count();
    return {};
}

Result<void> ChunkSimulation::prepare(const ExposureContext& context,
                                      const std::vector<IntegratedRate>& integrated_rates,
                                      SharedPreparation* shared) {
    // Nothing of an earlier evaluation stays: its nodes, its plan, its readings.
    context_ = nullptr;
    truncate_tape_to(engine_nodes_);
    model_ = engine_model_;
    model_.normal_table =
        context.normals != nullptr && context.normals->bind(model_.n_factors) ? context.normals : nullptr;

    // Claims read discounts, forwards and FX states, and the path loop each date's
    // numeraire, once; a scripted product reads its rows itself and is answered
    // request by request.
    model_.share_date_numeraire = !has_scripted_claim(context.claim_schedule);
    model_.set_simulation_dates(context.dates);
    // Each date answers only the requests read on it (the context's request dates).
    if (context.requests) model_.set_shared_requests(context.requests);
    if (model_.share_date_numeraire) {
        const auto make = [&] { return index_read_answers(context, model_.currency); };
        IndexReadAnswers reads = shared != nullptr ? shared->index_read_answers(make) : make();
        model_.set_index_read_answers(std::move(reads.planned), std::move(reads.forward_uses));
        CORVANE_TRY(model_.plan_responses());
    }
    model_.integrated_rates = integrated_rates;
    CORVANE_TRY(model_.plan_integrated_rates());
    // Read from the response plan's layout alone, which every worker's model shares.
    const auto make = [&] { return plan_claim_readings(context, model_); };
    if (shared != nullptr) {
        readings_ = &shared->claim_readings(make);
    } else {
        own_readings_ = make();
        readings_ = &own_readings_;
    }

    measures_ = prepare_measures(context);
    set_tape_mark();
    context_ = &context;
    return {};
}

Result<ChunkResult> ChunkSimulation::run(std::uint64_t start, std::uint64_t end) {
    CORVANE_ASSERT(context_ != nullptr, "chunks run before their evaluation is prepared");
    return evaluate_path_exposures(model_, *context_, inputs_, measures_, *readings_, start, end, rows_, planned_);
}

Result<ChunkResult> simulate_chunk(const ExposureContext& context, std::uint64_t start, std::uint64_t end) {
    std::unique_ptr<ChunkSimulation> simulation = CORVANE_TRY(ChunkSimulation::create(context));
    return simulation->run(start, end);
}

}  // namespace corvane
