// The option and futures classes: FxOption, EquityOption, CapFloor, CapletFloorlet,
// RateFutures and EuropeanSwaption.

#include <cmath>

#include "conv/calendar.hpp"
#include "conv/date.hpp"
#include "conv/strike.hpp"
#include "trades/trade_classes.hpp"

namespace corvane::py::trades {

namespace {

// A strike in any of its forms whose number (the absolute or relative value) is finite.
Strike finite_strike(PyObject* value, const char* class_name) {
    const Strike strike = strike_from_py(value);
    if (!std::isfinite(strike.value()))
        raise_error(PyExc_ValueError,
                    std::string(class_name) + " strike must be finite, got " + plain_float(strike.value()));
    return strike;
}

}  // namespace

// ---- FxOption ----

const char* const FxOption::doc =
    "FxOption(identifier, expiry_date, strike, option_type, base_currency, quote_currency)\n--\n\n"
    "A European FX option.";

FxOptionTerms FxOption::make(PyObject* args, PyObject* kwargs) {
    static const Signature<6> signature{
        "FxOption.__new__()",
        {{{"identifier"}, {"expiry_date"}, {"strike"}, {"option_type"}, {"base_currency"}, {"quote_currency"}}}};
    auto bound = bind(signature, args, kwargs);
    FxOptionTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.strike = finite_number(bound[2], "FxOption", "strike");
    terms.expiry_date = date_from_py(bound[1]);
    terms.option_type = OptionTypeClass::native_from_py(bound[3]);
    terms.base_currency = currency_from_py(bound[4]);
    terms.quote_currency = currency_from_py(bound[5]);
    return terms;
}

std::string FxOption::repr(const FxOptionTerms& terms) {
    return "FxOption(identifier=" + quoted(terms.identifier) + ", expiry_date=" + quoted(terms.expiry_date) +
           ", strike=" + plain_float(terms.strike) + ")";
}

PyTypeObject* FxOption::build() { return FxOptionClass::build(); }

// ---- EquityOption ----

const char* const EquityOption::doc =
    "EquityOption(identifier, market_index, expiry_date, strike, option_type)\n--\n\nA European equity option.";

EquityOptionTerms EquityOption::make(PyObject* args, PyObject* kwargs) {
    static const Signature<5> signature{
        "EquityOption.__new__()", {{{"identifier"}, {"market_index"}, {"expiry_date"}, {"strike"}, {"option_type"}}}};
    auto bound = bind(signature, args, kwargs);
    EquityOptionTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.market_index = market_index_from_py(bound[1]);
    terms.expiry_date = date_from_py(bound[2]);
    terms.strike = finite_strike(bound[3], "EquityOption");
    terms.option_type = OptionTypeClass::native_from_py(bound[4]);
    return terms;
}

std::string EquityOption::repr(const EquityOptionTerms& terms) {
    return "EquityOption(identifier=" + quoted(terms.identifier) + ", expiry_date=" + quoted(terms.expiry_date) + ")";
}

PyTypeObject* EquityOption::build() { return EquityOptionClass::build(); }

// ---- CapFloor ----

const char* const CapFloor::doc =
    "CapFloor(identifier, start_date, maturity_date, strike, notional, currency, market_index, cap_floor_type, "
    "frequency=None)\n--\n\nAn interest-rate cap or floor.";

CapFloorTerms CapFloor::make(PyObject* args, PyObject* kwargs) {
    static const Signature<9> signature{
        "CapFloor.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"strike"}, {"notional"}, {"currency"},
          {"market_index"}, {"cap_floor_type"}, {"frequency", false}}}};
    auto bound = bind(signature, args, kwargs);
    CapFloorTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.strike = finite_number(bound[3], "CapFloor", "strike");
    terms.notional = finite_number(bound[4], "CapFloor", "notional");
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.market_index = market_index_from_py(bound[6]);
    terms.currency = currency_from_py(bound[5]);
    terms.cap_floor_type = CapFloorTypeClass::native_from_py(bound[7]);
    terms.frequency = enum_or<FrequencyClass>(bound, 8, terms.frequency);
    return terms;
}

std::string CapFloor::repr(const CapFloorTerms& terms) {
    return "CapFloor(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ", strike=" + plain_float(terms.strike) +
           ", notional=" + plain_float(terms.notional) + ")";
}

PyTypeObject* CapFloor::build() { return CapFloorClass::build(); }

// ---- CapletFloorlet ----

const char* const CapletFloorlet::doc =
    "CapletFloorlet(identifier, fixing_date, start_accrual_date, end_accrual_date, payment_date, strike, currency, "
    "market_index, payoff_type)\n--\n\nA single caplet or floorlet.";

CapletFloorletTerms CapletFloorlet::make(PyObject* args, PyObject* kwargs) {
    static const Signature<9> signature{
        "CapletFloorlet.__new__()",
        {{{"identifier"}, {"fixing_date"}, {"start_accrual_date"}, {"end_accrual_date"}, {"payment_date"},
          {"strike"}, {"currency"}, {"market_index"}, {"payoff_type"}}}};
    auto bound = bind(signature, args, kwargs);
    CapletFloorletTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.market_index = market_index_from_py(bound[7]);
    terms.currency = currency_from_py(bound[6]);
    terms.fixing_date = date_from_py(bound[1]);
    terms.start_accrual_date = date_from_py(bound[2]);
    terms.end_accrual_date = date_from_py(bound[3]);
    terms.payment_date = date_from_py(bound[4]);
    terms.payoff_type = CapletFloorletTypeClass::native_from_py(bound[8]);
    terms.strike = finite_strike(bound[5], "CapletFloorlet");
    return terms;
}

