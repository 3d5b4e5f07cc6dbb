/*
 * Moves a bond pricing anchor, a kind plus one number, between its C++ record, a one-key dict and
 * a Python object. The codec in the first half maps the key to the kind by its position in a name
 * table, for reading and writing alike. On the Python side, the named constructors wrap any number
 * without a range check, while dicts and existing objects pass through one converter that does
 * check. An anchor can therefore exist in Python and still be refused when it is used as an
 * argument.
 */
#include "extension/bond_pricing_anchor.hpp"

#include <array>
#include <string_view>

#include "conv/extract.hpp"
#include "foundation/errors/record_messages.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/codecs.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"

namespace corvane::records {

// The position in this array is the numeric value of the kind: read() casts an index to Kind and
// write() casts back. The order must follow the enumerators, and a new kind must be added at the
// same place here and in the names of the named constructors.
inline constexpr std::array<std::string_view, 4> bond_anchor_names = {"CleanPrice", "DirtyPrice", "ZSpread", "OAS"};

// The anchor as a variant carrying its number: {"CleanPrice": 99.5}.
template <>
struct Codec<BondPricingAnchor> {
    template <class Source>
    static RecordResult<BondPricingAnchor> read(Source& source) {
        // The tag picks the kind and the payload is read as a bare double: {"OAS": 0.0075} matches
        // index 3 and gives Kind::OAS with 0.0075. No range is checked here; that is left to
        // check_anchor().
        return read_tagged_variant<BondPricingAnchor>(
            source, bond_anchor_names, [&](std::size_t kind, const VariantHead& head) -> RecordResult<BondPricingAnchor> {
                return BondPricingAnchor{static_cast<BondPricingAnchor::Kind>(kind),
                                         CORVANE_TRY(read_newtype_variant<double>(source, head))};
            });
    }

    static RecordResult<void> write(const BondPricingAnchor& anchor, RecordSink& sink) {
        // The inverse of read(): the kind indexes the same table, so an anchor written out as a
        // dict reads back with the same kind.
        return write_variant(bond_anchor_names[static_cast<std::size_t>(anchor.kind)], anchor.value, sink);
    }
};

}  // namespace corvane::records

namespace nb = nanobind;

namespace corvane::py {

namespace {

// ValueError "Bond pricing anchor <kind> must be ..., got <value>" for a value no
// valuation can use, as every other amount outside its range is refused.
void check_anchor(const BondPricingAnchor& anchor) {
    // The rule depends on the kind as well as on the number, so both are passed; the result
    // carries nothing but success or the message to raise.
    const Result<void> held = check_bond_anchor(anchor.kind, anchor.value);
    if (!held) raise_error(PyExc_ValueError, held.error().message());
}

// One function per kind, generated from the template argument, because a static method gets no
// data that could tell it which name it was called by. Function-local statics are separate in each
// instance, so each has its own signature and its errors name the right constructor.
template <BondPricingAnchor::Kind Kind>
PyObject* named(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static constexpr std::array<const char*, 4> names = {
            "BondPricingAnchor.clean_price()", "BondPricingAnchor.dirty_price()", "BondPricingAnchor.z_spread()",
            "BondPricingAnchor.OAS()"};
        // Indexed by the kind, so the four method names above must stand in enumerator order as
        // well.
        static const Signature<1> signature{names[static_cast<std::size_t>(Kind)], {{{"value"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const double value = number_argument(bound[0], "value");
        // Kept as given: the anchor is held to its rule where a Trade takes it.
        return create_bond_pricing_anchor(BondPricingAnchor{Kind, value});
    });
}

// Goes through the argument converter, so it is stricter than the named constructors: the range is
// checked, and an existing anchor object is accepted as well as a dict.
PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"BondPricingAnchor.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return create_bond_pricing_anchor(bond_pricing_anchor_from_py(bound[0]));
    });
}

// Gives reduce_def the dict form used for pickling, the same value that to_dict() returns.
nb::object form(PyObject* self) { return to_python_value(payload<BondPricingAnchor>(self)); }

PyObject* to_dict(PyObject* self, PyObject*) {
    return guarded_object([&] { return to_python_value(payload<BondPricingAnchor>(self)); });
}

// The constructors and from_dict are static, so they are called on the class and their first
// parameter is unused; to_dict works on an instance.
PyMethodDef methods[] = {
    {"clean_price", as_method(&named<BondPricingAnchor::Kind::CleanPrice>), fastcall_static,
     "clean_price(value)\n--\n\nAnchors the trade to a clean price."},
    {"dirty_price", as_method(&named<BondPricingAnchor::Kind::DirtyPrice>), fastcall_static,
     "dirty_price(value)\n--\n\nAnchors the trade to a dirty price."},
    {"z_spread", as_method(&named<BondPricingAnchor::Kind::ZSpread>), fastcall_static,
     "z_spread(value)\n--\n\nAnchors a straight bond to a continuously compounded Z-spread."},
    {"OAS", as_method(&named<BondPricingAnchor::Kind::OAS>), fastcall_static,
     "OAS(value)\n--\n\nAnchors an issuer-call bond to an option-adjusted spread."},
    {"from_dict", as_method(&from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nLoads an anchor given as a one-key dict, such as {\"CleanPrice\": 99.5} or "
     "{\"OAS\": 0.0075}."},
    {"to_dict", &to_dict, METH_NOARGS, "to_dict($self)\n--\n\nThe anchor's dict form."},
    reduce_def<&form>(),
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "BondPricingAnchor", "corvane.BondPricingAnchor",
        "Market observable used to anchor native straight or callable bond pricing.\n\n"
        "Use one of the named constructors; clean and dirty prices are quoted per\n"
        "the bond's units. Price anchors imply Z-spread for straight bonds and OAS\n"
        "for bonds with an issuer-call schedule.",
        false, false};
    return build_type<BondPricingAnchor>(class_spec, {{Py_tp_methods, methods}});
}

}  // namespace

PyTypeObject* bond_pricing_anchor_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "BondPricingAnchor", &build);
}

// An anchor object is copied out of its payload and anything else is read as a record. Both routes
// then meet at the check, which matters for objects too, since a named constructor may have stored
// a number out of range. The result is a value with no tie to the Python object.
BondPricingAnchor bond_pricing_anchor_from_py(PyObject* value) {
    BondPricingAnchor anchor = is_instance(value, bond_pricing_anchor_type())
                                   ? payload<BondPricingAnchor>(value)
                                   : read_record_from_object<BondPricingAnchor>(value, "bond pricing anchor");
    check_anchor(anchor);
    return anchor;
}

// Wraps the anchor as it is, without a check; the named constructors rely on this, and a caller
// that needs a valid anchor must check it beforehand.
nb::object create_bond_pricing_anchor(BondPricingAnchor anchor) {
    return make_object<BondPricingAnchor>(bond_pricing_anchor_type(), anchor);
}

}  // namespace corvane::py
