#include "xva/run_xva.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/pricing_context.hpp"
#include "conv/extract.hpp"
#include "discount_policies/discount_policy.hpp"
#include "extension/pricer_registry.hpp"
#include "extension/trade.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/released_run.hpp"
#include "kit/type_check.hpp"
#include "xva/exposure_profile.hpp"
#include "xva/netting_set_checks.hpp"
#include "xva/netting_set_positions.hpp"
#include "xva/netting_set_run.hpp"
#include "xva/xva_classes.hpp"
#include "xva/xva_engine.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Refuses a trade that a Python pricer registered on the context values in
// `evaluate` (by its class or its instrument's): the run converts the instrument's
// own flows and would leave out whatever the pricer adds.
void refuse_python_priced(const ContextState& context, PyObject* trade) {
    const PricerRegistry::Selection selection = context.registry.select(trade);
    if (!selection.pricer.is_valid()) return;
    const std::string named = type_name(selection.selected_by.ptr());
    const std::string whose = selection.selected_by.ptr() == trade ? "its class " : "its instrument's class ";
    raise_corvane_error(whose + named + " has a Python pricer registered on this context (" +
                        type_name(selection.pricer.ptr()) +
                        "), which run_xva does not call: the run would value the instrument's own flows without "
                        "it. Value the trade with PricingContext.evaluate and leave it out of the netting set, or "
                        "remove the pricer (PricingContext.unregister_pricer) to value the instrument alone");
}

// Every currency the book's bonds, notes and deposits need a risk-free index for and
// the context's fixed_income_policy lacks, refused at once before any set is
// converted (one currency per run otherwise), led by the first such trade's place.
void refuse_lacking_risk_free_indices(const ContextState& context, const std::vector<nb::object>& objects) {
    std::vector<Currency> lacking;
    std::optional<std::string> first_place;
    for (const nb::object& object : objects) {
        const NettingSetView view = netting_set_view(object.ptr());
        for (const nb::object& trade : view.trades) {
            const std::optional<Currency> currency = lacking_risk_free_currency(context, trade.ptr());
            if (!currency) continue;
            if (!first_place) first_place = set_and_trade(view.name, identifier_in_book(trade.ptr()));
            if (std::find(lacking.begin(), lacking.end(), *currency) == lacking.end()) lacking.push_back(*currency);
        }
    }
    if (lacking.empty()) return;
    // The policy in effect: the configured one, else the CSA's currency on its index.
    std::map<Currency, MarketIndex> served;
    if (context.fixed_income_policy) {
        for (const auto& [currency, index] : context.fixed_income_policy->risk_free_indices)
            served.insert_or_assign(currency, index);
    } else {
        served.emplace(context.environment.collateral_currency, context.environment.collateral_index);
    }
    const bool prefer = !context.fixed_income_policy || context.fixed_income_policy->prefer_instrument_index;
    raise_core_error(CoreError::with_context(no_risk_free_index(served, lacking, prefer), *first_place));
}