std::string CapletFloorlet::repr(const CapletFloorletTerms& terms) {
    return "CapletFloorlet(identifier=" + quoted(terms.identifier) + ", fixing_date=" + quoted(terms.fixing_date) +
           ")";
}

PyTypeObject* CapletFloorlet::build() { return CapletFloorletClass::build(); }

// ---- RateFutures ----

const char* const RateFutures::doc =
    "RateFutures(identifier, start_date, end_date, futures_price, market_index, contract_size=None)\n--\n\n"
    "An exchange-traded interest-rate futures position.";

RateFuturesTerms RateFutures::make(PyObject* args, PyObject* kwargs) {
    static const Signature<6> signature{
        "RateFutures.__new__()",
        {{{"identifier"}, {"start_date"}, {"end_date"}, {"futures_price"}, {"market_index"},
          {"contract_size", false}}}};
    auto bound = bind(signature, args, kwargs);
    RateFuturesTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.futures_price = number_argument(bound[3], "futures_price");
    terms.contract_size = optional_number(bound, 5, "contract_size");
    terms.market_index = market_index_from_py(bound[4]);
    terms.start_date = date_from_py(bound[1]);
    terms.end_date = date_from_py(bound[2]);
    return terms;
}

std::string RateFutures::repr(const RateFuturesTerms& terms) {
    return "RateFutures(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", end_date=" + quoted(terms.end_date) + ", futures_price=" + plain_float(terms.futures_price) + ")";
}

PyTypeObject* RateFutures::build() { return RateFuturesClass::build(); }

// ---- EuropeanSwaption ----

const char* const EuropeanSwaption::doc =
    "EuropeanSwaption(identifier, expiry_date, maturity_date, strike, notional, currency, market_index, "
    "swaption_type=None, day_counter=None, compounding=None, rate_frequency=None, fixed_leg_frequency=None, "
    "floating_leg_frequency=None, calendar=None)\n--\n\n"
    "European option to enter a payer or receiver fixed/floating swap at expiry.";

EuropeanSwaptionTerms EuropeanSwaption::make(PyObject* args, PyObject* kwargs) {
    static const Signature<14> signature{
        "EuropeanSwaption.__new__()",
        {{{"identifier"}, {"expiry_date"}, {"maturity_date"}, {"strike"}, {"notional"}, {"currency"},
          {"market_index"}, {"swaption_type", false}, {"day_counter", false}, {"compounding", false},
          {"rate_frequency", false}, {"fixed_leg_frequency", false}, {"floating_leg_frequency", false},
          {"calendar", false}}}};
    auto bound = bind(signature, args, kwargs);
    EuropeanSwaptionTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.strike = number_argument(bound[3], "strike");
    terms.notional = number_argument(bound[4], "notional");
    terms.expiry_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    if (!std::isfinite(terms.strike) || !std::isfinite(terms.notional) || terms.notional < 0.0 ||
        !(terms.expiry_date < terms.maturity_date))
        raise_error(PyExc_ValueError,
                    "swaption requires finite strike, non-negative finite notional, and maturity after expiry");
    terms.currency = currency_from_py(bound[5]);
    terms.market_index = market_index_from_py(bound[6]);
    terms.swaption_type = enum_or<SwaptionTypeClass>(bound, 7, terms.swaption_type);
    terms.day_counter = enum_or<DayCounterClass>(bound, 8, terms.day_counter);
    terms.compounding = enum_or<CompoundingClass>(bound, 9, terms.compounding);
    terms.rate_frequency = enum_or<FrequencyClass>(bound, 10, terms.rate_frequency);
    terms.fixed_leg_frequency = enum_or<FrequencyClass>(bound, 11, terms.fixed_leg_frequency);
    terms.floating_leg_frequency = enum_or<FrequencyClass>(bound, 12, terms.floating_leg_frequency);
    if (bound.given(13)) terms.calendar = calendar_from_py(bound[13]);
    return terms;
}

// The swaption prints with Instrument's form.
std::string EuropeanSwaption::repr(const EuropeanSwaptionTerms& terms) {
    return "Instrument(identifier=" + quoted(terms.identifier) + ")";
}

PyTypeObject* EuropeanSwaption::build() {
    using C = EuropeanSwaptionClass;
    using T = EuropeanSwaptionTerms;
    static PyMethodDef methods[] = {C::from_dict_def(), C::from_json_def(), C::to_dict_def(), C::reduce_def(),
                                    {nullptr, nullptr, 0, nullptr}};
    static PyGetSetDef getset[] = {
        C::identifier_def(),
        {"notional", &C::getter<&T::notional>, nullptr, nullptr, nullptr},
        {"strike", &C::getter<&T::strike>, nullptr, nullptr, nullptr},
        {"swaption_type", &C::getter<&T::swaption_type>, nullptr, nullptr, nullptr},
        {"expiry_date", &C::getter<&T::expiry_date>, nullptr, nullptr, nullptr},
        {"maturity_date", &C::getter<&T::maturity_date>, nullptr, nullptr, nullptr},
        dict_getset(),
        {nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    return C::build<false>(methods, getset);
}

}  // namespace corvane::py::trades
