// NettingSet: a client's Trade objects (held by reference, converted afresh by
// every XVA run) with a copy of its CSA terms. Construction converts every trade
// once so that a trade the run could not convert is refused at once. The object
// takes part in garbage collection: a Trade may refer back to it.
#include <string>
#include <utility>
#include <vector>

#include "extension/trade.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/pickling.hpp"
#include "trades/conversions.hpp"
#include "xva/csa_terms.hpp"
#include "xva/xva_classes.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Each `nb::object` owns a reference, so the set keeps its trades alive. Their order is the order
// of iteration, and the position in it is what error places quote as `trades[k]`. The vector is
// also what `traverse` and `clear` work on.
struct NettingSetPayload {
    std::string name;
    std::vector<nb::object> trades;
    CsaTerms csa;
};

// Not const, unlike its counterpart for the terms, because `clear` empties the trades through it.
NettingSetPayload& held(PyObject* self) { return payload<NettingSetPayload>(self); }

PyObject* new_netting_set(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<3> signature{"NettingSet.__new__()", {{{"name"}, {"trades"}, {"csa"}}}};
        auto bound = bind(signature, args, kwargs);
        // Read first because the errors about single trades name the set.
        std::string name(named_text_argument(bound[0], "name"));
        // `csa_terms_value` does not check its argument, so this has to precede it. It also means
        // a wrong `csa` is refused before any trade is converted.
        require_instance(bound[2], csa_terms_type(), "csa");
        CsaTerms csa = csa_terms_value(bound[2]);
        // Any iterable will do, including a generator, which is consumed. An empty one gives a set
        // without trades.
        nb::object iterator = nb::steal(PyObject_GetIter(bound[1]));
        if (!iterator.is_valid()) throw_pending();
        std::vector<nb::object> trades;
        while (PyObject* item = PyIter_Next(iterator.ptr())) {
            // PyIter_Next returns a new reference; owning it at once releases the item if a check
            // below throws.
            nb::object trade = nb::steal(item);
            // The place is worked out before the type check, so `identifier_in_book` has to cope
            // with objects that are not trades. `trades.size()` is the item's own index, as the
            // item is appended only afterwards: 0 for the first.
            at_place(book_place(name, identifier_in_book(trade.ptr()), trades.size()), [&] {
                if (!is_instance(trade.ptr(), trade_type()))
                    raise_error(PyExc_TypeError, "NettingSet requires Trade objects, not bare instruments");
                // Called for its refusals; the claims it returns are dropped. It needs the type
                // check above to have passed.
                netting_set_trade_claims(trade.ptr());
            });
            trades.push_back(std::move(trade));
        }
        // PyIter_Next returns null both at the end and on failure. Without this test, a generator
        // that raised halfway would yield a set with the later trades silently missing.
        if (PyErr_Occurred()) throw_pending();
        return make_object<NettingSetPayload>(netting_set_type(),
                                              NettingSetPayload{std::move(name), std::move(trades), std::move(csa)});
    });
}

int traverse(PyObject* self, visitproc visit, void* arg) {
    // The collector can come by before the payload is constructed, when there is no vector to walk
    // yet.
    if (nb::inst_ready(nb::handle(self)))
        for (const nb::object& trade : held(self).trades) Py_VISIT(trade.ptr());
    // An instance of a heap type owns a reference to its type, which the collector has to be told
    // about as well.
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// Breaks reference cycles by dropping the trades, the references `traverse` reports besides the
// type. The name and the terms stay, and the length is 0 afterwards.
int clear(PyObject* self) {
    if (nb::inst_ready(nb::handle(self))) {
        // Released after the payload no longer lists them: a finaliser may read it.
        std::vector<nb::object> released = std::exchange(held(self).trades, {});
    }
    return 0;
}

// Also decides truth in Python: a set without trades counts as false.
Py_ssize_t length(PyObject* self) { return static_cast<Py_ssize_t>(held(self).trades.size()); }

PyObject* name(PyObject* self, void*) {
    return guarded_object([&] { return text_object(held(self).name); });
}

PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        const NettingSetPayload& set = held(self);
        return text_object("NettingSet(name='" + set.name + "', trades=" + std::to_string(set.trades.size()) + ")");
    });
}

// The dict form: {"name", "trades", "csa"}, each trade and the terms in their own
// dict forms, or (for pickling) as the objects themselves. A trade that has no dict
// form is refused naming the set and the trade, as the reading side names them.
nb::object set_form(PyObject* self, bool as_objects) {
    // The three keys are the constructor's parameter names, because `from_dict` passes the form on
    // as keyword arguments. Renaming one means changing both sides.
    const NettingSetPayload& set = held(self);
    nb::list trades;
    for (std::size_t k = 0; k < set.trades.size(); ++k) {
        const nb::object& trade = set.trades[k];
        if (as_objects) {
            trades.append(trade);
            continue;
        }
        trades.append(at_place(book_place(set.name, identifier_in_book(trade.ptr()), k),
                               [&] { return trade_dict(trade.ptr(), false); }));
    }
    // Wraps the stored terms in a fresh CsaTerms object, so the caller gets a Python value and not
    // access to the payload.
    nb::object csa = make_csa_terms(set.csa);
    nb::dict form;
    form["name"] = text_object(set.name);
    form["trades"] = trades;
    form["csa"] = as_objects ? csa : csa.attr("to_dict")();
    return nb::object(std::move(form));
}

