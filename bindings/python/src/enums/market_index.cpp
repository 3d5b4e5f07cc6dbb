/*
 * Gives Python its view of a native market index: a final class whose objects hold one
 * MarketIndex, and the converter other bindings use to take one as an argument. Python calls enter
 * through the static constructors or parse, which end in MarketIndexClass::create; the slots for
 * text, equality and hash go the other way and read the payload through native. The type comes
 * from type_object, which hands build to lazy_type, and build also attaches the indices without
 * data as class attributes. Text, parse and hash have to stay in step: parse must read back what
 * str prints, and equal indices must hash alike.
 */
#include "enums/market_index.hpp"

#include "indices/market_index_text.hpp"

#include <array>
#include <string>
#include <string_view>

#include "enums/currency.hpp"
#include "enums/enum_class.hpp"
#include "indices/market_index_text.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/siphash.hpp"
#include "kit/type_check.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

using Payload = MarketIndexClass::Payload;
using Tag = MarketIndex::Tag;

// Numbers 0 to 22 are cast straight to Tag, in parse, in its error text and in build, so the
// indices without data must keep the lowest tag numbers without a gap. A new one has to be placed
// inside that range and counted here.
constexpr int named_count = 23;  // the indices without data: SOFR ... VIX
constexpr int tag_count = 28;

std::string_view tag_name(int number) { return market_index_tag_name(static_cast<Tag>(number)); }

const MarketIndex& native(PyObject* self) { return payload<Payload>(self).index; }

// The text an index prints, which parse reads back as that index: the native
// display text, but "OTHER:" and the name for an Other index, whose bare name may
// read as another index ("SOFR") or not at all.
std::string printed(const MarketIndex& index) {
    if (index.tag() == Tag::Other) return std::string(records::other_index_prefix) + std::string(index.text());
    return index.to_string();
}

// The length is passed explicitly, so a name containing a zero byte is not cut short there.
PyObject* str_slot(PyObject* self) {
    return guarded_object([&] {
        std::string text = printed(native(self));
        return nb::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    });
}

// Wraps the same text as str, so an Other index named SOFR shows as MarketIndex('OTHER:SOFR') and
// cannot be mistaken for MarketIndex('SOFR').
PyObject* repr_slot(PyObject* self) {
    return guarded_object([&] {
        std::string text = "MarketIndex('" + printed(native(self)) + "')";
        return nb::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
    });
}

// Ordering operators and foreign operands get NotImplemented, which lets Python try the other
// operand: < between two indices then ends in TypeError, while == with a plain string such as
// "SOFR" is normally False. The type check must come before native is applied to the other
// operand, because native reads the payload without checking.
PyObject* richcompare_slot(PyObject* self, PyObject* other, int op) {
    // The class is final, so the operand's class is the receiver's or foreign.
    if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
    bool equal = native(self) == native(other);
    return PyBool_FromLong(op == Py_EQ ? equal : !equal);
}

// Feeds the hasher the data that tells indices apart, so that equal indices give equal hashes. The
// tag goes first, which keeps equity("ACME") and credit("ACME") on different input; an index
// without data writes the tag alone.
Py_hash_t hash_slot(PyObject* self) {
    const MarketIndex& index = native(self);
    SipHasher13 hasher;
    hasher.write_u64(static_cast<std::uint64_t>(index.tag()));
    // Base before quote makes the direction count: EUR/USD and USD/EUR write the same two numbers
    // in opposite order.
    if (auto pair = index.pair()) {
        hasher.write_u64(static_cast<std::uint64_t>(pair->base()));
        hasher.write_u64(static_cast<std::uint64_t>(pair->quote()));
    } else if (auto currencies = index.collateral_currencies()) {
        hasher.write_u64(static_cast<std::uint64_t>(currencies->first));
        hasher.write_u64(static_cast<std::uint64_t>(currencies->second));
    } else if (index.tag() == Tag::Equity || index.tag() == Tag::Credit || index.tag() == Tag::Other) {
        std::string_view name = index.text();
        hasher.write(name.data(), name.size());
        // The byte 0xFF cannot occur in UTF-8 text, so it marks the end of the name unambiguously.
        const unsigned char end = 0xff;
        hasher.write(&end, 1);
    }
    return python_hash(hasher.finish());
}

