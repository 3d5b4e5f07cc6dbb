/*
 * Reads the Python values given to a trade's constructor and refuses those that break a rule, with
 * a message that names the class, the parameter and the trade's identifier. The functions in
 * `read` turn one Python object into a native value; those in `rule` then judge a native value and
 * return nothing, so that coming back at all means the value held. The check functions for a terms
 * record come after both, because they compare fields with one another or pass them to the native
 * library's own rules. Each refusal raises a Python exception, so the first fault found is the one
 * reported.
 */
#include "trades/trade_description.hpp"

#include "instruments/amounts.hpp"
#include "instruments/fixedincome/call_schedule.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "quotes/unit_checks.hpp"
#include "trades/trade_descriptions.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

namespace read {

namespace {

// " (identifier '<id>')", the identifier quoted as messages quote outside text.
std::string of_identifier(const ArgumentContext& context) {
    return " (identifier '" + readable_text(context.identifier) + "')";
}

// ValueError "<Class> <parameter> must be finite, got <value>[ at position <i>]
// (identifier '<id>')".
[[noreturn]] void refuse_non_finite(const ArgumentContext& context, double number, std::string_view where = {}) {
    raise_error(PyExc_ValueError, std::string(context.class_name) + " " + context.key + " must be finite, got " +
                                      message_float(number) + std::string(where) + of_identifier(context));
}

// ValueError "<Class> <parameter> must be <range>, got <value> (identifier '<id>')".
[[noreturn]] void refuse_outside(const ArgumentContext& context, std::string_view range, double number,
                                 std::string_view hint = {}) {
    raise_error(PyExc_ValueError, std::string(context.class_name) + " " + context.key + " must be " +
                                      std::string(range) + ", got " + message_float(number) + of_identifier(context) +
                                      std::string(hint));
}

// TypeError "<Class> <parameter> takes a number, got bool <value> (identifier
// '<id>')" for a truth value (Python's or numpy's bool).
void refuse_truth_value(PyObject* value, const ArgumentContext& context) {
    // Python's bool is a subclass of int, so a number reader could take True for 1; the test has
    // to come before the value is read as a number.
    if (!is_truth_value(value)) return;
    const int truth = PyObject_IsTrue(value);
    // PyObject_IsTrue returns -1 with a Python exception already set; that exception is passed on
    // instead of being replaced by the TypeError below.
    if (truth < 0) throw_pending();
    raise_error(PyExc_TypeError, std::string(context.class_name) + " " + context.key + " takes a number, got bool " +
                                     (truth == 1 ? "True" : "False") + of_identifier(context));
}

}  // namespace

double number(PyObject* value, const ArgumentContext& context) {
    refuse_truth_value(value, context);
    return number_argument(value, context.key);
}

Strike strike(PyObject* value, const ArgumentContext& context) {
    refuse_truth_value(value, context);  // the number form takes numbers only
    return strike_from_py(value);
}

// An index that already carries the Credit tag is returned as it is. One read under another tag is
// turned back into its text and wrapped as a credit index, so a plain name works as well as the
// tagged form. The context is unnamed because this reader raises no message of its own.
MarketIndex credit_index(PyObject* value, const ArgumentContext&) {
    const MarketIndex index = market_index_from_py(value);
    if (index.tag() == MarketIndex::Tag::Credit) return index;
    return MarketIndex::credit(index.to_string());
}

}  // namespace read

namespace rule {

void finite(const double& number, const ArgumentContext& context) {
    if (!std::isfinite(number)) read::refuse_non_finite(context, number);
}

void amount(const double& number, const ArgumentContext& context) {
    const Result<double> checked = position_amount(number, std::string(context.class_name) + " " + context.key);
    // The native rule supplies the message's opening, already holding the class and parameter
    // passed to it; only the identifier and the advice on short positions are added here.
    if (!checked)
        raise_error(PyExc_ValueError, checked.error().message() + read::of_identifier(context) +
                                          "; give it as a finite number >= 0 and the Trade's side=\"PayShort\" "
                                          "for a short position");
}

void face_amount(const double& face, const ArgumentContext& context) {
    // The general amount rule runs first, so a face of -100 gets its advice to use the Trade's
    // side. A face of 0 is a valid amount and falls to the range test below, whose message speaks
    // of principal.
    amount(face, context);
    if (!bond_face_range.contains(face))
        read::refuse_outside(context, bond_face_range.text, face,
                             "; a bond without principal has no price, yield or spread");
}

void in_range(const NumberRange& range, double number, const ArgumentContext& context) {
    // Finiteness is tested before the range, so NaN or infinity is reported as not finite and the
    // range message is left for finite numbers.
    finite(number, context);
    if (!range.contains(number)) read::refuse_outside(context, range.text, number);
}

void positive(const double& number, const ArgumentContext& context) {
    finite(number, context);
    if (!(number > 0.0))
        raise_error(PyExc_ValueError, std::string(context.class_name) + " " + context.key + " must be positive, got " +
                                          message_float(number) + read::of_identifier(context));
}

// Stops at the first bad element and gives its zero-based position: [1.0, nan, inf] is refused "at
// position 1". An empty list passes, since emptiness is judged elsewhere.
void finite_numbers(const std::vector<double>& numbers, const ArgumentContext& context) {
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (!std::isfinite(numbers[i]))
            read::refuse_non_finite(context, numbers[i], " at position " + std::to_string(i));
}

void finite_strike(const Strike& strike, const ArgumentContext& context) {
    if (!std::isfinite(strike.value())) read::refuse_non_finite(context, strike.value());
}

// Only an absolute strike has to be positive. A relative one is an offset, so -5.0 is accepted
// there while an absolute -5.0 is refused; every kind must still be finite.
void positive_strike(const Strike& strike, const ArgumentContext& context) {
    finite_strike(strike, context);
    if (strike.kind() == Strike::Kind::Absolute && !positive_range.contains(strike.value()))
        read::refuse_outside(context, positive_range.text, strike.value());
}

}  // namespace rule

