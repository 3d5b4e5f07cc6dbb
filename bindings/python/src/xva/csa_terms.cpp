/*
 * Wraps the native collateral, credit and funding terms of one client in a read-only Python class.
 * The constructor, `from_dict`, `from_json` and `make_csa_terms` each pass a native CsaTerms to
 * `create`, which validates it and moves it into a new object's payload. From then on the payload
 * is read through `held`: by the getters, by `repr`, and by `form`, which serves both `to_dict`
 * and pickling. No setter exists, so terms that passed validation stay as they were checked.
 * Native callers use the three functions at the end, of which `csa_terms_value` hands out a copy.
 */
#include "xva/csa_terms.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "curves/zero_rate_curves.hpp"
#include "enums/currency.hpp"
#include "enums/market_index.hpp"
#include "foundation/text/float_text.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/xva.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Passed to the dict and JSON readers alike, so that both loading paths call the record by the
// same name.
constexpr std::string_view label = "csa terms";

// Holds the native terms by value: the object owns them, and they live as long as it does.
struct CsaTermsPayload {
    CsaTerms terms;
};

// Does no type check and refers into the object, so the caller must pass a CsaTerms and keep it
// alive while using the reference. Being const, it gives no way to change terms that were already
// validated.
const CsaTerms& held(PyObject* self) { return payload<CsaTermsPayload>(self).terms; }

// Checks every number of the terms and wraps them into a new object.
nb::object create(CsaTerms terms) {
    // Runs before the object is made, so refused terms never reach Python. Each way of building an
    // object ends here; a new one that called `make_object` directly would skip the check.
    if (Result<void> checked = terms.validate(); !checked) raise_core_error(checked.error());
    return make_object<CsaTermsPayload>(csa_terms_type(), CsaTermsPayload{std::move(terms)});
}

// The class argument is ignored: `create` builds on `csa_terms_type()` whatever class Python
// passes.
PyObject* new_csa_terms(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        // The position in this list is the index into `bound` below, so inserting or moving an
        // entry means renumbering those reads. The first flag set to false makes a parameter
        // optional, the second set to true makes it keyword only: `funding_spread` is entry 4 and
        // may be positional, `variation_margin` is entry 8 and may not.
        static const Signature<12> signature{"CsaTerms.__new__()",
                                             {{{"collateral_index"},
                                               {"collateral_currency"},
                                               {"credit_spread"},
                                               {"recovery"},
                                               {"funding_spread", false},
                                               {"credit_index", false},
                                               {"funding_spread_curve", false},
                                               {"funding_index", false},
                                               {"variation_margin", false, true},
                                               {"counterparty_threshold", false, true},
                                               {"own_threshold", false, true},
                                               {"minimum_transfer_amount", false, true}}}};
        auto bound = bind(signature, args, kwargs);
        // SOFR is just a starting value: `collateral_index` is a required argument and overwrites
        // it below. Fields whose arguments are omitted keep the native defaults, which have to
        // agree with the defaults quoted in the class text.
        CsaTerms terms{.collateral_index = MarketIndex::Tag::SOFR};
        // The conversions run in the order written and the first failure ends the call. With a bad
        // recovery and an unknown currency, for example, the error is about the recovery, although
        // the currency comes earlier in the signature.
        terms.credit_spread = number_argument(bound[2], "credit_spread");
        terms.recovery = number_argument(bound[3], "recovery");
        // None is a value here, refused by the float conversion.
        if (bound[4] != nullptr) terms.funding_spread = number_argument(bound[4], "funding_spread");
        // A null entry means the argument was omitted. As with `funding_spread`, an explicit None
        // is not treated as omitted but goes on to the conversion.
        if (bound[8] != nullptr) terms.variation_margin = bool_argument(bound[8], "variation_margin");
        if (bound[9] != nullptr) terms.counterparty_threshold = number_argument(bound[9], "counterparty_threshold");
        if (bound[10] != nullptr) terms.own_threshold = number_argument(bound[10], "own_threshold");
        if (bound[11] != nullptr)
            terms.minimum_transfer_amount = number_argument(bound[11], "minimum_transfer_amount");
        // The three parameters whose documented default is None are tested with `given` instead of
        // against null, so that passing None means the same as leaving them out.
        if (bound.given(6)) terms.funding_spread_curve = zero_rate_curve_from_py(bound[6]);
        terms.collateral_index = market_index_from_py(bound[0]);
        terms.collateral_currency = currency_from_py(bound[1]);
        if (bound.given(7)) terms.funding_index = market_index_from_py(bound[7]);
        if (bound.given(5)) terms.credit_index = market_index_from_py(bound[5]);
        // The amounts are validated here, after the conversions, so an argument of the wrong type
        // is reported before a number out of range.
        return create(std::move(terms));
    });
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"CsaTerms.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // The reader yields native terms that have not been validated yet; `create` applies the
        // same check as for constructor arguments.
        return create(read_record_from_object<CsaTerms>(bound[0], label));
    });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"CsaTerms.from_json()", {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        // The steps have their own failures: reading the file, then parsing its text into terms,
        // then validating them. The path is passed along to each, as the text alone does not tell
        // where it came from.
        const std::string text = read_json_file_text(path, label);
        CsaTerms terms = read_json_document<CsaTerms>(text, path, label);
        // `create` knows nothing of the file, so the call is wrapped with the label and the path
        // to tie a refused number to its source. The lambda moves `terms` out and must therefore
        // run no more than once.
        return checked_in_file(label, path, [&] { return create(std::move(terms)); });
    });
}

