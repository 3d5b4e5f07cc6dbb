/*
 * Gives Python two discount policy classes by wrapping plain native values. A constructor converts
 * its arguments, fills a CsaPolicyValue or FixedIncomePolicyValue and passes it to make_object;
 * the other methods read that value back through payload. The CSA policy can also be read from a
 * dict, and the constructor and from_dict both hold the currency and index to
 * check_collateral_index before an object exists. The fixed income policy has no dict form and
 * pickles through its constructor instead. Each type object is requested through lazy_type, which
 * is given the builder to run.
 */
#include "collateral/discount_policies.hpp"

#include <string>

#include "conv/to_native.hpp"
#include "discount_policies/discount_policy.hpp"
#include "enums/currency.hpp"
#include "enums/market_index.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/codecs.hpp"
#include "records/description.hpp"
#include "records/descriptions/enum_names.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"

namespace corvane::records {

// The dict form of the CSA policy: both fields required, other keys refused.
template <>
struct Described<py::CsaPolicyValue> {
    // The member pointers tie each key to its field. The constructor's keywords are spelled
    // separately in csa_new, so a key renamed here has to be renamed there too.
    static constexpr auto description = describe<py::CsaPolicyValue>(
        "Input", UnknownKeys::Refuse, required("collateral_currency", &py::CsaPolicyValue::collateral_currency),
        required("collateral_index", &py::CsaPolicyValue::collateral_index));
};

}  // namespace corvane::records

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Converts the currency first and the index second, so when both arguments are bad the error is
// about the currency. The rule on the pair needs both values and therefore runs last, before any
// object is allocated.
PyObject* csa_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<2> signature{"SingleCurveCSADiscountPolicy.__new__()",
                                            {{{"collateral_currency"}, {"collateral_index"}}}};
        auto bound = bind(signature, args, kwargs);
        CsaPolicyValue value;
        value.collateral_currency = currency_from_py(bound[0]);
        value.collateral_index = market_index_from_py(bound[1]);
        const Result<void> checked = check_collateral_index(value.collateral_currency, value.collateral_index);
        // A refused pair is a ValueError here, while from_dict reports the same refusal through
        // raise_corvane_error with a prefix naming the policy.
        if (!checked) raise_error(PyExc_ValueError, checked.error().message());
        return make_object<CsaPolicyValue>(cls, std::move(value));
    });
}

PyObject* csa_currency_getter(PyObject* self, void*) {
    return guarded_object(
        [&] { return CurrencyClass::from_native(payload<CsaPolicyValue>(self).collateral_currency); });
}

PyObject* csa_index_getter(PyObject* self, void*) {
    return guarded_object([&] { return MarketIndexClass::create(payload<CsaPolicyValue>(self).collateral_index); });
}

PyObject* csa_to_dict(PyObject* self, PyObject*) {
    return guarded_object([&] { return to_python_value(payload<CsaPolicyValue>(self)); });
}

// Static method: the first parameter is unused and no class is passed in, so the object is made
// through create_csa_policy, which looks the type up itself.
PyObject* csa_from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"SingleCurveCSADiscountPolicy.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        CsaPolicyValue value = read_record_from_object<CsaPolicyValue>(bound[0], "CSA policy");
        // The dict description only says which keys must be present; whether the index suits the
        // currency depends on both fields, so it is checked once the whole record has been read.
        const Result<void> checked = check_collateral_index(value.collateral_currency, value.collateral_index);
        if (!checked) raise_corvane_error("invalid CSA policy: " + checked.error().message());
        return create_csa_policy(std::move(value));
    });
}

// The currency code and the index text are written without quotes, so the result is meant for
// reading and is not an expression that rebuilds the policy.
PyObject* csa_repr(PyObject* self) {
    return guarded_object([&] {
        const CsaPolicyValue& value = payload<CsaPolicyValue>(self);
        return text_object("SingleCurveCSADiscountPolicy(collateral_currency=" +
                           std::string(currency_code(value.collateral_currency)) +
                           ", collateral_index=" + value.collateral_index.to_string() + ")");
    });
}

