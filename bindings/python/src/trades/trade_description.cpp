#include "trades/trade_description.hpp"

#include "trades/trade_descriptions.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

namespace read {

namespace {

// ValueError "<Class> <parameter> must be finite, got <value>[ at position <i>]
// (identifier '<id>')".
[[noreturn]] void refuse_non_finite(const ArgumentContext& context, double number, std::string_view where = {}) {
    raise_error(PyExc_ValueError, std::string(context.class_name) + " " + context.key + " must be finite, got " +
                                      plain_float(number) + std::string(where) + " (identifier '" +
                                      std::string(context.identifier) + "')");
}

}  // namespace

double amount(PyObject* value, const ArgumentContext& context) {
    const double number = number_argument(value, context.key);
    if (!std::isfinite(number) || number < 0.0)
        raise_error(PyExc_ValueError, "position amounts must be finite and non-negative; use side for direction: " +
                                          std::string(context.class_name) + " " + context.key + " is " +
                                          plain_float(number) + " (identifier '" + std::string(context.identifier) +
                                          "'); give it as a finite number >= 0 and the Trade's side=\"PayShort\" "
                                          "for a short position");
    return number;
}

double positive_number(PyObject* value, const ArgumentContext& context) {
    const double number = finite_number(value, context);
    if (!(number > 0.0))
        raise_error(PyExc_ValueError, std::string(context.class_name) + " " + context.key + " must be positive, got " +
                                          plain_float(number) + " (identifier '" + std::string(context.identifier) +
                                          "')");
    return number;
}

double finite_number(PyObject* value, const ArgumentContext& context) {
    const double number = number_argument(value, context.key);
    if (!std::isfinite(number)) refuse_non_finite(context, number);
    return number;
}

std::vector<double> finite_numbers(PyObject* value, const ArgumentContext& context) {
    std::vector<double> numbers = float_list_argument(value, context.key);
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (!std::isfinite(numbers[i])) refuse_non_finite(context, numbers[i], " at position " + std::to_string(i));
    return numbers;
}

Strike finite_strike(PyObject* value, const ArgumentContext& context) {
    const Strike strike = strike_from_py(value);
    if (!std::isfinite(strike.value())) refuse_non_finite(context, strike.value());
    return strike;
}

MarketIndex credit_index(PyObject* value, const ArgumentContext&) {
    const MarketIndex index = market_index_from_py(value);
    if (index.tag() == MarketIndex::Tag::Credit) return index;
    return MarketIndex::credit(index.to_string());
}

}  // namespace read

// A call window inside a bond's dict form: keys in ascending order, as the bond's own.
nb::object dict_value(const CallScheduleEntry& entry) {
    nb::dict call;
    call["end_date"] = dict_value(entry.end_date);
    call["start_date"] = dict_value(entry.start_date);
    call["strike"] = dict_value(entry.strike);
    return nb::object(std::move(call));
}

void check_swaption(const EuropeanSwaptionTerms& terms) {
    std::string fault;
    if (!std::isfinite(terms.strike)) {
        fault = "strike is " + plain_float(terms.strike) + "; give a finite strike rate";
    } else if (!std::isfinite(terms.notional) || terms.notional < 0.0) {
        fault = "notional is " + plain_float(terms.notional) +
                "; give a finite notional >= 0 (the Trade's side gives the direction)";
    } else if (!(terms.expiry_date < terms.maturity_date)) {
        fault = "maturity_date " + terms.maturity_date.to_string() + " is not after expiry_date " +
                terms.expiry_date.to_string() + "; give a maturity_date after the expiry_date";
    }
    if (!fault.empty())
        raise_error(PyExc_ValueError,
                    "swaption requires finite strike, non-negative finite notional, and maturity after expiry: "
                    "EuropeanSwaption '" + terms.identifier + "' " + fault);
}

void check_equity_forward(const EquityForwardTerms& terms) {
    if (!std::isfinite(terms.strike))
        raise_error(PyExc_ValueError, "strike must be finite: EquityForward '" + terms.identifier + "' has strike " +
                                          plain_float(terms.strike) + "; give the forward price agreed, a finite "
                                          "number in the equity's currency");
}

}  // namespace corvane::py::trades