// Shared by `to_dict` and, as a template argument, by the pickling entry in the method table. Its
// output has to stay readable by `from_dict`, so a field added to the terms needs both directions.
nb::object form(PyObject* self) { return to_python_value(held(self), "cannot serialize csa terms: "); }

PyObject* to_dict(PyObject* self, PyObject*) {
    return guarded_object([&] { return form(self); });
}

// An empty optional becomes None, the same value the constructor takes for an index that is not
// set.
nb::object optional_index(const std::optional<MarketIndex>& index) {
    return index ? MarketIndexClass::create(*index) : nb::none();
}

// The getters from here on build their Python value anew from the payload at each read. Their
// unused second parameter is the closure pointer, null throughout the table below.
PyObject* variation_margin(PyObject* self, void*) {
    return guarded_object([&] { return nb::bool_(held(self).variation_margin); });
}
PyObject* counterparty_threshold(PyObject* self, void*) {
    return guarded_object([&] { return float_object(held(self).counterparty_threshold); });
}
PyObject* own_threshold(PyObject* self, void*) {
    return guarded_object([&] { return float_object(held(self).own_threshold); });
}
PyObject* minimum_transfer_amount(PyObject* self, void*) {
    return guarded_object([&] { return float_object(held(self).minimum_transfer_amount); });
}
PyObject* collateral_index(PyObject* self, void*) {
    return guarded_object([&] { return MarketIndexClass::create(held(self).collateral_index); });
}
PyObject* collateral_currency(PyObject* self, void*) {
    return guarded_object([&] { return CurrencyClass::from_native(held(self).collateral_currency); });
}
// Returns the stored number even when a credit index is set, in which case the class text says the
// flat spread is not read.
PyObject* credit_spread(PyObject* self, void*) {
    return guarded_object([&] { return float_object(held(self).credit_spread); });
}
PyObject* recovery(PyObject* self, void*) {
    return guarded_object([&] { return float_object(held(self).recovery); });
}
// Returns the flat number as stored, also when a funding curve or index is present; it does not
// tell which of them a run would use.
PyObject* funding_spread(PyObject* self, void*) {
    return guarded_object([&] { return float_object(held(self).funding_spread); });
}
PyObject* funding_spread_curve(PyObject* self, void*) {
    return guarded_object([&] {
        // Bound by reference to avoid copying the curve just to test it; it is dereferenced only
        // when present.
        const auto& curve = held(self).funding_spread_curve;
        return curve ? create_zero_rate_term_structure(*curve) : nb::none();
    });
}
PyObject* funding_index(PyObject* self, void*) {
    return guarded_object([&] { return optional_index(held(self).funding_index); });
}
PyObject* credit_index(PyObject* self, void*) {
    return guarded_object([&] { return optional_index(held(self).credit_index); });
}

