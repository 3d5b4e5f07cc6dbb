#include "xva/chunk_simulation.hpp"

#include <algorithm>
#include <optional>
#include <variant>

#include "indices/shown_index.hpp"
#include "xva/claim_discounting.hpp"
#include "xva/model_parameters.hpp"
#include "xva/netting_set_checks.hpp"

namespace corvane {

namespace {

// The curve whose model an FX rate drifts on: the currency's collateral curve against
// the domestic one when it reads the currency's factor (the pricers discount the
// currency's flows on it and convert them at spot, so that converted, discounted
// flows stay martingales), else the factor curve itself.
std::optional<MarketIndex> fx_drift_curve(const XvaEngine& engine, Currency currency) {
    const std::optional<MarketIndex> factor = engine_factor_curve(engine, currency);
    const MarketIndex collateral = MarketIndex::collateral(currency, engine.domestic_currency);
    if (factor && engine.model_parameters.count(collateral) != 0 && engine_state_curve(engine, collateral) == *factor) {
        return collateral;
    }
    return factor;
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

// The FX states of the configured foreign currencies that have a rate model and a
// spot; a netting set that converts one without them is refused by the run's checks,
// and an entry for the domestic currency simulates nothing. The correlations go to
// `correlations`, for the factors an evaluation keeps.
Result<void> add_fx_states(const XvaEngine& engine, std::vector<LabelledInput>& inputs, LgmModelDescription& model,
                           std::vector<FactorCorrelation>& correlations) {
    for (const FxModelConfig& fx : engine.fx_configs) {
        if (fx.foreign_currency == engine.domestic_currency) continue;
        if (!model.has_rate_model(engine.domestic_index)) {
            return CoreError::not_found("Domestic rate model not found for FX");
        }
        const std::optional<MarketIndex> foreign = fx_drift_curve(engine, fx.foreign_currency);
        if (!foreign || !model.has_rate_model(*foreign)) continue;
        const auto spot = engine.fx_spot_factors.find(fx.foreign_currency);
        if (spot == engine.fx_spot_factors.end()) continue;
        const std::string pair = to_string(fx.foreign_currency) + to_string(engine.domestic_currency);
        const DualFwd spot_value = spot_of_stored_rates(spot->second, inputs);
        const DualFwd vol = DualFwd::variable(fx.fx_vol);
        inputs.push_back({"FX." + pair + ".vol", vol});
        // rho correlates the domestic rate factor with the FX factor: in the FX drift and
        // in the shocks, one input for both.
        const DualFwd rho = DualFwd::variable(fx.rho);
        inputs.push_back({"FX." + pair + ".rho", rho});
        model.add_fx_model(fx.foreign_currency, LgmFxModel{engine.domestic_index, *foreign, vol, spot_value, rho});
        correlations.push_back({engine.domestic_index, fx.foreign_currency, rho});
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

// A preparation's progress through its two walks over the claim schedule (the
// answers read by index, then the claims' readings): a date weighs one and its
// claims alive, and a walk taken from another worker, or not needed, counts whole
// once passed.
class ScheduleWalks {
public:
    ScheduleWalks(const ClaimSchedule& schedule, const PreparationProgress& progress) : progress_(progress) {
        if (!progress_) return;
        std::uint64_t walked = 0;
        for (const std::vector<AliveClaim>& alive : schedule) ends_.push_back(walked += 1 + alive.size());
    }
    // What walk `walk` tells as it reads each date.
    DateWalked date_walked(std::uint64_t walk) const {
        if (ends_.empty()) return {};
        return [this, walk](std::size_t date) { report(walk * length() + ends_[date]); };
    }
    void walk_passed(std::uint64_t walk) const {
        if (!ends_.empty()) report((walk + 1) * length());
    }

private:
    static constexpr std::uint64_t walks = 2;
    std::uint64_t length() const { return ends_.back(); }
    void report(std::uint64_t done) const { progress_(done, walks * length()); }

    const PreparationProgress& progress_;
    std::vector<std::uint64_t> ends_;  // per date, the weight of a walk up to it and with it
};

}  // namespace

SharedPreparation::~SharedPreparation() {
    delete index_read_answers_.load();
    delete claim_readings_.load();
}

ChunkSimulation::ChunkSimulation(const XvaEngine& engine)
    : engine_(engine),
      engine_description_(engine.domestic_currency, engine.domestic_index, engine.reference_date, engine.day_counter),
      model_(LgmModelDescription(engine.domestic_currency, engine.domestic_index, engine.reference_date,
                                 engine.day_counter)) {}

Result<std::unique_ptr<ChunkSimulation>> ChunkSimulation::create(const ExposureContext& context) {
    std::unique_ptr<ChunkSimulation> simulation = CORVANE_TRY(create(*context.engine));
    CORVANE_TRY(simulation->prepare(context, {}));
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

    engine_description_.set_path_count(engine_.n_paths);
    engine_description_.set_seed(engine_.seed);
    CORVANE_TRY(build_sigma_schedules(engine_, curve_states_, inputs_, engine_description_));
    CORVANE_TRY(add_fx_states(engine_, inputs_, engine_description_, fx_correlations_));
    engine_nodes_ = tape_node_count();
    engine_inputs_ = inputs_.size();
    return {};
}

Result<void> ChunkSimulation::record_claim_discounts(const ExposureContext& context,
                                                     const std::vector<const AliveClaim*>& discounted) {
    discounts_.clear();
    valued_curves_.clear();
    inputs_.resize(engine_inputs_);
    // A simulated curve is read as the paths read it; another from its snapshot, once.
    ActiveCurveOf curve_of = [this](const MarketIndex& index) -> Result<const YieldTermStructure<DualFwd>*> {
        for (const std::vector<CurveState>* states : {&curve_states_, &valued_curves_}) {
            for (const CurveState& state : *states) {
                if (state.market_index == index) return state.curve.get();
            }
        }
        const auto snapshot = engine_.discount_snapshots.find(index);
        if (snapshot == engine_.discount_snapshots.end()) {
            return CoreError::not_found("discount curve " + shown_index(index) + " has no nodes in the XVA engine");
        }
        std::shared_ptr<DiscountTermStructure<DualFwd>> curve =
            CORVANE_TRY(build_model_discount_state(snapshot->second));
        if (auto labelled = curve->labelled_pillars()) {
            for (const auto& [label, value] : *labelled) inputs_.push_back({label, *value});
        }
        valued_curves_.push_back({index, std::move(curve)});
        return valued_curves_.back().curve.get();
    };
    ClaimDiscountRecorder recorder(context.dates, std::move(curve_of));
    for (const AliveClaim* entry : discounted) {
        const CashflowClaim& claim = *entry->claim;
        Result<std::vector<DualFwd>> discount = recorder.record(claim);
        if (!discount.ok()) {
            return CoreError::with_context(std::move(discount).error(),
                                           set_and_trade(context.name, claim.trade_id));
        }
        discounts_.push_back(std::move(*discount));
    }
    inputs_.insert(inputs_.end(), recorder.anchors().begin(), recorder.anchors().end());
    return {};
}

Result<void> ChunkSimulation::prepare(const ExposureContext& context,
                                      const std::vector<IntegratedRate>& integrated_rates,
                                      SharedPreparation* shared, const PreparationProgress& progress) {
    // Nothing of an earlier evaluation stays: its nodes, its plan, its readings.
    context_ = nullptr;
    truncate_tape_to(engine_nodes_);
    const ScheduleWalks walks(context.claim_schedule, progress);
    LgmModelDescription description = engine_description_;
    // Only the factors the evaluation reads are simulated, each on its own normals.
    if (context.fx_factors.size() < description.fx_models().size()) description.keep_fx_factors(context.fx_factors);
    CORVANE_TRY(correlate_kept_factors(context, description));
    // The run's table is as wide as the engine's factors, so that it serves every set.
    description.use_normal_table(context.normals != nullptr &&
                                         context.normals->bind(engine_description_.factor_lists().count()) &&
                                         description.factor_lists().count() <= context.normals->factors()
                                     ? context.normals
                                     : std::shared_ptr<const PairNormalTable>());

    // Claims read discounts, forwards and FX states, and the path loop each date's
    // numeraire, once; a scripted product reads its rows itself and is answered
    // request by request.
    description.share_date_numeraires(!has_scripted_claim(context.claim_schedule));
    description.set_simulation_dates(context.dates);
    // Each date answers only the requests read on it (the context's request dates).
    if (context.requests) {
        description.set_shared_requests(context.requests);
        description.set_answered_requests(context.answers);
    }
    LgmMarketModel model(std::move(description));
    LgmModelPlans plans;
    IndexReadAnswers own_reads;
    const IndexReadAnswers* reads = nullptr;
    if (model.shares_date_numeraire()) {
        const auto make = [&] { return index_read_answers(context, model, walks.date_walked(0)); };
        if (shared != nullptr) {
            reads = &shared->index_read_answers(make);
        } else {
            own_reads = make();
            reads = &own_reads;
        }
        plans.responses = CORVANE_TRY(model.plan_responses({{}, reads->planned, reads->forward_uses}));
    }
    walks.walk_passed(0);
    plans.steps = CORVANE_TRY(model.plan_integrated_rates(integrated_rates, quadratures_));
    model_ = LgmMarketModel(std::move(model), std::move(plans));
    // Read from the response plan's layout alone, which every worker's model shares.
    const std::vector<const AliveClaim*> discounted = discounted_claims(context.claim_schedule);
    const auto make = [&] {
        return plan_claim_readings(context, model_, discounted, walks.date_walked(1),
                                   reads != nullptr ? &reads->readings : nullptr);
    };
    if (shared != nullptr) {
        readings_ = &shared->claim_readings(make);
    } else {
        own_readings_ = make();
        readings_ = &own_readings_;
    }
    walks.walk_passed(1);

    measures_ = prepare_measures(context);
    CORVANE_TRY(record_claim_discounts(context, discounted));
    set_tape_mark();
    context_ = &context;
    return {};
}

Result<void> ChunkSimulation::correlate_kept_factors(const ExposureContext& context,
                                                     LgmModelDescription& description) const {
    const LgmFactorLists factors = description.factor_lists();
    std::vector<FactorCorrelation> kept;
    for (const FactorCorrelation& pair : fx_correlations_) {
        const Currency currency = std::get<Currency>(pair.second);
        if (std::binary_search(factors.fx.begin(), factors.fx.end(), currency)) kept.push_back(pair);
    }
    if (kept.empty()) return {};
    {
        const RecordingPause pause;
        CORVANE_TRY(check_factor_correlation(context.name, factors.names(), kept, description.currency()));
    }
    description.correlate_factors(std::move(kept));
    return {};
}

Result<ChunkResult> ChunkSimulation::run(std::uint64_t start, std::uint64_t end) {
    CORVANE_ASSERT(context_ != nullptr, "chunks run before their evaluation is prepared");
    return evaluate_path_exposures(model_, *context_, measures_, *readings_, discounts_, start, end, scratch_);
}

Result<std::vector<std::pair<std::string, double>>> ChunkSimulation::sensitivities(
    std::span<const double> set_up_adjoints, LgmPlannedAdjoints& planned) {
    CORVANE_ASSERT(context_ != nullptr, "sensitivities of an evaluation not prepared");
    return set_up_sensitivities(model_, *context_, inputs_, measures_, set_up_adjoints, planned);
}

Result<ChunkResult> simulate_chunk(const ExposureContext& context, std::uint64_t start, std::uint64_t end) {
    std::unique_ptr<ChunkSimulation> simulation = CORVANE_TRY(ChunkSimulation::create(context));
    ChunkResult chunk = CORVANE_TRY(simulation->run(start, end));
    std::vector<double> set_up;
    chunk.set_up_adjoints.add_to(set_up);
    chunk.sensitivities = CORVANE_TRY(simulation->sensitivities(set_up, chunk.planned));
    chunk.set_up_adjoints = {};
    chunk.planned = {};
    return chunk;
}

}  // namespace corvane