// Fixes the flag, as the pickling entry takes a function of the object alone.
nb::object pickled_form(PyObject* self) { return set_form(self, true); }

PyObject* to_dict(PyObject* self, PyObject*) {
    return guarded_object([&] { return set_form(self, false); });
}

// The name a set's form gives, "?" when it gives no text (the constructor refuses it).
// A text name is read whole, NULs included (its lone surrogates are refused before).
std::string set_name_in_form(const nb::dict& fields) {
    // The lookup gives a borrowed reference, null when the key is missing. A form without a name
    // is thus reported under "?".
    PyObject* name = PyDict_GetItemString(fields.ptr(), "name");
    return name != nullptr && PyUnicode_Check(name) ? std::string(utf8_text(name)) : "?";
}

// NettingSet(**obj), trades and terms read from their dict forms where given so; a
// refusal names the set and the trade it comes from.
PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"NettingSet.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        nb::dict fields = dict_argument(bound[0], "obj");
        // A name with a lone surrogate is refused as the form's field; one that is no
        // text, by the constructor.
        if (PyObject* name = PyDict_GetItemString(fields.ptr(), "name"); name != nullptr && PyUnicode_Check(name))
            named_text_argument(name, "name", "field");
        const std::string name = set_name_in_form(fields);
        // Done before the trades and terms are read, so a problem with the keys is reported ahead
        // of one inside them.
        at_place(book_place(name), [&] { check_form_keys(fields.ptr()); });
        // A missing key is not refused here: the constructor call at the end requires it. The same
        // goes for "csa".
        if (fields.contains("trades")) {
            nb::list trades;
            for (nb::handle trade : nb::iter(fields["trades"])) {
                trades.append(at_place(book_place(name, identifier_in_book(trade.ptr()), trades.size()),
                                       [&] { return trade_from_dict_or_object(trade.ptr()); }));
            }
            // The constructor accepts Trade objects and no dicts, so the converted list takes the
            // place of the given one.
            fields["trades"] = trades;
        }
        // Terms that are not a dict are left as they are, for the constructor to accept or refuse.
        if (fields.contains("csa") && PyDict_Check(nb::object(fields["csa"]).ptr())) {
            nb::object csa = at_place(book_place(name), [&] {
                // Goes through the class's own `from_dict`, so the terms are read and validated as
                // in a direct call. The "O" format would unpack a tuple into several arguments;
                // the dict test above rules that out.
                nb::object read = nb::steal(PyObject_CallMethod(reinterpret_cast<PyObject*>(csa_terms_type()),
                                                                "from_dict", "O", nb::object(fields["csa"]).ptr()));
                if (!read.is_valid()) throw_pending();
                return read;
            });
            fields["csa"] = csa;
        }
        nb::object empty = nb::steal(PyTuple_New(0));
        // Ends in the ordinary constructor, so its type checks and trial conversion also apply to
        // trades read from dicts. The positional tuple is empty but required by PyObject_Call.
        PyObject* made = PyObject_Call(reinterpret_cast<PyObject*>(netting_set_type()), empty.ptr(), fields.ptr());
        if (made == nullptr) throw_pending();
        return nb::steal(made);
    });
}

