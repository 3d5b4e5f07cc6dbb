/*
 * Holds the table of Python classes and fills a module object from it. init_module walks the table
 * in order, asks each entry's holder for its type and passes name and type to
 * add_module_attribute, which lists the name in __all__ and then sets the attribute. The table
 * stores function pointers, so building it creates no class; the holders are called only when a
 * module is filled. A failure leaves as a C++ exception, which ends the walk with the earlier
 * names already added.
 */
#include "lib/registry.hpp"

#include <array>

#include "collateral/discount_policies.hpp"
#include "config/curve_configurations.hpp"
#include "config/model_configurations.hpp"
#include "config/volatility_configurations.hpp"
#include "context/pricing_context.hpp"
#include "curves/zero_rate_curves.hpp"
#include "enums/currency.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "explore/explorers.hpp"
#include "extension/bond_pricing_anchor.hpp"
#include "extension/evaluator.hpp"
#include "extension/instrument.hpp"
#include "extension/market_data_provider.hpp"
#include "extension/pricer.hpp"
#include "extension/trade.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "market/fixing_store.hpp"
#include "market/fx_store.hpp"
#include "market/quote_store.hpp"
#include "market/scenario.hpp"
#include "results/evaluation_results.hpp"
#include "script/scripted_product.hpp"
#include "trades/call_schedule_entry.hpp"
#include "trades/coupon.hpp"
#include "trades/trade_classes.hpp"
#include "values/calendar.hpp"
#include "values/date.hpp"
#include "values/period.hpp"
#include "xva/csa_terms.hpp"
#include "xva/xva_classes.hpp"

