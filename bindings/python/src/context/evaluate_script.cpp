#include "context/evaluate_script.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/pricing_context.hpp"
#include "environment/text_forms.hpp"
#include "foundation/text/float_text.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/released_run.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_rate_model.hpp"
#include "models/path_count.hpp"
#include "script/scripted_product.hpp"
#include "script_evaluation/script_lookups.hpp"
#include "script_evaluation/script_monte_carlo.hpp"
#include "script_evaluation/varindexer.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// An integer argument (any object with __index__) from 0 to `highest`: TypeError
// for another type; ValueError `refusal(<value's text>)` for one outside the range.
// Both carry the note naming the parameter.
std::uint64_t integer_in_range(PyObject* value, const char* parameter, std::uint64_t highest,
                               std::string (*refusal)(std::string_view got)) {
    nb::object index = nb::steal(PyNumber_Index(value));
    if (!index.is_valid()) {
        add_argument_note(parameter);
        throw_pending();
    }
    int overflow = 0;
    const long long signed_value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    const bool below = overflow < 0 || (overflow == 0 && signed_value < 0);
    std::uint64_t result = 0;
    bool above = false;
    if (!below) {
        result = PyLong_AsUnsignedLongLong(index.ptr());
        above = result == static_cast<std::uint64_t>(-1) && PyErr_Occurred() != nullptr;  // beyond 64 bits
        if (above) PyErr_Clear();
        above = above || result > highest;
    }
    if (below || above) {
        nb::str text = nb::str(index);
        const std::string message = refusal(text.c_str());
        PyErr_SetString(PyExc_ValueError, message.c_str());
        add_argument_note(parameter);
        throw_pending();
    }
    return result;
}

// The path count's refusals, worded by the one path-count rule; 0 is refused after
// the context check, with the words of a count that must be positive leading.
std::string path_count_outside(std::string_view got) { return path_count_refusal(1, got); }
std::string seed_outside(std::string_view got) {
    return "seed must be an integer from 0 to 2**64 - 1, got " + std::string(got);
}

bool is_rate_model(const ModelConfiguration& model) {
    return !std::holds_alternative<ModelConfiguration::BrownianMotion>(model.model);
}

// The models of one call by index, a later insertion replacing the earlier one.
class ModelTable {
public:
    void insert(const MarketIndex& index, const ModelConfiguration& model) {
        for (auto& entry : entries_) {
            if (entry.first == index) {
                entry.second = model;
                return;
            }
        }
        entries_.emplace_back(index, model);
    }
    bool contains(const MarketIndex& index) const {
        return std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.first == index; });
    }
    // The entries in ascending order of the indices' texts, compared byte by byte.
    std::vector<std::pair<MarketIndex, ModelConfiguration>> sorted() && {
        std::stable_sort(entries_.begin(), entries_.end(),
                         [](const auto& a, const auto& b) { return less_by_market_index_text(a.first, b.first); });
        return std::move(entries_);
    }

private:
    std::vector<std::pair<MarketIndex, ModelConfiguration>> entries_;
};

ModelTable model_table(const PricingEnvironment& environment, const ScriptedProduct& product) {
    ModelTable table;
    const DiscountCurveMap& curves = environment.element_maps.discount_curves;
    for (const PricerConfiguration& configuration : environment.pricer_configurations) {
        for (const auto& [index, element] : curves) {
            const auto assignment =
                std::find_if(configuration.models.begin(), configuration.models.end(),
                             [&](const PricingModelConfiguration& model) { return model.market_index == index; });
            if (assignment != configuration.models.end() && is_rate_model(assignment->model))
                table.insert(index, assignment->model);
        }
    }
    for (const SimulationConfiguration& configuration : environment.simulation_configurations)
        if (is_rate_model(configuration.model)) table.insert(configuration.market_index, configuration.model);
    for (const PricingModelConfiguration& model : product.models) table.insert(model.market_index, model.model);
    return table;
}