PyMethodDef methods[] = {
    {"from_dict", as_method(&from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nBuilds a netting set from its dict form (trades and terms as objects or dicts)."},
    {"to_dict", &to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\nThe netting set as plain data: its name, its trades' and its terms' dict forms."},
    reduce_def<&pickled_form>(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"name", &name, nullptr, "Netting-set (client) name.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{"NettingSet", "corvane.NettingSet",
                                "NettingSet(name, trades, csa)\n--\n\n"
                                "A group of trades under a single netting agreement (one client),\n"
                                "carrying the client's `CsaTerms`.\n\n"
                                "`trades` is an iterable of `Trade` objects (a bare instrument is refused)\n"
                                "holding a `Swap`, `CrossCurrencySwap`, `BasisSwap`,\n"
                                "`FixFloatCrossCurrencySwap`, `FixedRateBond`, `FloatingRateNote` or\n"
                                "`FixedRateDeposit`; each is converted here, so that a trade a run could\n"
                                "not value is refused at once, naming the set and the trade. The set holds\n"
                                "the trade objects themselves and a copy of `csa`.\n\n"
                                "It reads back through its dict form: `to_dict()` gives {\"name\",\n"
                                "\"trades\", \"csa\"}, the trades and the terms in their own dict forms\n"
                                "(plain data, JSON-ready), `NettingSet.from_dict` reads it back (trades and\n"
                                "terms as objects or dicts), and pickle goes through it. To look inside:\n"
                                "`name`, `len(netting_set)` (its number of trades) and `to_dict()`\n"
                                "(`Trade.from_dict` rebuilds one of its trades).",
                                false, true};
    // The traverse and clear slots come as a pair: one lets the collector find a cycle through a
    // trade, the other breaks it.
    return build_type<NettingSetPayload>(class_spec, {
                                                   {Py_tp_new, reinterpret_cast<void*>(&new_netting_set)},
                                                   {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                   {Py_tp_methods, methods},
                                                   {Py_tp_getset, getset},
                                                   {Py_sq_length, reinterpret_cast<void*>(&length)},
                                                   {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                                   {Py_tp_traverse, reinterpret_cast<void*>(&traverse)},
                                                   {Py_tp_clear, reinterpret_cast<void*>(&clear)},
                                               });
}

}  // namespace

PyTypeObject* netting_set_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "NettingSet", &build);
}

// Converts one Trade, using its instrument together with its settings. The argument must be a
// Trade already. An instrument type that a netting set does not take comes back as an empty
// optional and is turned into an error naming the type.
std::shared_ptr<const std::vector<CashflowClaim>> netting_set_trade_claims(PyObject* trade) {
    std::optional<TradeView> view = read_trade(trade);
    if (!view) throw InternalFault("Already mutably borrowed");
    std::optional<std::shared_ptr<const trades::Claims>> claims =
        trades::netting_set_claims_from_py(view->instrument.ptr(), view->settings);
    if (!claims) {
        raise_corvane_error("unsupported instrument type in netting set: a Trade of " +
                            instrument_label(view->instrument.ptr()) +
                            "; a netting set takes Trades of Swap, CrossCurrencySwap, BasisSwap, "
                            "FixFloatCrossCurrencySwap, FixedRateBond, FloatingRateNote and FixedRateDeposit "
                            "(value the others with PricingContext.evaluate)");
    }
    return std::move(*claims);
}

std::string book_place(std::string_view set) { return set_place(set); }

// An identifier wins over the position: with "T1" the place ends in `, trade 'T1'`, without one
// and at index 2 in `, trades[2]`, counted from zero.
std::string book_place(std::string_view set, std::string_view identifier, std::size_t index) {
    if (identifier.empty()) return book_place(set) + ", trades[" + std::to_string(index) + "]";
    return book_place(set) + ", trade '" + readable_text(identifier) + "'";
}

// Finds a trade's identifier for an error place, and gives empty text instead of failing when
// there is none. The item may be a Trade, its dict form or something else. For {"instrument":
// {"Swap": {"identifier": "T1"}}} the one-entry dict is unwrapped to the inner fields, giving
// "T1".
std::string identifier_in_book(PyObject* item) {
    if (is_instance(item, trade_type())) return instrument_identifier(item);
    // A Trade's form holds its instrument as an object or as {"<class>": {...}}.
    nb::handle instrument = item;
    if (PyDict_Check(item)) {
        PyObject* held = PyDict_GetItemString(item, "instrument");
        if (held == nullptr) return {};
        PyObject* tag = nullptr;
        Py_ssize_t position = 0;
        // PyDict_Next overwrites `held` with the entry's value. A dict with more than one entry is
        // taken as the instrument's fields directly.
        if (PyDict_Check(held) && PyDict_Size(held) == 1) PyDict_Next(held, &position, &tag, &held);
        instrument = held;
    }
    nb::object identifier;
    if (PyDict_Check(instrument.ptr())) {
        // The dict lookup lends its reference and the attribute lookup gives one away, hence
        // borrow here and steal below; `identifier` owns one reference either way.
        identifier = nb::borrow(PyDict_GetItemString(instrument.ptr(), "identifier"));
    } else {
        identifier = nb::steal(PyObject_GetAttrString(instrument.ptr(), "identifier"));
    }
    Py_ssize_t size = 0;
    const char* text = identifier.is_valid() && PyUnicode_Check(identifier.ptr())
                           ? PyUnicode_AsUTF8AndSize(identifier.ptr(), &size)
                           : nullptr;
    // A missing attribute or text that cannot be encoded leaves an error pending. Left in place,
    // it would be mistaken for an iterator failure by the test after the constructor's loop.
    PyErr_Clear();
    // Copied while `identifier` still owns the text, and by size, so that NULs inside it are kept.
    return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

// Does no type check: the value must be a NettingSet.
NettingSetView netting_set_view(PyObject* value) {
    const NettingSetPayload& set = held(value);
    return NettingSetView{set.name, set.trades, set.csa};
}

}  // namespace corvane::py