// Static storage is required: the type's method descriptors keep pointing into this table after
// build_csa returns. The null entry marks its end.
PyMethodDef csa_methods[] = {
    {"from_dict", as_method(&csa_from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nBuilds a policy from collateral_currency and collateral_index."},
    reduce_def<&own_dict_form>(),
    {"to_dict", &csa_to_dict, METH_NOARGS, "to_dict($self)\n--\n\nThe policy as a dict."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make both attributes read-only, so a pair that passed the check in csa_new or
// csa_from_dict cannot be changed through them afterwards.
PyGetSetDef csa_getset[] = {
    {"collateral_currency", &csa_currency_getter, nullptr, "Currency in which collateral is posted.", nullptr},
    {"collateral_index", &csa_index_getter, nullptr, "Index whose curve remunerates the collateral.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build_csa() {
    static const ClassSpec class_spec{"SingleCurveCSADiscountPolicy", "corvane.SingleCurveCSADiscountPolicy",
                                "SingleCurveCSADiscountPolicy(collateral_currency, collateral_index)\n--\n\n"
                                "Collateral currency and remuneration curve used by the single-curve CSA policy.",
                                false, true};
    // The value is complete when csa_new returns, so the init slot, which Python calls next with
    // the same arguments, has nothing left to fill in.
    return build_type<CsaPolicyValue>(class_spec, {
                                                {Py_tp_new, reinterpret_cast<void*>(&csa_new)},
                                                {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                {Py_tp_methods, csa_methods},
                                                {Py_tp_getset, csa_getset},
                                                {Py_tp_repr, reinterpret_cast<void*>(&csa_repr)},
                                            });
}

// Turns the mapping into a vector of pairs in the dict's own order. An empty dict is accepted and
// gives a policy without pairs. An exception from a converter leaves before make_object, so no
// half-filled policy can appear.
PyObject* fixed_income_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<2> signature{"FixedIncomeDiscountPolicy.__new__()",
                                            {{{"risk_free_indices"}, {"prefer_instrument_index", false}}}};
        auto bound = bind(signature, args, kwargs);
        // Dict subclasses pass this test; other mapping types are refused, because PyDict_Items
        // below works only on real dicts.
        if (!PyDict_Check(bound[0])) raise_not_instance(bound[0], &PyDict_Type, "risk_free_indices");
        FixedIncomePolicyValue value;
        // An omitted argument arrives as null and leaves the struct's default of true in place.
        if (bound[1] != nullptr) value.prefer_instrument_index = bool_argument(bound[1], "prefer_instrument_index");
        // A snapshot of the items: the converters may run Python code.
        nb::object items = nb::steal(PyDict_Items(bound[0]));
        if (!items.is_valid()) throw_pending();
        for (nb::handle item : nb::list(items)) {
            // Each item is a key and value tuple whose entries are borrowed; the list of items
            // keeps them alive while the converters run.
            Currency currency = currency_from_py(PyTuple_GET_ITEM(item.ptr(), 0));
            value.risk_free_indices.emplace_back(currency, market_index_from_py(PyTuple_GET_ITEM(item.ptr(), 1)));
        }
        return make_object<FixedIncomePolicyValue>(cls, std::move(value));
    });
}

// Pickles as the constructor's arguments in plain data: the currency codes with
// their indices' written forms, in the policy's order, and the preference.
PyObject* fixed_income_reduce(PyObject* self, PyObject*) {
    return guarded_object([&] {
        const FixedIncomePolicyValue& value = payload<FixedIncomePolicyValue>(self);
        nb::dict indices;
        for (const auto& [currency, index] : value.risk_free_indices)
            indices[text_object(currency_code(currency))] = to_python_value(index);
        nb::object prefer = nb::borrow(value.prefer_instrument_index ? Py_True : Py_False);
        // Unpickling calls the class with this inner tuple as positional arguments, so its order
        // must match the signature in fixed_income_new. A policy with one pair and the preference
        // off gives (class, ({code: index form}, False)), and the converters there must accept
        // these plain forms.
        return nb::make_tuple(nb::borrow(reinterpret_cast<PyObject*>(Py_TYPE(self))),
                              nb::make_tuple(indices, prefer));
    });
}

PyMethodDef fixed_income_methods[] = {
    {"__reduce__", &fixed_income_reduce, METH_NOARGS,
     "__reduce__($self, /)\n--\n\nPickles the policy through its constructor's arguments."},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* build_fixed_income() {
    // The signature text promises prefer_instrument_index=True; that default is really set by the
    // member initializer of FixedIncomePolicyValue, so the two must change together.
    static const ClassSpec class_spec{"FixedIncomeDiscountPolicy", "corvane.FixedIncomeDiscountPolicy",
                                "FixedIncomeDiscountPolicy(risk_free_indices, prefer_instrument_index=True)\n--\n\n"
                                "Per-currency bond discount curves, optionally overridden by the instrument's index.",
                                false, true};
    return build_type<FixedIncomePolicyValue>(class_spec, {
                                                        {Py_tp_new, reinterpret_cast<void*>(&fixed_income_new)},
                                                        {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                        {Py_tp_methods, fixed_income_methods},
                                                    });
}

}  // namespace

PyTypeObject* single_curve_csa_discount_policy_type() {
    // The static cell outlives the call, so the type stored there can serve later calls; each
    // class needs a cell of its own.
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "SingleCurveCSADiscountPolicy", &build_csa);
}

PyTypeObject* fixed_income_discount_policy_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "FixedIncomeDiscountPolicy", &build_fixed_income);
}

CsaPolicyValue csa_policy_value(PyObject* value) { return payload<CsaPolicyValue>(value); }

// Copies the whole vector of pairs on each call, so the result stays valid after the Python object
// is gone.
FixedIncomePolicyValue fixed_income_policy_value(PyObject* value) { return payload<FixedIncomePolicyValue>(value); }

// Does not run check_collateral_index itself: the caller must have checked the pair, as
// csa_from_dict does.
nb::object create_csa_policy(CsaPolicyValue value) {
    return make_object<CsaPolicyValue>(single_curve_csa_discount_policy_type(), std::move(value));
}

}  // namespace corvane::py