// Shows a single funding source: the index if set, else the curve, else the flat spread. With both
// an index and a curve, only the index appears. A curve is shortened to its number of dates, so
// three dates print as `funding_spread_curve=[3 pillars]`. The margin fields and the credit index
// are left out, so equal text does not mean equal terms.
PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        const CsaTerms& terms = held(self);
        std::string funding;
        if (terms.funding_index)
            funding = "funding_index=" + terms.funding_index->debug();
        else if (!terms.funding_spread_curve)
            funding = "funding_spread=" + plain_float(terms.funding_spread);
        else
            funding = "funding_spread_curve=[" + std::to_string(terms.funding_spread_curve->dates().size()) +
                      " pillars]";
        return text_object("CsaTerms(collateral_index=" + terms.collateral_index.debug() +
                           ", collateral_currency=" + std::string(currency_code(terms.collateral_currency)) +
                           ", credit_spread=" + plain_float(terms.credit_spread) +
                           ", recovery=" + plain_float(terms.recovery) + ", " + funding + ")");
    });
}

// The two static constructors take fastcall arguments and need `as_method` to fit the table;
// `to_dict` already has the plain signature. The row of nulls ends the table.
PyMethodDef methods[] = {
    {"from_dict", as_method(&from_dict), fastcall_static, "from_dict(obj)\n--\n\nBuilds CSA terms from a dict."},
    {"from_json", as_method(&from_json), fastcall_static,
     "from_json(path)\n--\n\nLoads CSA terms from a JSON file."},
    {"to_dict", &to_dict, METH_NOARGS, "to_dict($self)\n--\n\nThe terms as a dict, read back by `from_dict`."},
    reduce_def<&form>(),
    {nullptr, nullptr, 0, nullptr},
};

