/*
 * Wraps a native coupon cashflow as a Python Coupon that holds terms without a real schedule. The
 * fixed and floating factories build and check a definition, then CouponClass::create stores it.
 * Dict input is routed back through those same Python factories, so both routes share argument
 * handling and checks. In the other direction, repr and coupon_to_dict recover the compact terms
 * from the cashflow, which for capped or floored coupons means reading the payoff tree.
 */
#include "trades/coupon.hpp"

#include <string>
#include <utility>

#include "enums/market_index.hpp"
#include "foundation/text/float_text.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/dict_sink.hpp"
#include "records/pickling.hpp"
#include "records/write.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

namespace {

// The full native cashflow is stored rather than the constructor arguments, so spread, floor and
// cap have to be derived again whenever they are shown.
struct CouponPayload {
    Cashflow<double> definition;
    BorrowState borrow;
};

CouponPayload& held(PyObject* self) { return payload<CouponPayload>(self); }

// Fills date fields that a definition has no value for; the dict and repr forms leave it out.
Date placeholder_date() { return Date::from_ymd(1970, 1, 1); }

Cashflow<double> validated(Cashflow<double> definition) {
    value_or_raise(validate_coupon(definition));
    return definition;
}

// Only the rate comes from the caller. Notional 1.0, annual simple Actual365 terms and three equal
// dates complete the struct so that it can go through validate_coupon.
Cashflow<double> fixed_definition(double rate) {
    FixedRateCoupon<double> coupon;
    coupon.rate.rate = rate;
    coupon.rate.frequency = Frequency::Annual;
    coupon.rate.compounding = Compounding::Simple;
    coupon.rate.day_counter = DayCounter::Actual365;
    coupon.notional = 1.0;
    coupon.accrual_start = placeholder_date();
    coupon.accrual_end = placeholder_date();
    coupon.payment_date = placeholder_date();
    return validated(Cashflow<double>(std::move(coupon)));
}

// The floating terms of a definition: index, spread and the all-in bounds read
// back from the payoff's shape (a bound constant plus the spread).
struct FloatingTerms {
    // Both bounds are all-in levels, with the spread included, matching what Coupon.floating()
    // accepts; an empty one means no such bound was found.
    MarketIndex index;
    double spread;
    std::optional<double> floor;
    std::optional<double> cap;
};

// Gives nothing when the right operand is absent or is not a plain constant, so callers treat an
// unfamiliar payoff shape as having no bound.
std::optional<double> right_constant(const PayoffExpression& node) {
    const PayoffExpression* right = node.right();
    if (right == nullptr || right->kind() != PayoffExpression::Kind::Constant) return std::nullopt;
    return right->constant_value();
}

// Call require_coupon_kind first: past the floating case, std::get throws for anything but an
// option-embedded coupon. Recognised payoffs are Max(x, floor), Min(x, cap) and Max(Min(x, cap),
// floor), with each constant on the right.
FloatingTerms floating_terms(const Cashflow<double>& definition) {
    if (const auto* coupon = std::get_if<FloatingRateCoupon<double>>(&definition))
        return {coupon->market_index(), coupon->spread(), std::nullopt, std::nullopt};
    const auto& coupon = std::get<OptionEmbeddedCoupon<double>>(definition);
    FloatingTerms terms{coupon.market_index, coupon.spread, std::nullopt, std::nullopt};
    const PayoffExpression& root = coupon.payoff;
    if (root.kind() == PayoffExpression::Kind::Max) {
        if (auto floor = right_constant(root)) {
            // The payoff constant excludes the spread, so it is added back. With spread 0.01, a
            // Max constant of 0.02 and an inner Min constant of 0.05 read back as floor 0.03 and
            // cap 0.06.
            terms.floor = *floor + coupon.spread;
            const PayoffExpression* left = root.left();
            if (left != nullptr && left->kind() == PayoffExpression::Kind::Min)
                if (auto cap = right_constant(*left)) terms.cap = *cap + coupon.spread;
        }
    } else if (root.kind() == PayoffExpression::Kind::Min) {
        // A Min at the root carries a cap alone; its left operand is not searched for a floor.
        if (auto cap = right_constant(root)) terms.cap = *cap + coupon.spread;
    }
    return terms;
}

// Null for a floating definition. The pointer refers into the argument, so it must not outlive it.
const FixedRateCoupon<double>* as_fixed(const Cashflow<double>& definition) {
    return std::get_if<FixedRateCoupon<double>>(&definition);
}

// Relies on the variant's order, with the coupon alternatives at indices 0 to 2. Reordering or
// inserting alternatives means changing this bound, or the readers would meet a type they cannot
// handle.
void require_coupon_kind(const Cashflow<double>& definition) {
    if (definition.index() > 2) throw InternalFault("a Coupon holds a cashflow that is not a coupon");
}

std::string json_optional(const std::optional<double>& value) { return value ? json_number(*value) : "null"; }

PyObject* fixed(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Coupon.fixed()", {{{"rate"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return CouponClass::create(fixed_definition(number_argument(bound[0], "rate")));
    });
}