// The Lgm form of a script model: HullWhite runs as Lgm with lambda = alpha.
ModelConfiguration::Lgm lgm_model(const MarketIndex& index, const ModelConfiguration& model) {
    if (const auto* lgm = std::get_if<ModelConfiguration::Lgm>(&model.model)) return *lgm;
    if (const auto* hull_white = std::get_if<ModelConfiguration::HullWhite>(&model.model))
        return ModelConfiguration::Lgm{hull_white->alpha, hull_white->parameter_source};
    raise_corvane_error("script rate model '" + index.to_string() + "' must be Lgm or HullWhite");
}

// A script's rate models revert, if at all, towards their mean: a mean reversion
// below 0, which a Hull-White alpha may be elsewhere, is refused here, naming the
// field, its value and the model.
void check_script_reversion(const MarketIndex& index, const ModelConfiguration& model, double reversion) {
    if (std::isfinite(reversion) && !(reversion < 0.0)) return;
    const char* field = std::holds_alternative<ModelConfiguration::HullWhite>(model.model) ? "alpha" : "lambda";
    const CoreError refusal = CoreError::invalid_value(
        std::string("rate model mean reversion must be finite and non-negative; ") + field + " is " +
        decimal_float(reversion));
    raise_corvane_error(in_model(refusal, index, model).message());
}

// Cuts the tape back to its length at the start of the call on every exit, so that
// a call inside a `with` block leaves none of its set-up or paths behind.
struct TapeRestore {
    std::size_t length = tape_node_count();
    ~TapeRestore() { truncate_tape_to(length); }
};

