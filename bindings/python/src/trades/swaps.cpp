// The swap classes: Swap, BasisSwap, FixFloatCrossCurrencySwap, CrossCurrencySwap.
// Typed parameters (identifier, amounts, rates, spreads) are read first, then the
// flexible ones through their converters, in the order each class gives.

#include "conv/date.hpp"
#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

// ---- Swap ----

const char* const Swap::doc =
    "Swap(identifier, start_date, maturity_date, notional, fixed_rate, currency, market_index, spread=None, "
    "day_counter=None, compounding=None, rate_frequency=None, fixed_leg_frequency=None, "
    "floating_leg_frequency=None)\n--\n\nA vanilla fixed-vs-floating interest rate swap.";

SwapTerms Swap::make(PyObject* args, PyObject* kwargs) {
    static const Signature<13> signature{
        "Swap.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"notional"}, {"fixed_rate"}, {"currency"},
          {"market_index"}, {"spread", false}, {"day_counter", false}, {"compounding", false},
          {"rate_frequency", false}, {"fixed_leg_frequency", false}, {"floating_leg_frequency", false}}}};
    auto bound = bind(signature, args, kwargs);
    SwapTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.notional = number_argument(bound[3], "notional");
    terms.fixed_rate = number_argument(bound[4], "fixed_rate");
    terms.spread = optional_number(bound, 7, "spread");
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.currency = currency_from_py(bound[5]);
    terms.market_index = market_index_from_py(bound[6]);
    terms.day_counter = enum_or<DayCounterClass>(bound, 8, terms.day_counter);
    terms.compounding = enum_or<CompoundingClass>(bound, 9, terms.compounding);
    terms.rate_frequency = enum_or<FrequencyClass>(bound, 10, terms.rate_frequency);
    terms.fixed_leg_frequency = enum_or<FrequencyClass>(bound, 11, terms.fixed_leg_frequency);
    terms.floating_leg_frequency = enum_or<FrequencyClass>(bound, 12, terms.floating_leg_frequency);
    return terms;
}

std::string Swap::repr(const SwapTerms& terms) {
    return "Swap(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ", notional=" + plain_float(terms.notional) +
           ", fixed_rate=" + plain_float(terms.fixed_rate) + ")";
}

PyTypeObject* Swap::build() {
    using C = SwapClass;
    static PyMethodDef methods[] = {C::from_dict_def(), C::from_json_def(), C::to_dict_def(), C::reduce_def(),
                                    {nullptr, nullptr, 0, nullptr}};
    static PyGetSetDef getset[] = {
        C::identifier_def(),
        {"start_date", &C::getter<&SwapTerms::start_date>, nullptr, nullptr, nullptr},
        {"maturity_date", &C::getter<&SwapTerms::maturity_date>, nullptr, nullptr, nullptr},
        {"notional", &C::getter<&SwapTerms::notional>, nullptr, nullptr, nullptr},
        {"fixed_rate", &C::getter<&SwapTerms::fixed_rate>, nullptr, nullptr, nullptr},
        {"currency", &C::getter<&SwapTerms::currency>, nullptr, nullptr, nullptr},
        {"market_index", &C::getter<&SwapTerms::market_index>, nullptr, nullptr, nullptr},
        dict_getset(),
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return C::build(methods, getset);
}

// ---- BasisSwap ----

const char* const BasisSwap::doc =
    "BasisSwap(identifier, start_date, maturity_date, notional, currency, pay_market_index, receive_market_index, "
    "pay_spread=None, receive_spread=None, pay_leg_frequency=None, receive_leg_frequency=None)\n--\n\n"
    "A float-vs-float single-currency basis swap.";

BasisSwapTerms BasisSwap::make(PyObject* args, PyObject* kwargs) {
    static const Signature<11> signature{
        "BasisSwap.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"notional"}, {"currency"}, {"pay_market_index"},
          {"receive_market_index"}, {"pay_spread", false}, {"receive_spread", false}, {"pay_leg_frequency", false},
          {"receive_leg_frequency", false}}}};
    auto bound = bind(signature, args, kwargs);
    BasisSwapTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.notional = number_argument(bound[3], "notional");
    terms.pay_spread = optional_number(bound, 7, "pay_spread");
    terms.receive_spread = optional_number(bound, 8, "receive_spread");
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.currency = currency_from_py(bound[4]);
    terms.pay_market_index = market_index_from_py(bound[5]);
    terms.receive_market_index = market_index_from_py(bound[6]);
    terms.pay_leg_frequency = enum_or<FrequencyClass>(bound, 9, terms.pay_leg_frequency);
    terms.receive_leg_frequency = enum_or<FrequencyClass>(bound, 10, terms.receive_leg_frequency);
    return terms;
}

std::string BasisSwap::repr(const BasisSwapTerms& terms) {
    return "BasisSwap(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ", notional=" + plain_float(terms.notional) + ")";
}

PyTypeObject* BasisSwap::build() { return BasisSwapClass::build(); }

// ---- FixFloatCrossCurrencySwap ----

const char* const FixFloatCrossCurrencySwap::doc =
    "FixFloatCrossCurrencySwap(identifier, start_date, maturity_date, domestic_notional, foreign_notional, "
    "fixed_rate, domestic_currency, foreign_currency, floating_index, spread=None, day_counter=None, "
    "compounding=None, rate_frequency=None, domestic_leg_frequency=None, foreign_leg_frequency=None)\n--\n\n"
    "A fixed-vs-float cross-currency swap.";

