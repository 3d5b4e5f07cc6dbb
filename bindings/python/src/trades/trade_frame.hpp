// What every trade class shares: the object (an Instrument part, then the class's
// terms record bound to the creating thread, which holds the identifier), and all
// a class offers, derived from its one description (trade_descriptions.hpp): the
// constructor entry and its text signature, the identifier and further read-only
// properties, the text form, and from_dict / from_json / to_dict (and pickling
// through them). Conversions read an object through native_forms.hpp.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "enums/currency.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "extension/instrument.hpp"
#include "foundation/json/json_value.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/class_lookup.hpp"
#include "records/pickling.hpp"
#include "records/subclass_forms.hpp"
#include "time/date.hpp"
#include "trades/trade_descriptions.hpp"
#include "values/date.hpp"

namespace corvane::py::trades {

// The identifier lives in the terms record alone; the Instrument part reads and
// renames it there.
template <class Record>
struct TradePayload : InstrumentPayload {
    TradePayload(Record value, const char* native_name)
        : InstrumentPayload(&identifier_in_record), record(std::move(value), native_name) {}

    ThreadBound<Record> record;

private:
    static std::string& identifier_in_record(InstrumentPayload& base) {
        return static_cast<TradePayload&>(base).record.get().identifier;
    }
};

// Python values of the properties.
inline nanobind::object python_value(const std::string& text) { return text_object(text); }
inline nanobind::object python_value(double value) { return nanobind::steal(PyFloat_FromDouble(value)); }
inline nanobind::object python_value(Date date) { return DateClass::create(date); }
inline nanobind::object python_value(Currency currency) { return CurrencyClass::from_native(currency); }
inline nanobind::object python_value(const MarketIndex& index) { return MarketIndexClass::create(index); }
inline nanobind::object python_value(SwaptionType type) { return SwaptionTypeClass::from_native(type); }
template <class T>
nanobind::object python_value(const std::optional<T>& optional) {
    return optional ? python_value(*optional) : nanobind::none();
}

// Plain Python data of a parsed JSON document: objects as dicts (ascending keys),
// arrays as lists, integers as int, other numbers as float.
nanobind::object python_from_json(const json::Value& value);

// Leads a constructor's pending refusal that records its argument (the one
// add_argument_note recorded) with the trade and the argument: "Swap 'S', argument
// 'maturity_date': ...". The trade is the class and the identifier of the call
// (`cls(*args, **kwargs)`), the class alone when no identifier was given as text.
void lead_constructor_refusal(PyObject* cls, PyObject* args, PyObject* kwargs) noexcept;

// Gives a converter's pending refusal of argument `key` the note "while processing
// '<key>'" when it has none, so that the constructor and the dict form name the
// argument. A ValueError is left as it is: the trade's own codecs raise those, and
// their messages name the class, the argument and the identifier already.
void note_converter_refusal(const char* key) noexcept;

// Entries of from_dict / from_json, shared by every class: `full_name` is the
// class-qualified method name used in argument-binding messages. A file's keys
// are the constructor's `keys` (and the subclass form's "class" and "attributes");
// another key is refused where it stands unless `open` (a subclass whose own
// initialiser may take it). A refusal of a file's value names the file, the
// trade, the field and the line and column of the value.
PyObject* from_dict_body(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const char* full_name);
PyObject* from_json_body(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const char* full_name, std::span<const std::string_view> keys, bool open);

inline constexpr const char* from_dict_doc =
    "from_dict($cls, obj)\n--\n\nBuilds a product using the same fields and defaults as its constructor.";
inline constexpr const char* from_json_doc = "from_json($cls, path)\n--\n\nLoads constructor fields from a JSON file.";
inline constexpr const char* to_dict_doc =
    "to_dict($self)\n--\n\nThe constructor's fields as plain data, read back by `from_dict`; for a subclass its "
    "module and qualified name under `class`, and the object's own attributes under `attributes`.";

template <class Terms>
struct TradeClass {
    using Record = Terms;
    using Payload = TradePayload<Record>;
    static constexpr const auto& description = TradeDescribed<Terms>::description;
    using Description = std::remove_cvref_t<decltype(description)>;
    static constexpr std::size_t field_count = Description::field_count;
    static constexpr const char* name = description.info.name;

