// The bond classes: FixedRateBond, SteppedCouponBond and FloatingRateNote. Their
// terms are stored as given; nothing is checked beyond the argument conversions
// (and the non-empty coupon and percentage lists of the stepped bond) until a
// conversion builds the native bond.

#include "conv/calendar.hpp"
#include "conv/date.hpp"
#include "conv/extract.hpp"
#include "core/records/descriptions/market_index.hpp"
#include "records/dict_sink.hpp"
#include "trades/call_schedule_entry.hpp"
#include "trades/coupon.hpp"
#include "trades/trade_classes.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

namespace {

std::optional<Date> optional_date(PyObject* value, bool given) {
    if (!given) return std::nullopt;
    return date_from_py(value);
}

std::optional<Calendar> optional_calendar(PyObject* value, bool given) {
    if (!given) return std::nullopt;
    return calendar_from_py(value);
}

std::optional<bool> optional_flag(PyObject* value, bool given, const char* parameter) {
    if (!given) return std::nullopt;
    return bool_argument(value, parameter);
}

}  // namespace

// ---- FixedRateBond ----

const char* const FixedRateBond::doc =
    "FixedRateBond(identifier, start_date, maturity_date, notional, rate, currency, discount_index=None, "
    "day_counter=None, compounding=None, rate_frequency=None, payment_frequency=None, payment_structure=None, "
    "calendar=None, business_day_convention=None, date_generation_rule=None, end_of_month=None, "
    "first_coupon_date=None)\n--\n\nA fixed-rate bullet (or amortizing) bond.";

FixedRateBondTerms FixedRateBond::make(PyObject* args, PyObject* kwargs) {
    static const Signature<17> signature{
        "FixedRateBond.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"notional"}, {"rate"}, {"currency"},
          {"discount_index", false}, {"day_counter", false}, {"compounding", false}, {"rate_frequency", false},
          {"payment_frequency", false}, {"payment_structure", false}, {"calendar", false},
          {"business_day_convention", false}, {"date_generation_rule", false}, {"end_of_month", false},
          {"first_coupon_date", false}}}};
    auto bound = bind(signature, args, kwargs);
    FixedRateBondTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.notional = number_argument(bound[3], "notional");
    terms.rate = number_argument(bound[4], "rate");
    terms.end_of_month = optional_flag(bound[15], bound.given(15), "end_of_month");
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.currency = currency_from_py(bound[5]);
    if (bound.given(6)) terms.discount_index = market_index_from_py(bound[6]);
    terms.day_counter = enum_or<DayCounterClass>(bound, 7, terms.day_counter);
    terms.compounding = enum_or<CompoundingClass>(bound, 8, terms.compounding);
    terms.rate_frequency = enum_or<FrequencyClass>(bound, 9, terms.rate_frequency);
    terms.payment_frequency = enum_or<FrequencyClass>(bound, 10, terms.payment_frequency);
    terms.payment_structure = enum_or<PaymentStructureClass>(bound, 11, terms.payment_structure);
    terms.calendar = optional_calendar(bound[12], bound.given(12));
    terms.business_day_convention = optional_enum<BusinessDayConventionClass>(bound, 13);
    terms.date_generation_rule = optional_enum<DateGenerationRuleClass>(bound, 14);
    terms.first_coupon_date = optional_date(bound[16], bound.given(16));
    return terms;
}

std::string FixedRateBond::repr(const FixedRateBondTerms& terms) {
    return "FixedRateBond(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ", notional=" + plain_float(terms.notional) +
           ", rate=" + plain_float(terms.rate) + ")";
}


PyTypeObject* FixedRateBond::build() {
    using C = FixedRateBondClass;
    static PyMethodDef methods[] = {
        C::to_dict_def("to_dict($self)\n--\n\nSerializes bond contract terms for constructor round trips."),
        C::reduce_def(),
        C::from_dict_def(),
        C::from_json_def(),
        {nullptr, nullptr, 0, nullptr},
    };
    static PyGetSetDef getset[] = {C::identifier_def(), dict_getset(), {nullptr, nullptr, nullptr, nullptr, nullptr}};
    return C::build(methods, getset);
}

// ---- SteppedCouponBond ----

const char* const SteppedCouponBond::doc =
    "SteppedCouponBond(identifier, start_date, maturity_date, notional, currency, coupons, notional_percentages, "
    "call_schedule=None, units=100.0, payment_frequency=None, coupon_day_counter=None, calendar=None, "
    "business_day_convention=None, date_generation_rule=None, end_of_month=None, first_coupon_date=None, "
    "next_to_last_coupon_date=None, termination_date_convention=None)\n--\n\n"
    "A callable bond with positional coupon and outstanding-notional schedules.";