using Fastcall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Tries the forms in a fixed order: the Other prefix, the names without data, then the remaining
// prefixed forms. An empty result from market_index_from_prefixed_str means the text is not of
// that kind and falls through to the general message, while a result holding an error is raised as
// it is.
PyObject* parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"MarketIndex.parse()", {{{"s"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        std::string_view text = named_text_argument(bound[0], "s");
        // Everything after the prefix is taken verbatim, so "OTHER:EQ:ACME" becomes an Other index
        // named "EQ:ACME" and "OTHER:" one with an empty name. The prefix itself must match in
        // exact case.
        if (text.starts_with(records::other_index_prefix)) {
            const std::string_view name = text.substr(records::other_index_prefix.size());
            return MarketIndexClass::create(MarketIndex::other(std::string(name)));
        }
        // The position in the scan is the tag: "sofr" matches the name of number 0 if that is
        // SOFR, and the index is built from that number.
        for (int i = 0; i < named_count; ++i)
            if (ascii_equal_ignoring_case(text, tag_name(i))) return MarketIndexClass::create(static_cast<Tag>(i));
        // The Display text of an index with data reads back as that index.
        if (auto prefixed = market_index_from_prefixed_str(text)) return MarketIndexClass::create(value_or_raise(*std::move(prefixed)));
        // The names listed come from the same range as the scan above, so the message offers
        // exactly the names that scan accepts.
        std::string message = "invalid MarketIndex '" + readable_text(text) + "' (expected one of: ";
        for (int i = 0; i < named_count; ++i) {
            if (i > 0) message += ", ";
            message += tag_name(i);
        }
        raise_corvane_error(message + "); an index with data reads from the text it prints: EQ:<name>, "
                                      "CREDIT:<name>, FX:<base><quote>, COLL:<currency>/<collateral currency> or "
                                      "OTHER:<name>");
    });
}