nb::object evaluate(PyObject* self, ContextState& context, PyObject* script, std::uint64_t n_paths,
                    std::uint64_t seed, PyObject* progress) {
    const TapeRestore tape_restore;
    const PricingEnvironment& environment = context.environment;
    ScriptedProduct product = scripted_product_from_py(script);

    MarketIndex discount_index = environment.collateral_index;
    if (product.discount_index) {
        discount_index = *product.discount_index;
    } else if (product.currency != environment.collateral_currency) {
        raise_corvane_error("scripts outside the context base currency require an explicit discount_index");
    }

    ModelTable table = model_table(environment, product);
    if (!table.contains(discount_index))
        raise_corvane_error("no rate model configured for script discount index '" + discount_index.to_string() +
                            "'; supply script.models or context model configurations");
    const std::vector<std::pair<MarketIndex, ModelConfiguration>> models = std::move(table).sorted();

    std::vector<CurveElement> curves;
    curves.reserve(models.size());
    for (const auto& [index, model] : models) {
        const CurveElement* curve = PricingEnvironment::find_curve(environment.element_maps.discount_curves, index);
        if (curve == nullptr) raise_corvane_error("no bootstrapped curve for script model '" + index.to_string() + "'");
        curves.push_back(*curve);
    }

    const QuoteStore& quotes = environment.quotes_in_use();
    const Date reference_date = quotes.reference_date();
    // The rate models run on the Hull-White model's own time axis, whatever day
    // counter places the curves' pillars.
    LgmModelDescription description(product.currency, discount_index, reference_date, hull_white_time_axis);
    description.set_path_count(n_paths);
    description.set_seed(seed);

    for (std::size_t i = 0; i < models.size(); ++i) {
        const MarketIndex& index = models[i].first;
        // The model's parameters are held to their ranges here, where the script
        // reads them, then to a script's own need of a mean reversion.
        if (const Result<void> ranged = check_model(index, models[i].second); !ranged)
            raise_core_error(ranged.error());
        ModelConfiguration::Lgm lgm = lgm_model(index, models[i].second);
        check_script_reversion(index, models[i].second, lgm.lambda);
        // Calibrated over the market's own curve, as the pricers calibrate.
        const CurveReadGuard borrowed = curves[i].borrow();
        const PlainCurveView market_curve(*borrowed);
        auto plain_curve = std::make_shared<const CurveOnModelAxis<double>>(
            hull_white_curve<double>(market_curve, reference_date));
        const LgmRateModel<double> plain = value_or_raise(LgmRateModel<double>::from_configuration(
            ModelConfiguration{lgm}, index, plain_curve, environment, quotes, environment.quote_level));
        // Constants: a script's means are never swept.
        std::vector<SigmaNode<DualFwd>> schedule;
        schedule.reserve(plain.sigma_schedule().size());
        for (const auto& [time, sigma] : plain.sigma_schedule()) schedule.emplace_back(time, DualFwd(sigma));
        DualFwd lambda(lgm.lambda);
        // The model keeps the curve, and a read borrow of it, for the whole valuation.
        LgmRateModel<DualFwd> rate_model = value_or_raise(
            LgmRateModel<DualFwd>::create(std::move(lambda), curves[i].curve.borrow_shared(), std::move(schedule)));
        description.add_rate_model(index, std::move(rate_model));
    }
    LgmMarketModel market_model(std::move(description));

    ParsedScript parsed = parse_scripted_product_events(product);
    IndexedScript indexed = value_or_raise(
        VarIndexer::index_script(std::move(parsed), reference_date, product.currency, discount_index));
    std::vector<MarketIndex> modelled;
    modelled.reserve(models.size());
    for (const auto& entry : models) modelled.push_back(entry.first);
    std::vector<MarketIndex> curve_indices;
    for (const auto& entry : environment.element_maps.discount_curves) curve_indices.push_back(entry.first);
    if (const Result<void> lookups = check_script_lookups(indexed, ScriptValuationMarket{modelled, curve_indices, false});
        !lookups) {
        raise_core_error(lookups.error());
    }
    // The paths run on this thread with the interpreter released; the curves they
    // read stay borrowed by the models, and the context by the call.
    CallProgress call(self, "PricingContext.evaluate_script()", true, progress);
    const ScriptMeans means = value_or_raise(call.run_released([&](RunMonitor& monitor) {
        return simulate_script(indexed, market_model, product.result_variable, &monitor);
    }));

    nb::dict result;
    for (const auto& [name, value] : means) {
        nb::object key = text_object(name);
        nb::object number = nb::steal(PyFloat_FromDouble(value));
        if (!number.is_valid() || PyDict_SetItem(result.ptr(), key.ptr(), number.ptr()) < 0) throw_pending();
    }
    return result;
}

}  // namespace

PyObject* context_evaluate_script(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<4> signature{
            "PricingContext.evaluate_script()",
            {{{"script"}, {"n_paths", false}, {"seed", false}, {"progress", false, true}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        ContextPayload& held = payload<ContextPayload>(self);
        ContextState& context = held.state.get();
        BorrowState::Shared borrow(held.borrow);
        // A path count is an integer, never a truth value, as in the records (the kit's
        // integer reading refuses one). A count of 0 is refused after the context
        // check, a negative one or one above the bound as the argument is read.
        if (bound[1] != nullptr && is_truth_value(bound[1])) (void)integer_argument(bound[1], "n_paths");
        const std::uint64_t n_paths =
            bound[1] != nullptr ? integer_in_range(bound[1], "n_paths", max_path_count, path_count_outside) : 1000;
        const std::uint64_t seed =
            bound[2] != nullptr ? integer_in_range(bound[2], "seed", UINT64_MAX, seed_outside) : 42;
        PyObject* progress = progress_argument(bound[3], "progress");
        refuse_inside_run(self, "PricingContext.evaluate_script()", RunNeed::Run);
        if (!context.initialized) raise_corvane_error(not_initialized_message);
        if (n_paths == 0) raise_error(PyExc_ValueError, path_count_refusal(1, "0", "positive"));
        return evaluate(self, context, bound[0], n_paths, seed, progress);
    });
}

}  // namespace corvane::py