SteppedCouponBondTerms SteppedCouponBond::make(PyObject* args, PyObject* kwargs) {
    static const Signature<18> signature{
        "SteppedCouponBond.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"notional"}, {"currency"}, {"coupons"},
          {"notional_percentages"}, {"call_schedule", false}, {"units", false}, {"payment_frequency", false},
          {"coupon_day_counter", false}, {"calendar", false}, {"business_day_convention", false},
          {"date_generation_rule", false}, {"end_of_month", false}, {"first_coupon_date", false},
          {"next_to_last_coupon_date", false}, {"termination_date_convention", false}}}};
    auto bound = bind(signature, args, kwargs);
    SteppedCouponBondTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.notional = number_argument(bound[3], "notional");
    nb::list coupons = object_list_argument(bound[5], "coupons");
    terms.notional_percentages = float_list_argument(bound[6], "notional_percentages");
    nb::list calls;
    if (bound.given(7)) calls = object_list_argument(bound[7], "call_schedule");
    if (bound[8] != nullptr) terms.units = number_argument(bound[8], "units");
    terms.end_of_month = optional_flag(bound[14], bound.given(14), "end_of_month");
    if (nb::len(coupons) == 0) raise_error(PyExc_ValueError, "coupons cannot be empty");
    if (terms.notional_percentages.empty()) raise_error(PyExc_ValueError, "notional_percentages cannot be empty");
    for (nb::handle item : coupons) terms.coupons.push_back(coupon_definition_from_py(item.ptr()));
    for (nb::handle item : calls) terms.call_schedule.push_back(call_schedule_entry_from_py(item.ptr()));
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.currency = currency_from_py(bound[4]);
    terms.payment_frequency = enum_or<FrequencyClass>(bound, 9, terms.payment_frequency);
    terms.coupon_day_counter = enum_or<DayCounterClass>(bound, 10, terms.coupon_day_counter);
    terms.calendar = optional_calendar(bound[11], bound.given(11));
    terms.business_day_convention = optional_enum<BusinessDayConventionClass>(bound, 12);
    terms.date_generation_rule = optional_enum<DateGenerationRuleClass>(bound, 13);
    terms.first_coupon_date = optional_date(bound[15], bound.given(15));
    terms.next_to_last_coupon_date = optional_date(bound[16], bound.given(16));
    terms.termination_date_convention = optional_enum<BusinessDayConventionClass>(bound, 17);
    return terms;
}

std::string SteppedCouponBond::repr(const SteppedCouponBondTerms& terms) {
    return "SteppedCouponBond(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ", notional=" + plain_float(terms.notional) +
           ", coupons=" + std::to_string(terms.coupons.size()) +
           ", notionals=" + std::to_string(terms.notional_percentages.size()) +
           ", calls=" + std::to_string(terms.call_schedule.size()) + ")";
}


PyTypeObject* SteppedCouponBond::build() {
    using C = SteppedCouponBondClass;
    static PyMethodDef methods[] = {
        C::to_dict_def("to_dict($self)\n--\n\nReturns constructor fields with native nested coupon and call schemas."),
        C::reduce_def(),
        C::from_dict_def(),
        C::from_json_def(),
        {nullptr, nullptr, 0, nullptr},
    };
    static PyGetSetDef getset[] = {C::identifier_def(), dict_getset(), {nullptr, nullptr, nullptr, nullptr, nullptr}};
    return C::build(methods, getset);
}

// ---- FloatingRateNote ----

const char* const FloatingRateNote::doc =
    "FloatingRateNote(identifier, start_date, maturity_date, notional, spread, currency, forward_index, "
    "payment_frequency=None, payment_structure=None)\n--\n\nA floating-rate note.";

FloatingRateNoteTerms FloatingRateNote::make(PyObject* args, PyObject* kwargs) {
    static const Signature<9> signature{
        "FloatingRateNote.__new__()",
        {{{"identifier"}, {"start_date"}, {"maturity_date"}, {"notional"}, {"spread"}, {"currency"},
          {"forward_index"}, {"payment_frequency", false}, {"payment_structure", false}}}};
    auto bound = bind(signature, args, kwargs);
    FloatingRateNoteTerms terms;
    terms.identifier = identifier_argument(bound[0]);
    terms.notional = number_argument(bound[3], "notional");
    terms.spread = number_argument(bound[4], "spread");
    terms.start_date = date_from_py(bound[1]);
    terms.maturity_date = date_from_py(bound[2]);
    terms.forward_index = market_index_from_py(bound[6]);
    terms.currency = currency_from_py(bound[5]);
    terms.payment_frequency = enum_or<FrequencyClass>(bound, 7, terms.payment_frequency);
    terms.payment_structure = enum_or<PaymentStructureClass>(bound, 8, terms.payment_structure);
    return terms;
}

std::string FloatingRateNote::repr(const FloatingRateNoteTerms& terms) {
    return "FloatingRateNote(identifier=" + quoted(terms.identifier) + ", start_date=" + quoted(terms.start_date) +
           ", maturity_date=" + quoted(terms.maturity_date) + ", notional=" + plain_float(terms.notional) + ")";
}

PyTypeObject* FloatingRateNote::build() { return FloatingRateNoteClass::build(); }

}  // namespace corvane::py::trades