// equity(name), credit(name), other(name): any text, the empty one included.
template <MarketIndex (*Make)(std::string)>
PyObject* named(const char* full_name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        // Built on each call because the name comes in as an argument; a static would keep the one
        // from the first call of its instantiation.
        const Signature<1> signature{full_name, {{{"name"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return MarketIndexClass::create(Make(std::string(text_argument(bound[0], "name"))));
    });
}

PyObject* equity(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return named<&MarketIndex::equity>("MarketIndex.equity()", args, nargs, kwnames);
}
PyObject* credit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return named<&MarketIndex::credit>("MarketIndex.credit()", args, nargs, kwnames);
}
PyObject* other(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return named<&MarketIndex::other>("MarketIndex.other()", args, nargs, kwnames);
}

// The base is converted first, so it is the one reported when both arguments are bad.
// FxPair::validate then judges the two together, and a refusal is raised before any object is
// made.
PyObject* fx_pair(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"MarketIndex.fx_pair()", {{{"base"}, {"quote"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        Currency base = currency_from_py(bound[0]);
        Currency quote = currency_from_py(bound[1]);
        return MarketIndexClass::create(MarketIndex::fx_pair(value_or_raise(FxPair::validate(base, quote))));
    });
}

// Argument order matters: the cashflow currency comes first, the CSA currency second. Unlike
// fx_pair, the two go on without a pair validation.
PyObject* collateral(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"MarketIndex.collateral()", {{{"currency"}, {"collateral_currency"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        Currency currency = currency_from_py(bound[0]);
        Currency collateral_currency = currency_from_py(bound[1]);
        return MarketIndexClass::create(MarketIndex::collateral(currency, collateral_currency));
    });
}

// CPython stores every method as a PyCFunction and casts it back according to its flags. Going
// through void (*)() avoids the compiler warning about mismatched function types.
PyCFunction fastcall(Fastcall function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// These flags tell CPython to call with the four Fastcall parameters, so they must match that
// signature. As the methods are static, the first parameter carries no object, which is why the
// functions leave it unnamed.
constexpr int static_method = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;

// The type keeps pointers into this table, so it must outlive the type. The part of each docstring
// before "--" is what Python shows as the signature.
PyMethodDef methods[] = {
    {"equity", fastcall(&equity), static_method, "equity(name)\n--\n\nAn equity underlying identified by name."},
    {"fx_pair", fastcall(&fx_pair), static_method,
     "fx_pair(base, quote)\n--\n\nA directed FX spot pair (1 base = x quote)."},
    {"collateral", fastcall(&collateral), static_method,
     "collateral(currency, collateral_currency)\n--\n\nCollateral discount curve for cashflows in `currency` "
     "posted under a\nCSA denominated in `collateral_currency`."},
    {"credit", fastcall(&credit), static_method,
     "credit(name)\n--\n\nCredit curve of a reference entity, identified by name."},
    {"other", fastcall(&other), static_method, "other(name)\n--\n\nA custom index identified by name."},
    {"parse", fastcall(&parse), static_method,
     "parse(s)\n--\n\nParses a plain rate index from its name (e.g. `\"SOFR\"`),\ncase-insensitively, or "
     "an index with data from the text it prints\n(`\"EQ:ACME\"`, `\"CREDIT:ACME\"`, `\"FX:EURUSD\"`, "
     "`\"COLL:EUR/USD\"`,\n`\"OTHER:ACME\"`): `MarketIndex.parse(str(index)) == index` for every index."},
    text_reduce_def(),
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "MarketIndex", "corvane.MarketIndex",
        "A market index: rate indices (SOFR, ESTR, ...), equity underlyings, FX\npairs, collateral curves and "
        "custom indices.\n\nPlain rate indices are available as class constants\n(`MarketIndex.SOFR`); "
        "parameterised variants are built with\n`MarketIndex.equity`, `MarketIndex.fx_pair`,\n"
        "`MarketIndex.collateral` and `MarketIndex.other`."};
    // Comparison and hash are supplied together: a type that defines its own comparison does not
    // inherit the hash of object and would be unhashable.
    PyTypeObject* type = build_type<Payload>(class_spec, {
                                                       {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_slot)},
                                                       {Py_tp_hash, reinterpret_cast<void*>(&hash_slot)},
                                                       {Py_tp_str, reinterpret_cast<void*>(&str_slot)},
                                                       {Py_tp_repr, reinterpret_cast<void*>(&repr_slot)},
                                                       {Py_tp_methods, methods},
                                                   });
    for (int i = 0; i < named_count; ++i) {
        // The copy guarantees the terminating zero that c_str needs and a string_view does not
        // promise.
        const std::string name(tag_name(i));
        // Uses make_object with the type at hand; create would call type_object and re-enter
        // lazy_type while this build is still running.
        set_class_attribute(type, name.c_str(), make_object<Payload>(type, Payload{MarketIndex(static_cast<Tag>(i))}));
    }
    return type;
}

}  // namespace

// The static cell gives lazy_type one lasting place for the type. Instance checks and equality
// compare type pointers, so there must be a single type.
PyTypeObject* MarketIndexClass::type_object() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "MarketIndex", &build);
}

bool MarketIndexClass::is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

MarketIndex MarketIndexClass::extract(PyObject* value) { return native(value); }

nb::object MarketIndexClass::create(MarketIndex index) {
    return make_object<Payload>(type_object(), Payload{std::move(index)});
}

// Each accepted form returns or raises in its own branch, with no fallback to the next. Strings
// are read more strictly than by parse: "sofr" and "EQ:ACME" are text for parse, not for this
// converter.
MarketIndex market_index_from_py(PyObject* value) {
    if (MarketIndexClass::is_instance(value)) return MarketIndexClass::extract(value);
    if (PyUnicode_Check(value)) {
        // Only the exact names of the indices without data, as in a JSON string.
        return read_value_from_text<MarketIndex>(utf8_text(value), "market index");
    }
    if (PyDict_Check(value)) return read_record_from_object<MarketIndex>(value, "market index");
    raise_corvane_error("invalid market index: expected a MarketIndex, string, or native tagged dict, got " +
                        type_name(value));
}

}  // namespace corvane::py