PyObject* floating(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<4> signature{
            "Coupon.floating()", {{{"index"}, {"spread", false}, {"floor", false}, {"cap", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // An omitted spread counts as 0.0, while an omitted floor or cap stays empty, which is
        // different from a bound at zero.
        const double spread = bound[1] != nullptr ? number_argument(bound[1], "spread") : 0.0;
        std::optional<double> floor;
        if (bound.given(2)) floor = number_argument(bound[2], "floor");
        std::optional<double> cap;
        if (bound.given(3)) cap = number_argument(bound[3], "cap");
        MarketIndex index = market_index_from_py(bound[0]);
        // The template takes cap before floor, the reverse of the Python signature. Both have the
        // same type, so swapping them would still compile and silently exchange the bounds.
        return CouponClass::create(validated(floating_coupon_template<double>(std::move(index), spread, cap, floor)));
    });
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Coupon.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return CouponClass::create(coupon_from_dict(bound[0]));
    });
}

PyObject* to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<0> signature{"Coupon.to_dict()", {}};
        bind(signature, args, nargs, kwnames);
        BorrowState::Shared borrow(held(self).borrow);
        return coupon_to_dict(held(self).definition);
    });
}

// A fixed coupon prints as its factory call, a floating one as JSON text with absent bounds
// written as null. With spread 0.01 and no bounds, the text starts
// Coupon({"Floating":{"cap":null,"floor":null.
PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        BorrowState::Shared borrow(held(self).borrow);
        const Cashflow<double>& definition = held(self).definition;
        require_coupon_kind(definition);
        if (const auto* coupon = as_fixed(definition))
            return text_object("Coupon.fixed(rate=" + plain_float(coupon->rate.rate) + ")");
        FloatingTerms terms = floating_terms(definition);
        RecordResult<std::string> index = records::to_json_text(terms.index);
        // Index serialization reports failure in its result, so it is turned into a Python error
        // before value() is read.
        if (!index) raise_corvane_error(index.error().to_string());
        return text_object("Coupon({\"Floating\":{\"cap\":" + json_optional(terms.cap) +
                           ",\"floor\":" + json_optional(terms.floor) + ",\"index\":" + index.value() +
                           ",\"spread\":" + json_number(terms.spread) + "}})");
    });
}

PyMethodDef methods[] = {
    {"fixed", as_method(&fixed), fastcall_static, "fixed(rate)\n--\n\nCreates a fixed coupon definition."},
    {"floating", as_method(&floating), fastcall_static,
     "floating(index, spread=0.0, floor=None, cap=None)\n--\n\n"
     "Creates a floating coupon whose all-in rate may be capped or floored."},
    {"from_dict", as_method(&from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nBuilds existing coupon cashflows from compact dictionary terms."},
    reduce_def<&own_dict_form>(),
    {"to_dict", as_method(&to_dict), fastcall_method,
     "to_dict($self)\n--\n\nReturns compact constructor terms for the existing coupon cashflow."},
    {nullptr, nullptr, 0, nullptr},
};

// Supplies no Py_tp_new slot; the factories obtain their instances through CouponClass::create.
PyTypeObject* build() {
    static const ClassSpec class_spec{"Coupon", "corvane.Coupon",
                                "One positional coupon definition in a stepped-coupon schedule.", false, false};
    return build_type<CouponPayload>(class_spec, {
                                               {Py_tp_methods, methods},
                                               {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                           });
}

// Calls Coupon.<name>(**fields), exactly as a direct call would run.
Cashflow<double> call_factory(const char* name, PyObject* fields) {
    nb::object factory = nb::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(CouponClass::type_object()), name));
    // A null from the C API means a Python exception is already set, so it is passed on rather
    // than replaced.
    if (!factory.is_valid()) throw_pending();
    nb::object empty = nb::steal(PyTuple_New(0));
    if (!empty.is_valid()) throw_pending();
    nb::object made = nb::steal(PyObject_Call(factory.ptr(), empty.ptr(), fields));
    if (!made.is_valid()) throw_pending();
    // extract copies the definition out, so the result remains valid after the temporary Coupon is
    // released.
    return *CouponClass::extract(made.ptr());
}

[[noreturn]] void raise_not_dict(PyObject* value) {
    raise_error(PyExc_TypeError, "'" + type_name(value) + "' object is not an instance of 'dict'");
}

}  // namespace

