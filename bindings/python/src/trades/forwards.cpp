// The deposit, forward and credit classes: FixedRateDeposit, FxForward,
// EquityForward and CreditDefaultSwap.

#include <cmath>

#include "conv/date.hpp"
#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

// ---- FixedRateDeposit ----

const char* const FixedRateDeposit::doc =
    "FixedRateDeposit(identifier, start_date, maturity_date, notional, rate, currency, discount_index=None, "
    "day_counter=None, compounding=None, rate_frequency=None)\n--\n\nA fixed-rate deposit.";

FixedRateDepositTerms FixedRateDeposit::make(PyObject* args, PyObject* kwargs) {
    static const Signature<10> signature{
        "FixedRateDeposit.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"notional"}, {"rate"}, {"currency"},
          {"discount_index", false}, {"day_counter", false}, {"compounding", false}, {"rate_frequency", false}}}};
    auto bound = bind(signature, args, kwargs);
    FixedRateDepositTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.notional = number_argument(bound[3], "notional");
    terms.rate = number_argument(bound[4], "rate");
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.currency = currency_from_py(bound[5]);
    if (bound.given(6)) terms.discount_index = market_index_from_py(bound[6]);
    terms.day_counter = enum_or<DayCounterClass>(bound, 7, terms.day_counter);
    terms.compounding = enum_or<CompoundingClass>(bound, 8, terms.compounding);
    terms.rate_frequency = enum_or<FrequencyClass>(bound, 9, terms.rate_frequency);
    return terms;
}

std::string FixedRateDeposit::repr(const FixedRateDepositTerms& terms) {
    return "FixedRateDeposit(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ", notional=" + plain_float(terms.notional) +
           ", rate=" + plain_float(terms.rate) + ")";
}

PyTypeObject* FixedRateDeposit::build() { return FixedRateDepositClass::build(); }

// ---- FxForward ----

const char* const FxForward::doc =
    "FxForward(identifier, delivery_date, base_currency, quote_currency, forward_price=None, forward_points=None, "
    "day_counter=None, fixing_date=None, settlement_currency=None)\n--\n\n"
    "A deliverable or non-deliverable FX forward.";

FxForwardTerms FxForward::make(PyObject* args, PyObject* kwargs) {
    static const Signature<9> signature{
        "FxForward.__new__()",
        {{{"identifier"}, {"delivery_date"}, {"base_currency"}, {"quote_currency"}, {"forward_price", false},
          {"forward_points", false}, {"day_counter", false}, {"fixing_date", false},
          {"settlement_currency", false}}}};
    auto bound = bind(signature, args, kwargs);
    FxForwardTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.forward_price = optional_finite_number(bound, 4, "FxForward", "forward_price");
    terms.forward_points = optional_finite_number(bound, 5, "FxForward", "forward_points");
    terms.delivery_date = date_from_py(bound[1]);
    terms.base_currency = currency_from_py(bound[2]);
    terms.quote_currency = currency_from_py(bound[3]);
    terms.day_counter = optional_enum<DayCounterClass>(bound, 6);
    if (bound.given(7)) terms.fixing_date = date_from_py(bound[7]);
    if (bound.given(8)) terms.settlement_currency = currency_from_py(bound[8]);
    return terms;
}

std::string FxForward::repr(const FxForwardTerms& terms) {
    return "FxForward(identifier=" + quoted(terms.identifier) + ", delivery_date=" + quoted(terms.delivery_date) +
           ")";
}

PyTypeObject* FxForward::build() { return FxForwardClass::build(); }

// ---- EquityForward ----

const char* const EquityForward::doc =
    "EquityForward(identifier, market_index, delivery_date, strike, currency, day_counter=None)\n--\n\n"
    "Equity forward contract; its position size belongs to `Trade`.";

EquityForwardTerms EquityForward::make(PyObject* args, PyObject* kwargs) {
    static const Signature<6> signature{
        "EquityForward.__new__()",
        {{{"identifier"}, {"market_index"}, {"delivery_date"}, {"strike"}, {"currency"}, {"day_counter", false}}}};
    auto bound = bind(signature, args, kwargs);
    EquityForwardTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.strike = number_argument(bound[3], "strike");
    if (!std::isfinite(terms.strike)) raise_error(PyExc_ValueError, "strike must be finite");
    terms.market_index = market_index_from_py(bound[1]);
    terms.delivery_date = date_from_py(bound[2]);
    terms.currency = currency_from_py(bound[4]);
    terms.day_counter = enum_or<DayCounterClass>(bound, 5, terms.day_counter);
    return terms;
}

// The forward prints with Instrument's form.
std::string EquityForward::repr(const EquityForwardTerms& terms) {
    return "Instrument(identifier=" + quoted(terms.identifier) + ")";
}

PyTypeObject* EquityForward::build() {
    using C = EquityForwardClass;
    using T = EquityForwardTerms;
    static PyMethodDef methods[] = {C::from_dict_def(), C::from_json_def(), C::to_dict_def(), C::reduce_def(),
                                    {nullptr, nullptr, 0, nullptr}};
    static PyGetSetDef getset[] = {
        C::identifier_def(),
        {"strike", &C::getter<&T::strike>, nullptr, nullptr, nullptr},
        {"delivery_date", &C::getter<&T::delivery_date>, nullptr, nullptr, nullptr},
        dict_getset(),
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return C::build<false>(methods, getset);
}

// ---- CreditDefaultSwap ----

const char* const CreditDefaultSwap::doc =
    "CreditDefaultSwap(identifier, start_date, maturity_date, spread, currency, credit_index, discount_index, "
    "recovery=None, premium_frequency=None, day_counter=None)\n--\n\nA single-name credit default swap.";

CreditDefaultSwapTerms CreditDefaultSwap::make(PyObject* args, PyObject* kwargs) {
    static const Signature<10> signature{
        "CreditDefaultSwap.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"spread"}, {"currency"}, {"credit_index"},
          {"discount_index"}, {"recovery", false}, {"premium_frequency", false}, {"day_counter", false}}}};
    auto bound = bind(signature, args, kwargs);
    CreditDefaultSwapTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.spread = finite_number(bound[3], "CreditDefaultSwap", "spread");
    terms.recovery = optional_number(bound, 7, "recovery");
    terms.credit_index = market_index_from_py(bound[5]);
    // Any index names a credit entity by its display text.
    if (terms.credit_index.tag() != MarketIndex::Tag::Credit)
        terms.credit_index = MarketIndex::credit(terms.credit_index.to_string());
    terms.discount_index = market_index_from_py(bound[6]);
    terms.currency = currency_from_py(bound[4]);
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.premium_frequency = optional_enum<FrequencyClass>(bound, 8);
    terms.day_counter = optional_enum<DayCounterClass>(bound, 9);
    return terms;
}

std::string CreditDefaultSwap::repr(const CreditDefaultSwapTerms& terms) {
    return "CreditDefaultSwap(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ", spread=" + plain_float(terms.spread) + ")";
}

PyTypeObject* CreditDefaultSwap::build() { return CreditDefaultSwapClass::build(); }

}  // namespace corvane::py::trades