void check_period_order(const char* class_name, std::string_view identifier, Date start, const char* end_key,
                        Date end) {
    // The comparison is strict: an end on the same day as the start is refused too.
    if (start < end) return;
    raise_error(PyExc_ValueError, std::string(class_name) + " " + end_key + " must be after start_date " +
                                      start.to_string() + ", got " + end.to_string() + " (identifier '" +
                                      readable_text(identifier) + "')");
}

// A call window inside a bond's dict form: keys in ascending order, as the bond's own.
nb::object dict_value(const CallScheduleEntry& entry) {
    nb::dict call;
    call["end_date"] = dict_value(entry.end_date);
    call["start_date"] = dict_value(entry.start_date);
    call["strike"] = dict_value(entry.strike);
    return nb::object(std::move(call));
}

// The branches form one chain, so a swaption with several faults reports the first in the order
// strike, notional, dates. A notional of 0 passes; a maturity equal to the expiry does not.
void check_swaption(const EuropeanSwaptionTerms& terms) {
    std::string fault;
    const double strike = terms.strike;
    const double notional = terms.notional;
    if (!std::isfinite(strike)) {
        fault = "strike is " + message_float(strike) + "; give a finite strike rate";
    } else if (!std::isfinite(notional) || notional < 0.0) {
        fault = "notional is " + message_float(notional) +
                "; give a finite notional >= 0 (the Trade's side gives the direction)";
    } else if (!(terms.expiry_date < terms.maturity_date)) {
        fault = "maturity_date " + terms.maturity_date.to_string() + " is not after expiry_date " +
                terms.expiry_date.to_string() + "; give a maturity_date after the expiry_date";
    }
    // An empty text means that no branch found a fault, so each new branch must set a non-empty
    // one.
    if (!fault.empty())
        raise_error(PyExc_ValueError,
                    "swaption requires finite strike, non-negative finite notional, and maturity after expiry: "
                    "EuropeanSwaption '" + readable_text(terms.identifier) + "' " + fault);
}

namespace {

// ValueError "<what> refused (identifier '<id>'): <the native rule's message>".
void refuse_failed(const Result<void>& held, const std::string& what, const std::string& identifier) {
    // A result that holds passes silently. Otherwise the native message is kept whole and prefixed
    // with the part refused and the identifier, which the native rule is not given.
    if (!held)
        raise_error(PyExc_ValueError,
                    what + " refused (identifier '" + readable_text(identifier) + "'): " + held.error().message());
}

}  // namespace

void check_fixed_rate_bond(const FixedRateBondTerms& terms) {
    refuse_failed(check_rate_size("coupon rate", terms.rate), "FixedRateBond rate", terms.identifier);
}

// Applies three native rules in turn: the percentages as a list, then each fixed coupon, then each
// call window. A list element is named by its zero-based index, so the third coupon appears as
// coupons[2].
void check_stepped_coupon_bond(const SteppedCouponBondTerms& terms) {
    refuse_failed(validate_outstanding_notional_percentages(terms.notional_percentages),
                  "SteppedCouponBond notional_percentages", terms.identifier);
    for (std::size_t i = 0; i < terms.coupons.size(); ++i) {
        // get_if gives null for a coupon of another kind, which has no fixed rate to measure and
        // is passed over.
        if (const auto* fixed = std::get_if<FixedRateCoupon<double>>(&terms.coupons[i]))
            refuse_failed(check_rate_size("coupon rate", fixed->rate.rate),
                          "SteppedCouponBond coupons[" + std::to_string(i) + "]", terms.identifier);
    }
    // A call strike is quoted per `units` of face, so its scale can be judged only together with
    // that field. With no call windows the loop does nothing.
    for (std::size_t i = 0; i < terms.call_schedule.size(); ++i)
        refuse_failed(check_call_strike_scale(terms.call_schedule[i], terms.units),
                      "SteppedCouponBond call_schedule[" + std::to_string(i) + "]", terms.identifier);
}

// Asks only for a finite strike: zero and negative forward prices pass. It reads nothing but the
// strike and the identifier, which lets it run before the other arguments are converted.
void check_equity_forward(const EquityForwardTerms& terms) {
    const double strike = terms.strike;
    if (!std::isfinite(strike))
        raise_error(PyExc_ValueError, "strike must be finite: EquityForward '" + readable_text(terms.identifier) +
                                          "' has strike " + message_float(strike) +
                                          "; give the forward price agreed, a finite number in the equity's currency");
}

}  // namespace corvane::py::trades