PyTypeObject* CouponClass::type_object() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Coupon", &build);
}

bool CouponClass::is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

std::optional<Cashflow<double>> CouponClass::extract(PyObject* value) {
    if (!is_instance(value)) return std::nullopt;
    BorrowState::Shared borrow(held(value).borrow);
    return held(value).definition;
}

// Stores the definition unchecked; the factories run validated() beforehand.
nb::object CouponClass::create(Cashflow<double> definition) {
    return make_object<CouponPayload>(type_object(), CouponPayload{std::move(definition), {}});
}

// Expects one entry whose key names the kind and whose value is a dict of factory arguments, as in
// {"Fixed": {"rate": 0.05}}. An empty dict fails the same size check as one with two kinds.
Cashflow<double> coupon_from_dict(PyObject* value) {
    if (!PyDict_Check(value)) raise_not_dict(value);
    if (PyDict_Size(value) != 1) raise_error(PyExc_ValueError, "A coupon dict requires exactly one coupon kind");
    PyObject* key = nullptr;
    PyObject* fields = nullptr;
    Py_ssize_t position = 0;
    PyDict_Next(value, &position, &key, &fields);
    // PyDict_Next returns borrowed references. These owners keep the key and fields alive while
    // the factory runs, even if the outer dict changes meanwhile.
    nb::object held_key = nb::borrow(key);
    nb::object held_fields = nb::borrow(fields);
    if (!PyUnicode_Check(key))
        raise_error(PyExc_TypeError, "'" + type_name(key) + "' object is not an instance of 'str'");
    if (!PyDict_Check(fields)) raise_not_dict(fields);
    const std::string kind(text_argument(key, "kind"));
    if (kind == "Fixed" || kind == "FixedRateCoupon") return call_factory("fixed", fields);
    // Plain and option-embedded names share one factory, which takes optional bounds, so the
    // fields decide whether there is a cap or floor.
    if (kind == "Floating" || kind == "FloatingRateCoupon" || kind == "OptionEmbeddedCoupon")
        return call_factory("floating", fields);
    raise_error(PyExc_ValueError, "Unsupported coupon cashflow kind '" + kind + "'");
}

Cashflow<double> coupon_definition_from_py(PyObject* value) {
    if (auto definition = CouponClass::extract(value)) return std::move(*definition);
    return coupon_from_dict(value);
}

// Inner keys must equal the factories' parameter names, because coupon_from_dict passes that dict
// on as keywords; renaming one here would break reading the result back.
nb::object coupon_to_dict(const Cashflow<double>& definition) {
    require_coupon_kind(definition);
    nb::dict inner;
    nb::dict outer;
    if (const auto* coupon = as_fixed(definition)) {
        inner["rate"] = nb::steal(PyFloat_FromDouble(coupon->rate.rate));
        outer["Fixed"] = inner;
        return nb::object(std::move(outer));
    }
    FloatingTerms terms = floating_terms(definition);
    // Written even when empty, so a floating dict has the same four keys with or without bounds.
    inner["cap"] = optional_float(terms.cap);
    inner["floor"] = optional_float(terms.floor);
    inner["index"] = to_python_value(terms.index);
    inner["spread"] = nb::steal(PyFloat_FromDouble(terms.spread));
    outer["Floating"] = inner;
    return nb::object(std::move(outer));
}

}  // namespace corvane::py::trades