    template <std::size_t I>
    static constexpr const auto& field() {
        return std::get<I>(description.record.fields);
    }
    template <std::size_t I>
    using Codec = typename std::remove_cvref_t<decltype(field<I>())>::codec;
    // The identifier is the first parameter, so the later ones can name it.
    template <std::size_t I>
    static ArgumentContext context(const Record& terms) {
        return {name, field<I>().key.data(), terms.identifier};
    }

    static constexpr auto conversion_steps =
        described::conversion_steps<described::conversion_step_count(description)>(description);
    static_assert(described::valid_steps(description, conversion_steps),
                  "the conversion order must name each converting field once, and '!' only with a check");
    static constexpr auto shown_pairs =
        described::shown_pairs<described::word_count(description.info.shown)>(description);
    static constexpr auto property_fields =
        described::property_fields<described::word_count(description.info.properties)>(description);
    static_assert(field<0>().key == "identifier", "the identifier is the first parameter");
    static_assert(described::all_fields(shown_pairs, field_count) &&
                      described::all_fields(property_fields, field_count),
                  "the representation and the properties must name fields of the class");
    static constexpr auto dict_order = described::keys_in_order(description);

    static PyTypeObject* type_object() {
        static PyTypeObject* cell = nullptr;
        return lazy_type(cell, name, &build);
    }
    static bool is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

    // The terms of an object, checked for the creating thread: an InternalFault on
    // another thread.
    static Record& checked(PyObject* self) { return payload<Payload>(self).record.get(); }

    // ---- construction ----

    static_assert(described::every_parameter_explained(description),
                  "every parameter of a trade class needs a text in its document");

    // "Swap(identifier, start_date, ..., spread=None, ...)\n--\n\n<summary>" (a
    // defaulted parameter that refuses None shows its default), then what the side
    // means, the Trade fields the class reads and each parameter with its presence
    // or default, type, unit and role.
    static const char* doc() {
        static const std::string text = [] {
            std::string signature = std::string(name) + "(";
            std::string parameters;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((signature += (I == 0 ? "" : ", "), signature += field<I>().key, signature += default_text<I>()),
                 ...);
                ((parameters += "    " + std::string(field<I>().key) + " (" + presence_text<I>() + "): " +
                                std::string(parameter_text(description.info.parameters, field<I>().key)) + "\n"),
                 ...);
            }(std::make_index_sequence<field_count>{});
            std::string body = signature + ")\n--\n\n" + description.info.summary + "\n\n";
            if (*description.info.sides != '\0') body += std::string("Side: ") + description.info.sides + "\n\n";
            body += "Trade fields read: " + trade_fields_text() + ".\n\nParameters:\n" + parameters;
            body.pop_back();
            return body;
        }();
        return text.c_str();
    }

    // The Trade fields the class reads, as help() lists them.
    static std::string trade_fields_text() {
        const TradeFieldUse& uses = description.info.uses;
        std::string text = "side";
        if (uses.notional) text += ", notional";
        if (uses.currency_notionals) text += ", domestic_notional, foreign_notional";
        if (uses.num_contracts) text += ", num_contracts";
        if (uses.bond_settings) text += ", pricing_anchor, settlement_date, spread_day_counter";
        return text + " (help(Trade) says what each means)";
    }

    // "required", "optional" or "default <value in its dict form>".
    template <std::size_t I>
    static std::string presence_text() {
        constexpr const auto& f = field<I>();
        if constexpr (f.presence == records::Presence::Required) {
            return "required";
        } else if constexpr (f.presence == records::Presence::Optional) {
            return "optional";
        } else {
            nanobind::object value = dict_value(f.make_default());
            if (PyList_Check(value.ptr())) return "default empty";
            nanobind::object shown = nanobind::steal(PyObject_Str(value.ptr()));
            if (!shown.is_valid()) throw_pending();
            const char* utf8 = PyUnicode_AsUTF8(shown.ptr());
            if (utf8 == nullptr) throw_pending();
            return std::string("default ") + utf8;
        }
    }