// The engine's netting sets by name; every trade converted, names unique. The
// claims of bonds, notes and deposits are discounted as their valuation on the
// context discounts them. A book of thousands of trades takes a noticeable time:
// the other threads get the lock between trades, and each trade counts on the
// call's progress (which runs Ctrl-C and the progress callable as the paths do).
std::map<std::string, NettingSet> engine_netting_sets(const ContextState& context,
                                                      const std::vector<nb::object>& objects, CallProgress& progress) {
    refuse_lacking_risk_free_indices(context, objects);
    std::map<std::string, NettingSet> netting_sets;
    std::map<std::string, std::size_t> places;  // each name's place in `objects`
    InterpreterYield yield_lock;
    for (const nb::object& object : objects) {
        NettingSetView view = netting_set_view(object.ptr());
        const std::size_t place = places.size();
        if (const auto first = places.find(view.name); first != places.end())
            raise_corvane_error("duplicate netting set name '" + view.name + "' (netting_sets[" +
                                std::to_string(first->second) + "] and netting_sets[" + std::to_string(place) +
                                "]); give each set a name of its own");
        places.emplace(view.name, place);
        // Each trade's claims are kept apart and joined once at the end: growing one
        // vector of a large set's claims would move them all, without a poll, at
        // every doubling.
        std::vector<std::vector<CashflowClaim>> parts;
        parts.reserve(view.trades.size());
        // The set's CSA decides the curves its trades are discounted on: checked first.
        const Result<void> csa = check_set_csa(context.environment.collateral_currency,
                                               context.environment.collateral_index, view.name, view.csa);
        if (!csa.ok()) raise_core_error(csa.error());
        const SingleCurveCSADiscountPolicy policy(view.csa.collateral_index, view.csa.collateral_currency);
        for (const nb::object& trade : view.trades) {
            yield_lock();
            progress.step();
            std::vector<CashflowClaim> trade_claims;
            std::optional<ValuedDiscount> valued;
            at_place(book_place(view.name, identifier_in_book(trade.ptr()), parts.size()), [&] {
                refuse_python_priced(context, trade.ptr());
                trade_claims = *netting_set_trade_claims(trade.ptr());
                valued = value_or_raise(valued_discount_of(context, trade.ptr()));
            });
            if (valued) {
                // Its refusals name the netting set and the trade of each claim.
                const Result<void> discounted =
                    discount_claims_as_valued(context.environment, *valued, policy, view.name, trade_claims);
                if (!discounted.ok()) raise_core_error(discounted.error());
            }
            parts.push_back(std::move(trade_claims));
        }
        // Joined in the set's own order, whatever order the book lists the trades in.
        std::vector<CashflowClaim> claims = join_trade_claims(std::move(parts), [&] { progress.poll(); });
        NettingSet netting_set = NettingSet::with_csa_terms(std::move(claims), std::move(view.csa));
        netting_set.name = view.name;
        netting_sets.emplace(std::move(view.name), std::move(netting_set));
    }
    return netting_sets;
}

XvaResultValue result_value(XvaRunResult run) {
    XvaResultValue value;
    value.xva_values = std::move(run.values);
    value.sensitivities = std::move(run.sensitivities);
    std::stable_sort(value.sensitivities.begin(), value.sensitivities.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    value.exposures.reserve(run.exposures.size());
    for (const NettingSetExposures& exposures : run.exposures)
        value.exposures.push_back(exposure_profile_record(exposures));
    return value;
}

}  // namespace

PyObject* context_run_xva(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<3> signature{"PricingContext.run_xva()",
                                            {{{"config"}, {"netting_sets"}, {"progress", false, true}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        ContextPayload& held = payload<ContextPayload>(self);
        ContextState& context = held.state.get();
        BorrowState::Shared borrow(held.borrow);
        require_instance(bound[0], xva_config_type(), "config");
        XvaEngineConfig config = xva_config_value(bound[0]);
        const std::vector<nb::object> objects = list_argument(bound[1], "netting_sets", [](PyObject* item) {
            if (!is_instance(item, netting_set_type())) raise_not_instance(item, netting_set_type());
            return nb::borrow(item);
        });
        PyObject* progress = progress_argument(bound[2], "progress");
        refuse_inside_run(self, "PricingContext.run_xva()", RunNeed::Run);
        if (!context.initialized) raise_corvane_error(not_initialized_message);
        // The work in all is counted in trade-paths, units of about the same time: a
        // trade counts one as it is converted and one per path as its netting set's
        // paths run (a netting set without trades as one trade).
        std::uint64_t trades = 0;
        std::uint64_t simulated = 0;
        for (const nb::object& object : objects) {
            const std::uint64_t count = netting_set_view(object.ptr()).trades.size();
            trades += count;
            simulated += std::max<std::uint64_t>(count, 1);
        }
        simulated *= std::max<std::uint64_t>(config.n_paths, 1);
        CallProgress call(self, "PricingContext.run_xva()", false, progress);
        call.monitor().start(trades + simulated);
        std::map<std::string, NettingSet> netting_sets = engine_netting_sets(context, objects, call);
        XvaEngine engine = value_or_raise(build_xva_engine(context.environment, std::move(config)));
        // The run works on the native values alone, with the interpreter released; its
        // monitor counts the sets' paths' work, the simulated share.
        call.listener().share(trades, simulated, trades + simulated);
        XvaRunResult run = value_or_raise(
            call.run_released([&](RunMonitor& monitor) { return run_netting_sets(engine, netting_sets, &monitor); }));
        return create_xva_result(result_value(std::move(run)));
    });
}

}  // namespace corvane::py