namespace corvane::py {

namespace {

// Row order is the order of the names in __all__. The size has to change with the rows: a row too
// many does not compile, while a row too few leaves an entry with a null name and a null holder,
// which init_module skips but registered_classes still hands out.
constexpr std::array<ClassEntry, 73> classes = {{
    {"Level", &LevelClass::type_object},
    {"Currency", &CurrencyClass::type_object},
    {"MarketIndex", &MarketIndexClass::type_object},
    {"Side", &SideClass::type_object},
    {"Compounding", &CompoundingClass::type_object},
    {"Frequency", &FrequencyClass::type_object},
    {"DayCounter", &DayCounterClass::type_object},
    {"TimeUnit", &TimeUnitClass::type_object},
    {"BusinessDayConvention", &BusinessDayConventionClass::type_object},
    {"DateGenerationRule", &DateGenerationRuleClass::type_object},
    {"Request", &RequestClass::type_object},
    {"VolatilityType", &VolatilityTypeClass::type_object},
    {"SmileType", &SmileTypeClass::type_object},
    {"ScenarioType", &ScenarioTypeClass::type_object},
    {"OptionType", &OptionTypeClass::type_object},
    {"CapFloorType", &CapFloorTypeClass::type_object},
    {"CapletFloorletType", &CapletFloorletTypeClass::type_object},
    {"PaymentStructure", &PaymentStructureClass::type_object},
    {"Date", &DateClass::type_object},
    {"Period", &PeriodClass::type_object},
    {"Calendar", &CalendarClass::type_object},
    {"QuoteStore", &quote_store_type},
    {"FixingStore", &fixing_store_type},
    {"FxStore", &fx_store_type},
    {"CurveConfiguration", &CurveConfigurationClass::type_object},
    {"CreditCurveConfiguration", &CreditCurveConfigurationClass::type_object},
    {"VolatilitySurfaceConfiguration", &VolatilitySurfaceConfigurationClass::type_object},
    {"VolatilityCubeConfiguration", &VolatilityCubeConfigurationClass::type_object},
    {"PricerConfiguration", &PricerConfigurationClass::type_object},
    {"SimulationConfiguration", &SimulationConfigurationClass::type_object},
    {"Scenario", &scenario_type},
    {"ZeroRateTermStructure", &zero_rate_term_structure_type},
    {"TenorBasedZeroRateTermStructure", &tenor_based_zero_rate_term_structure_type},
    {"DiscountCurve", &discount_curve_type},
    {"VolatilitySurface", &volatility_surface_type},
    {"VolatilityCube", &volatility_cube_type},
    {"Simulation", &simulation_type},
    {"SingleCurveCSADiscountPolicy", &single_curve_csa_discount_policy_type},
    {"FixedIncomeDiscountPolicy", &fixed_income_discount_policy_type},
    {"BondPricingAnchor", &bond_pricing_anchor_type},
    {"PricingContext", &pricing_context_type},
    {"Instrument", &instrument_type},
    {"Trade", &trade_type},
    {"Pricer", &pricer_type},
    {"MarketDataProvider", &market_data_provider_type},
    {"Evaluator", &evaluator_type},
    {"SwaptionType", &SwaptionTypeClass::type_object},
    {"EquityForward", &trades::EquityForwardClass::type_object},
    {"EuropeanSwaption", &trades::EuropeanSwaptionClass::type_object},
    {"Swap", &trades::SwapClass::type_object},
    {"CrossCurrencySwap", &trades::CrossCurrencySwapClass::type_object},
    {"BasisSwap", &trades::BasisSwapClass::type_object},
    {"FixFloatCrossCurrencySwap", &trades::FixFloatCrossCurrencySwapClass::type_object},
    {"FixedRateBond", &trades::FixedRateBondClass::type_object},
    {"Coupon", &trades::CouponClass::type_object},
    {"CallScheduleEntry", &trades::CallScheduleEntryClass::type_object},
    {"SteppedCouponBond", &trades::SteppedCouponBondClass::type_object},
    {"FloatingRateNote", &trades::FloatingRateNoteClass::type_object},
    {"FixedRateDeposit", &trades::FixedRateDepositClass::type_object},
    {"FxForward", &trades::FxForwardClass::type_object},
    {"FxOption", &trades::FxOptionClass::type_object},
    {"EquityOption", &trades::EquityOptionClass::type_object},
    {"CreditDefaultSwap", &trades::CreditDefaultSwapClass::type_object},
    {"CapFloor", &trades::CapFloorClass::type_object},
    {"CapletFloorlet", &trades::CapletFloorletClass::type_object},
    {"RateFutures", &trades::RateFuturesClass::type_object},
    {"ScriptedProduct", &ScriptedProductClass::type_object},
    {"EvaluationResults", &evaluation_results_type},
    {"XvaConfig", &xva_config_type},
    {"CsaTerms", &csa_terms_type},
    {"NettingSet", &netting_set_type},
    {"XvaResult", &xva_result_type},
    {"ExposureProfile", &exposure_profile_type},
}};

// Appends `name` to the module's __all__ (made when missing) and sets the attribute.
void add_module_attribute(PyObject* module, const char* name, PyObject* value) {
    // A new reference when not null, so each way out below has to release it exactly once.
    PyObject* all = PyObject_GetAttrString(module, "__all__");
    if (all == nullptr) {
        // Only a missing attribute means that the list has yet to be made; another lookup error
        // stays set and is thrown as it is.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_pending();
        PyErr_Clear();
        all = PyList_New(0);
        if (all == nullptr) throw_pending();
        // The new list is stored on the module before the append, so the name added through this
        // reference shows up in the module's __all__ and the next call finds the same list.
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            throw_pending();
        }
    }
    // An __all__ that is already there may be something else, such as a tuple, which PyList_Append
    // cannot extend. A list subclass passes.
    if (!PyList_Check(all)) {
        PyObject* held = all;
        Py_DECREF(all);  // the module still holds it
        raise_not_instance(held, &PyList_Type);
    }
    PyObject* text = PyUnicode_FromString(name);
    // PyList_Append takes its own reference to the text, so the local one is released whether or
    // not the append worked; Py_XDECREF also covers a text that could not be made.
    bool appended = text != nullptr && PyList_Append(all, text) == 0;
    Py_XDECREF(text);
    Py_DECREF(all);
    if (!appended) throw InternalFault("could not append __name__ to __all__");
    // The attribute takes its own reference to value, so the caller keeps the one it had.
    if (PyObject_SetAttrString(module, name, value) < 0) throw_pending();
}

}  // namespace

// The span views the constexpr array, which lives for the whole process, so callers may keep it.
std::span<const ClassEntry> registered_classes() { return classes; }

void init_module(PyObject* module) {
    // On a module with no __all__ yet, the first row gives ["Level"], the second ["Level",
    // "Currency"], and after the 73 rows and the two exception classes the list holds 75 names.
    for (const ClassEntry& entry : classes) {
        if (entry.type_object == nullptr) continue;
        PyTypeObject* type = entry.type_object();
        add_module_attribute(module, entry.name, reinterpret_cast<PyObject*>(type));
    }
    // The exception classes are not rows of the table, so registered_classes() does not include
    // them and they come last in __all__.
    add_module_attribute(module, "CorvaneError", corvane_error_type());
    // Named so that a caller can catch a broken invariant apart from a refusal.
    add_module_attribute(module, "InternalFault", internal_fault_type());
}

}  // namespace corvane::py