    template <std::size_t I>
    static std::string default_text() {
        constexpr const auto& f = field<I>();
        if constexpr (f.presence == records::Presence::Required) {
            return {};
        } else if constexpr (f.presence == records::Presence::Defaulted && !Codec<I>::none_is_absent) {
            const double value = f.make_default();
            char* text = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
            if (text == nullptr) throw_pending();
            std::string result = std::string("=") + text;
            PyMem_Free(text);
            return result;
        } else {
            return "=None";
        }
    }

    static const Signature<field_count>& signature() {
        static const std::string full_name = std::string(name) + ".__new__()";
        static const Signature<field_count> made = [] {
            Signature<field_count> s{full_name.c_str(), {}};
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((s.parameters[I] = {field<I>().key.data(), field<I>().presence == records::Presence::Required}),
                 ...);
            }(std::make_index_sequence<field_count>{});
            return s;
        }();
        return made;
    }

    // Whether the argument of field I counts as given: a required one always (the
    // binding layer saw to it), an optional one unless omitted or None, a
    // defaulted one unless omitted (or None, where None means the default).
    template <std::size_t I>
    static bool given(const Arguments<field_count>& bound) {
        constexpr const auto& f = field<I>();
        if constexpr (f.presence == records::Presence::Required)
            return true;
        else if constexpr (f.presence == records::Presence::Optional || Codec<I>::none_is_absent)
            return bound.given(I);
        else
            return bound[I] != nullptr;
    }

    // What the first pass keeps of a converting field's argument; a typed field's
    // value goes straight into the record.
    struct Placed {};
    template <std::size_t I>
    using Held = std::conditional_t<Codec<I>::converts, std::optional<typename Codec<I>::Held>, Placed>;

    // The first pass: a typed field's value (or its default), a converting field's
    // argument as its codec first takes it.
    template <std::size_t I>
    static void take(const Arguments<field_count>& bound, Record& terms, Held<I>& held) {
        constexpr const auto& f = field<I>();
        if (given<I>(bound)) {
            const ArgumentContext here = context<I>(terms);
            if constexpr (Codec<I>::converts)
                held.emplace(Codec<I>::take(bound[I], here));
            else
                terms.*(f.member) = Codec<I>::convert(Codec<I>::take(bound[I], here), here);
        } else if constexpr (!Codec<I>::converts && f.presence == records::Presence::Defaulted) {
            terms.*(f.member) = f.make_default();
        }
    }

    template <std::size_t I>
    static void validate(const Arguments<field_count>& bound, const Record& terms, const Held<I>& held) {
        if constexpr (!requires { &Codec<I>::validate; }) {
            return;
        } else if constexpr (Codec<I>::converts) {
            if (held) Codec<I>::validate(*held, context<I>(terms));
        } else {
            if (given<I>(bound)) Codec<I>::validate(terms.*(field<I>().member), context<I>(terms));
        }
    }

    // A converting field's member: its converted argument, else its default.
    template <std::size_t I>
    static void place(Record& terms, Held<I>& held) {
        constexpr const auto& f = field<I>();
        if (held) {
            try {
                terms.*(f.member) = Codec<I>::convert(std::move(*held), context<I>(terms));
            } catch (const PythonErrorSet&) {
                note_converter_refusal(f.key.data());
                throw;
            }
        } else if constexpr (f.presence == records::Presence::Defaulted)
            terms.*(f.member) = f.make_default();
    }

    // The same parameters, further arguments ignored: those of a subclass's own
    // initialiser, which receives them all after the object is made.
    static const Signature<field_count>& open_signature() {
        static const Signature<field_count> made = [] {
            Signature<field_count> s = signature();
            s.extra_arguments = true;
            return s;
        }();
        return made;
    }

    // Flattened: the module is built for size, and the per-field steps would
    // otherwise stay calls of their own. `open` for a subclass with its own initialiser.
    [[gnu::flatten]] static Record make(PyObject* args, PyObject* kwargs, bool open = false) {
        const Arguments<field_count> bound = bind(open ? open_signature() : signature(), args, kwargs);
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            Record terms;
            std::tuple<Held<I>...> held;
            (take<I>(bound, terms, std::get<I>(held)), ...);
            (validate<I>(bound, terms, std::get<I>(held)), ...);
            [&]<std::size_t... K>(std::index_sequence<K...>) {
                (convert_step<conversion_steps[K]>(terms, held), ...);
            }(std::make_index_sequence<conversion_steps.size()>{});
            return terms;
        }(std::make_index_sequence<field_count>{});
    }

    // ---- value rules ----

    // The terms as a conversion reads them, held to every field's value rule in
    // parameter order, to the order of start and end, and to the class's value check:
    // the object keeps what it was given and a conversion refuses, in the words of
    // each rule, what no valuation can use. A notional the Trade replaces is not
    // read, so not held to its rule.
    template <class Settings>
    static void check_terms(const Record& terms, const Settings& settings) {
        try {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (check_field<I>(terms, settings), ...);
            }(std::make_index_sequence<field_count>{});
            check_period(terms);
            if (description.info.value_check != nullptr) description.info.value_check(terms);
        } catch (PythonErrorSet& raised) {
            // Each rule's text names the class and the identifier already.
            raised.names_trade = true;
            throw;
        }
    }

    template <std::size_t I>
    static constexpr bool has_rule() {
        if constexpr (requires { Codec<I>::rule; })
            return Codec<I>::rule != nullptr;
        else
            return false;
    }

    template <std::size_t I, class Settings>
    static void check_field(const Record& terms, const Settings& settings) {
        if constexpr (has_rule<I>()) {
            constexpr std::string_view key = field<I>().key;
            const TradeFieldUse& uses = description.info.uses;
            if ((uses.notional && key == "notional" && settings.notional) ||
                (uses.currency_notionals && key == "domestic_notional" && settings.domestic_notional) ||
                (uses.currency_notionals && key == "foreign_notional" && settings.foreign_notional))
                return;
            const auto& value = terms.*(field<I>().member);
            if constexpr (requires { value.has_value(); }) {
                if (value) Codec<I>::rule(*value, context<I>(terms));
            } else {
                Codec<I>::rule(value, context<I>(terms));
            }
        }
    }

    // Every product with a start and an end date: the end after the start.
    static void check_period(const Record& terms) {
        if constexpr (requires { terms.start_date; terms.maturity_date; })
            check_period_order(name, terms.identifier, terms.start_date, "maturity_date", terms.maturity_date);
        else if constexpr (requires { terms.start_date; terms.end_date; })
            check_period_order(name, terms.identifier, terms.start_date, "end_date", terms.end_date);
    }

    template <std::size_t Step, class HeldTuple>
    static void convert_step(Record& terms, HeldTuple& held) {
        if constexpr (Step == described::check_step)
            description.info.check(terms);
        else
            place<Step>(terms, std::get<Step>(held));
    }

    static PyObject* new_entry(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
        return guarded_object([&] {
            Record record;
            try {
                record = make(args, kwargs, cls->tp_init != type_object()->tp_init);
            } catch (const PythonErrorSet&) {
                lead_constructor_refusal(reinterpret_cast<PyObject*>(cls), args, kwargs);
                throw;
            }
            // Refusals name the object's own class: a subclass's as Python shows it.
            return make_object<Payload>(cls, Payload(std::move(record), cls->tp_name));
        });
    }

    // ---- text form ----

    // Headed by the object's own class: a subclass prints under its name.
    static std::string repr(const Record& terms, const std::string& head = name) {
        std::string text = head + "(";
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            ((text += (K == 0 ? "" : ", "), text += shown_pairs[K].label, text += '=',
              text += shown_value(terms.*(field<shown_pairs[K].field>().member))),
             ...);
        }(std::make_index_sequence<shown_pairs.size()>{});
        return text + ")";
    }

    static PyObject* repr_entry(PyObject* self) {
        return guarded_object([&] {
            Record& record = checked(self);
            BorrowState::Shared borrow(payload<Payload>(self).borrow);
            return text_object(repr(record, module_class(Py_TYPE(self)) ? std::string(name) : class_name(self)));
        });
    }

    // ---- properties ----

    // By the field's index: a member of a base, made a member of the record, is no
    // template argument.
    template <std::size_t I>
    static PyObject* getter(PyObject* self, void*) {
        return guarded_object([&] {
            Record& record = checked(self);
            BorrowState::Shared borrow(payload<Payload>(self).borrow);
            return python_value(record.*(field<I>().member));
        });
    }

    template <std::size_t I>
    static PyGetSetDef property_def() {
        return {field<I>().key.data(), &getter<I>, nullptr, nullptr, nullptr};
    }

    // ---- dict form ----

    // The constructor's keywords in ascending order, each value in a form the
    // constructor reads back.
    static nanobind::object terms_dict(const Record& terms) {
        nanobind::dict dict;
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            ((dict[field<dict_order[K]>().key.data()] = dict_value(terms.*(field<dict_order[K]>().member))), ...);
        }(std::make_index_sequence<field_count>{});
        return nanobind::object(std::move(dict));
    }

    static PyObject* from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string full_name = std::string(name) + ".from_dict()";
        return from_dict_body(cls, args, nargs, kwnames, full_name.c_str());
    }
    static PyObject* from_json(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        static const std::string full_name = std::string(name) + ".from_json()";
        static constexpr auto keys = []<std::size_t... I>(std::index_sequence<I...>) {
            return std::array<std::string_view, field_count>{std::string_view(field<I>().key)...};
        }(std::make_index_sequence<field_count>{});
        const bool open = reinterpret_cast<PyTypeObject*>(cls)->tp_init != type_object()->tp_init;
        return from_json_body(cls, args, nargs, kwnames, full_name.c_str(), keys, open);
    }

    // The dict form of an object: its terms as the constructor's keywords.
    static nanobind::object form(PyObject* self) {
        Record& record = checked(self);
        BorrowState::Shared borrow(payload<Payload>(self).borrow);
        return terms_dict(record);
    }
    // The whole dict form: the terms, then the class of a subclass and the
    // object's attributes (records/subclass_forms.hpp).
    static nanobind::object dict_form(PyObject* self) {
        nanobind::object terms = form(self);
        nanobind::dict whole = nanobind::borrow<nanobind::dict>(terms);
        write_identity(self, whole);
        return terms;
    }
    static PyObject* to_dict(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string full_name = std::string(name) + ".to_dict()";
            static const Signature<0> signature{full_name.c_str(), {}};
            bind(signature, args, nargs, kwnames);
            return dict_form(self);
        });
    }

    // ---- the type ----

    // Derived from Instrument, subclassable, with the class's methods and getters; a
    // class without pairs of its own prints as Instrument does.
    static PyTypeObject* build() {
        static const std::string qualified_name = std::string("corvane.") + name;
        static const ClassSpec class_spec{name, qualified_name.c_str(), doc(), true, true};
        const char* dict_doc = description.info.to_dict_doc != nullptr ? description.info.to_dict_doc : to_dict_doc;
        static PyMethodDef methods[] = {
            {"from_dict", as_method(&from_dict), METH_FASTCALL | METH_KEYWORDS | METH_CLASS, from_dict_doc},
            {"from_json", as_method(&from_json), METH_FASTCALL | METH_KEYWORDS | METH_CLASS, from_json_doc},
            {"to_dict", as_method(&to_dict), METH_FASTCALL | METH_KEYWORDS, dict_doc},
            py::reduce_def<&form>(),
            {nullptr, nullptr, 0, nullptr},
        };
        static std::array<PyGetSetDef, property_fields.size() + 3> getset = [] {
            std::array<PyGetSetDef, property_fields.size() + 3> defs{};
            defs[0] = property_def<0>();
            [&]<std::size_t... K>(std::index_sequence<K...>) {
                ((defs[K + 1] = property_def<property_fields[K]>()), ...);
            }(std::make_index_sequence<property_fields.size()>{});
            defs[property_fields.size() + 1] = dict_getset();
            defs[property_fields.size() + 2] = {nullptr, nullptr, nullptr, nullptr, nullptr};
            return defs;
        }();
        std::vector<PyType_Slot> slots{
            {Py_tp_new, reinterpret_cast<void*>(&new_entry)},
            {Py_tp_init, reinterpret_cast<void*>(&instrument_init)},
            {Py_tp_methods, methods},
            {Py_tp_getset, getset.data()},
        };
        if constexpr (shown_pairs.size() > 0) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&repr_entry)});
        return build_type<Payload>(class_spec, std::move(slots), instrument_type());
    }
};

}  // namespace corvane::py::trades