FixFloatCrossCurrencySwapTerms FixFloatCrossCurrencySwap::make(PyObject* args, PyObject* kwargs) {
    static const Signature<15> signature{
        "FixFloatCrossCurrencySwap.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"domestic_notional"}, {"foreign_notional"},
          {"fixed_rate"}, {"domestic_currency"}, {"foreign_currency"}, {"floating_index"}, {"spread", false},
          {"day_counter", false}, {"compounding", false}, {"rate_frequency", false},
          {"domestic_leg_frequency", false}, {"foreign_leg_frequency", false}}}};
    auto bound = bind(signature, args, kwargs);
    FixFloatCrossCurrencySwapTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.domestic_notional = number_argument(bound[3], "domestic_notional");
    terms.foreign_notional = number_argument(bound[4], "foreign_notional");
    terms.fixed_rate = number_argument(bound[5], "fixed_rate");
    terms.spread = optional_number(bound, 9, "spread");
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.domestic_currency = currency_from_py(bound[6]);
    terms.foreign_currency = currency_from_py(bound[7]);
    terms.floating_index = market_index_from_py(bound[8]);
    terms.day_counter = enum_or<DayCounterClass>(bound, 10, terms.day_counter);
    terms.compounding = enum_or<CompoundingClass>(bound, 11, terms.compounding);
    terms.rate_frequency = enum_or<FrequencyClass>(bound, 12, terms.rate_frequency);
    terms.domestic_leg_frequency = enum_or<FrequencyClass>(bound, 13, terms.domestic_leg_frequency);
    terms.foreign_leg_frequency = enum_or<FrequencyClass>(bound, 14, terms.foreign_leg_frequency);
    return terms;
}

std::string FixFloatCrossCurrencySwap::repr(const FixFloatCrossCurrencySwapTerms& terms) {
    return "FixFloatCrossCurrencySwap(identifier=" + quoted(terms.identifier) +
           ", start_date=" + quoted(terms.start_date) + ", maturity_date=" + quoted(terms.maturity_date) + ")";
}

PyTypeObject* FixFloatCrossCurrencySwap::build() { return FixFloatCrossCurrencySwapClass::build(); }

// ---- CrossCurrencySwap ----

const char* const CrossCurrencySwap::doc =
    "CrossCurrencySwap(identifier, start_date, maturity_date, domestic_notional, foreign_notional, "
    "domestic_currency, foreign_currency, domestic_market_index, foreign_market_index, domestic_spread=0.0, "
    "foreign_spread=0.0, domestic_leg_frequency=None, foreign_leg_frequency=None)\n--\n\n"
    "A float-vs-float cross-currency swap.";

CrossCurrencySwapTerms CrossCurrencySwap::make(PyObject* args, PyObject* kwargs) {
    static const Signature<13> signature{
        "CrossCurrencySwap.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"domestic_notional"}, {"foreign_notional"},
          {"domestic_currency"}, {"foreign_currency"}, {"domestic_market_index"}, {"foreign_market_index"},
          {"domestic_spread", false}, {"foreign_spread", false}, {"domestic_leg_frequency", false},
          {"foreign_leg_frequency", false}}}};
    auto bound = bind(signature, args, kwargs);
    CrossCurrencySwapTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.domestic_notional = number_argument(bound[3], "domestic_notional");
    terms.foreign_notional = number_argument(bound[4], "foreign_notional");
    // The spreads default to 0.0, not None: a None passed is refused like any non-number.
    if (bound[9] != nullptr) terms.domestic_spread = number_argument(bound[9], "domestic_spread");
    if (bound[10] != nullptr) terms.foreign_spread = number_argument(bound[10], "foreign_spread");
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.domestic_currency = currency_from_py(bound[5]);
    terms.foreign_currency = currency_from_py(bound[6]);
    terms.domestic_market_index = market_index_from_py(bound[7]);
    terms.foreign_market_index = market_index_from_py(bound[8]);
    terms.domestic_leg_frequency = enum_or<FrequencyClass>(bound, 11, terms.domestic_leg_frequency);
    terms.foreign_leg_frequency = enum_or<FrequencyClass>(bound, 12, terms.foreign_leg_frequency);
    return terms;
}

std::string CrossCurrencySwap::repr(const CrossCurrencySwapTerms& terms) {
    return "CrossCurrencySwap(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ")";
}

PyTypeObject* CrossCurrencySwap::build() {
    using C = CrossCurrencySwapClass;
    using T = CrossCurrencySwapTerms;
    static PyMethodDef methods[] = {C::from_dict_def(), C::from_json_def(), C::to_dict_def(), C::reduce_def(),
                                    {nullptr, nullptr, 0, nullptr}};
    static PyGetSetDef getset[] = {
        C::identifier_def(),
        {"start_date", &C::getter<&T::start_date>, nullptr, nullptr, nullptr},
        {"maturity_date", &C::getter<&T::maturity_date>, nullptr, nullptr, nullptr},
        {"domestic_currency", &C::getter<&T::domestic_currency>, nullptr, nullptr, nullptr},
        {"foreign_currency", &C::getter<&T::foreign_currency>, nullptr, nullptr, nullptr},
        {"domestic_market_index", &C::getter<&T::domestic_market_index>, nullptr, nullptr, nullptr},
        {"foreign_market_index", &C::getter<&T::foreign_market_index>, nullptr, nullptr, nullptr},
        dict_getset(),
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return C::build(methods, getset);
}

}  // namespace corvane::py::trades