// The third column is the setter, null in each row; the class being immutable rests on that.
PyGetSetDef getset[] = {
    {"variation_margin", &variation_margin, nullptr, "Whether variation margin is exchanged.", nullptr},
    {"counterparty_threshold", &counterparty_threshold, nullptr, "The counterparty's collateral threshold, in the collateral currency.", nullptr},
    {"own_threshold", &own_threshold, nullptr, "The own collateral threshold, in the collateral currency.", nullptr},
    {"minimum_transfer_amount", &minimum_transfer_amount, nullptr, "Minimum transfer amount of collateral, in the collateral currency.",
     nullptr},
    {"collateral_index", &collateral_index, nullptr, "Index of the CSA remuneration curve of the collateral.",
     nullptr},
    {"collateral_currency", &collateral_currency, nullptr, "Currency in which collateral is held.", nullptr},
    {"credit_spread", &credit_spread, nullptr, "Flat credit spread of the counterparty, a decimal per year (0.01 for 100 bp).", nullptr},
    {"recovery", &recovery, nullptr, "Recovery rate of the counterparty, a decimal (0.4 for 40 %).", nullptr},
    {"funding_spread", &funding_spread, nullptr, "Flat funding spread, a decimal per year.", nullptr},
    {"funding_spread_curve", &funding_spread_curve, nullptr,
     "The reusable zero-rate spread curve, or `None` when absent.", nullptr},
    {"funding_index", &funding_index, nullptr, "Index of a funding curve bootstrapped in the pricing context.",
     nullptr},
    {"credit_index", &credit_index, nullptr, "Index of a credit curve bootstrapped in the pricing context.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    // Python reads the part before `--` as the call signature, so names, order, defaults and the
    // `*` must be kept in step with the Signature in `new_csa_terms`, which does the actual
    // binding. The intensity formula in the text gives, for a spread of 0.012 and a recovery of
    // 0.4, 0.012 / 0.6 = 0.02 per year.
    static const ClassSpec class_spec{
        "CsaTerms", "corvane.CsaTerms",
        "CsaTerms(collateral_index, collateral_currency, credit_spread, recovery, funding_spread=0.0, "
        "credit_index=None, funding_spread_curve=None, funding_index=None, *, variation_margin=False, "
        "counterparty_threshold=0.0, own_threshold=0.0, minimum_transfer_amount=0.0)\n--\n\n"
        "Per-client CSA terms: collateral treatment and credit/funding parameters.\n\n"
        "A NettingSet carries one; PricingContext.run_xva uses them for the set's\n"
        "collateral, CVA and FVA. Also made by CsaTerms.from_dict(dict) and\n"
        "CsaTerms.from_json(path), whose keys are the parameters below\n"
        "(docs/configurations.md, \"CSA terms\"). Immutable.\n\n"
        "    csa = CsaTerms(\"SOFR\", \"USD\", credit_spread=0.012, recovery=0.4,\n"
        "                   variation_margin=True, counterparty_threshold=1e6,\n"
        "                   minimum_transfer_amount=1e5)\n\n"
        "Amounts (the two thresholds and the minimum transfer amount) are in the\n"
        "collateral currency; spreads and the recovery are decimals (0.01 for\n"
        "100 bp, 0.4 for 40 %). run_xva refuses a credit_spread outside [0, 1], a\n"
        "recovery outside [0, 1) and a funding_spread outside [-1, 1].\n\n"
        "Parameters:\n"
        "    collateral_index (required): MarketIndex or its name (\"SOFR\"). The curve\n"
        "        that discounts the netting set's flows in the collateral currency\n"
        "        (others on Collateral(currency, collateral currency)) and remunerates\n"
        "        the collateral balance.\n"
        "    collateral_currency (required): Currency or its code. The currency the\n"
        "        collateral is held in, and the amounts below are counted in.\n"
        "    credit_spread (required): float, a decimal spread per year (0.012 for\n"
        "        120 bp). The counterparty's flat credit spread: its default intensity\n"
        "        is credit_spread / (1 - recovery), on Actual/365 years. Not read\n"
        "        when credit_index is given.\n"
        "    recovery (required): float, a decimal (0.4 for 40 %). The share of the\n"
        "        exposure recovered on the counterparty's default; CVA counts 1 - recovery.\n"
        "    funding_spread (default 0.0): float, a decimal spread per year. The flat\n"
        "        funding spread FVA charges on the expected exposure; not read when\n"
        "        funding_spread_curve or funding_index is given.\n"
        "    credit_index (default None): MarketIndex or its name (Credit(name)). A credit\n"
        "        curve bootstrapped in the pricing context (credit_curves): its\n"
        "        survival probabilities replace the flat credit_spread.\n"
        "    funding_spread_curve (default None): ZeroRateTermStructure,\n"
        "        TenorBasedZeroRateTermStructure or its dict. Funding spreads by date,\n"
        "        as decimal zero rates; added to funding_index's spread when both are given.\n"
        "    funding_index (default None): MarketIndex or its name. A curve bootstrapped\n"
        "        in the pricing context: its forward spread over the context's\n"
        "        discount curve (its csa_policy's) is the funding spread.\n"
        "    variation_margin (default False): bool, keyword only. Whether variation\n"
        "        margin is exchanged; the three amounts below apply only when it is.\n"
        "    counterparty_threshold (default 0.0): float >= 0, keyword only, in the\n"
        "        collateral currency. The exposure up to which the counterparty posts\n"
        "        no collateral.\n"
        "    own_threshold (default 0.0): float >= 0, keyword only, in the collateral\n"
        "        currency. The negative exposure (in absolute value) up to which we\n"
        "        post none.\n"
        "    minimum_transfer_amount (default 0.0): float >= 0, keyword only, in the\n"
        "        collateral currency. The smallest change of the collateral balance\n"
        "        that is made.",
        false, true};
    // The payload type given here must be the one `held` and `create` use, since they read and
    // write the object's storage as that type.
    return build_type<CsaTermsPayload>(class_spec, {
                                                 {Py_tp_new, reinterpret_cast<void*>(&new_csa_terms)},
                                                 {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                 {Py_tp_methods, methods},
                                                 {Py_tp_getset, getset},
                                                 {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                             });
}

}  // namespace

PyTypeObject* csa_terms_type() {
    // Static, so that the pointer keeps its value between calls. `build` is passed as a function,
    // not called here, which leaves creating the type to `lazy_type`.
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "CsaTerms", &build);
}

// The type must have been checked by the caller, as the netting set's constructor does with
// `require_instance`. The copy shares no lifetime with the Python object.
CsaTerms csa_terms_value(PyObject* value) { return held(value); }

// Goes through `create`, so terms assembled in native code are validated too, and refused ones
// raise instead of returning an object.
nb::object make_csa_terms(CsaTerms terms) { return create(std::move(terms)); }

}  // namespace corvane::py
