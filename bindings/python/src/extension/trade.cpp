/*
 * Implements the Python class `Trade` and the native functions that read one. Construction binds
 * the arguments, lets read_settings convert and check them, and stores the instrument with its
 * settings in a payload bound to the creating thread. Readers check that thread and then take a
 * shared borrow; where the instrument's own Python code has to run, they first copy what they need
 * and end the borrow. trade_dict writes both the plain dict form and the pickled form, while
 * from_dict goes the other way and ends in an ordinary call of the class, so a position read back
 * meets the constructor's checks again. A failure travels as a pending Python exception together
 * with the C++ exception PythonErrorSet.
 */
#include "extension/trade.hpp"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "conv/date.hpp"
#include "conv/extract.hpp"
#include "enums/enumerations.hpp"
#include "extension/bond_pricing_anchor.hpp"
#include "foundation/text/float_text.hpp"
#include "instruments/amounts.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"
#include "kit/type_check.hpp"
#include "records/attribute_state.hpp"
#include "records/class_helpers.hpp"
#include "records/class_lookup.hpp"
#include "records/pickling.hpp"
#include "records/subclass_forms.hpp"
#include "trades/terms_dict.hpp"
#include "trades/trade_frame.hpp"
#include "trades/trade_place.hpp"
#include "values/date.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// What a position holds. The instrument is a counted reference to the caller's object, so two
// positions may share one instrument, while the settings are plain values copied with the record.
struct TradeRecord {
    nb::object instrument;  // any object; None after the collector cleared it
    trades::TradeSettings settings;
};

// The native part of a Python Trade. `record` is reached through get() wherever Python calls in,
// and through unchecked() in the two collector hooks; `borrow` is taken after get(), so its state
// is touched once the thread has been checked.
struct TradePayload {
    ThreadBound<TradeRecord> record;
    BorrowState borrow;

    // Reports the one Python reference a position owns, so that a cycle such as an instrument
    // whose attribute leads back to its position can be found. The collector runs on whichever
    // thread sets it off, hence the access without the thread check. Py_VISIT returns from this
    // function by itself when the visitor answers non-zero.
    int traverse(visitproc visit, void* arg) {
        Py_VISIT(record.unchecked().instrument.ptr());
        return 0;
    }
    // Breaks a cycle by putting None in the instrument's place. The old reference moves to a local
    // first and is dropped at the closing brace: its release may run Python code that reads this
    // position again, and by then the field already holds a valid object.
    void clear() { nb::object released = std::exchange(record.unchecked().instrument, nb::none()); }
};

nb::object create_trade(PyTypeObject* type, TradeRecord record) {
    // Refusals name the object's own class: a subclass's as Python shows it.
    return make_object<TradePayload>(type, TradePayload{ThreadBound<TradeRecord>(std::move(record), type->tp_name), {}});
}

// Passes an absent amount and otherwise lets position_amount judge it, raising ValueError with its
// message, the instrument's label and advice on short positions. The value is not changed here, so
// callers keep the number they converted.
void check_amount(const std::optional<double>& amount, const char* field, PyObject* instrument) {
    if (!amount) return;
    const Result<double> checked = position_amount(*amount, field);
    if (!checked)
        raise_error(PyExc_ValueError, checked.error().message() + " on the Trade of " + instrument_label(instrument) +
                                          "; give its size as a finite number >= 0 and side=\"PayShort\" for a "
                                          "short position");
}

nb::object identifier_attribute(PyObject* instrument);
std::string position_place(PyObject* cls, PyObject* instrument);
void read_settings(const Arguments<10>& bound, trades::TradeSettings& settings);

// A subclass with an initialiser of its own may take further arguments: they are
// left to that initialiser, as object.__new__ leaves them.
PyObject* trade_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    // The lambda may throw at any step below; guarded_object is the border where a C++ exception
    // has to stop, because the interpreter calls this slot as a plain C function.
    return guarded_object([&] {
        // Each entry gives the name, whether it is required and whether it is keyword-only. The
        // positions matter: read_settings picks values by index, so 3 is `notional` and 9 is
        // `spread_day_counter`, and a parameter put in between shifts every later index. The first
        // three may be passed by position, the remaining seven by keyword alone.
        static const std::array<Parameter, 10> parameters{{{"instrument"},
                                                            {"trade_date"},
                                                            {"side", false},
                                                            {"notional", false, true},
                                                            {"domestic_notional", false, true},
                                                            {"foreign_notional", false, true},
                                                            {"num_contracts", false, true},
                                                            {"pricing_anchor", false, true},
                                                            {"settlement_date", false, true},
                                                            {"spread_day_counter", false, true}}};
        static const Signature<10> signature{"Trade.__new__()", parameters};
        static const Signature<10> open_signature{"Trade.__new__()", parameters, true};
        // A subclass that defines `__init__` gets a tp_init slot of its own, while one that
        // doesn't inherits the slot of Trade. With `class Fee(Trade)` and no initialiser the
        // pointers are equal, so an unknown keyword is refused; once Fee defines `__init__(self,
        // *args, fee)`, the open signature lets `fee` through.
        const bool own_initialiser = cls->tp_init != trade_type()->tp_init;
        auto bound = bind(own_initialiser ? open_signature : signature, args, kwargs);
        // The bound values are borrowed pointers into the caller's arguments, so the record takes
        // a reference of its own to the instrument.
        TradeRecord record{nb::borrow(bound[0]), {}};
        try {
            read_settings(bound, record.settings);
        } catch (const PythonErrorSet&) {
            // The Python exception is already pending at this point. The place, made from the
            // class being built and the instrument's identifier, is added to it before the same
            // C++ exception goes on to guarded_object.
            lead_with_failed_argument(position_place(reinterpret_cast<PyObject*>(cls), bound[0]));
            throw;
        }
        return create_trade(cls, std::move(record));
    });
}

// The position's own fields from the bound arguments of its constructor; a refusal
// carries the note of its argument.
void read_settings(const Arguments<10>& bound, trades::TradeSettings& settings) {
    if (bound.given(3)) settings.notional = number_argument(bound[3], "notional");
    if (bound.given(4)) settings.domestic_notional = number_argument(bound[4], "domestic_notional");
    if (bound.given(5)) settings.foreign_notional = number_argument(bound[5], "foreign_notional");
    // Tested against null alone, unlike the optional fields around it: this setting is a plain
    // number without an empty state, so an explicit None goes on to number_argument and is refused
    // there as not being a number.
    if (bound[6] != nullptr) settings.num_contracts = number_argument(bound[6], "num_contracts");
    check_amount(settings.notional, "notional", bound[0]);
    check_amount(settings.domestic_notional, "domestic_notional", bound[0]);
    check_amount(settings.foreign_notional, "foreign_notional", bound[0]);
    check_amount(settings.num_contracts, "num_contracts", bound[0]);
    // An extra limit for instruments whose notional is a face amount. It runs after the general
    // amount checks, so a value they refuse gets their message, and a position without a notional
    // skips it because the instrument's own amount then applies.
    if (settings.notional && !bond_face_range.contains(*settings.notional) &&
        trades::notional_is_face_amount(bound[0]))
        raise_error(PyExc_ValueError, "Trade notional must be " + std::string(bond_face_range.text) +
                                          " for a bond, got " + message_float(*settings.notional) +
                                          " on the Trade of " + instrument_label(bound[0]) +
                                          "; a bond without principal has no price, yield or spread");
    settings.trade_date = date_argument(bound[1], "trade_date");
    // The enum converters are not told which parameter they read, so with_argument_note supplies
    // the name when one of them fails. number_argument and date_argument take the name as an
    // argument instead.
    if (bound.given(2))
        settings.side = with_argument_note("side", [&] { return SideClass::native_from_py(bound[2]); });
    if (bound.given(7))
        settings.pricing_anchor =
            with_argument_note("pricing_anchor", [&] { return bond_pricing_anchor_from_py(bound[7]); });
    if (bound.given(8)) settings.settlement_date = date_argument(bound[8], "settlement_date");
    if (bound.given(9))
        settings.spread_day_counter =
            with_argument_note("spread_day_counter", [&] { return DayCounterClass::native_from_py(bound[9]); });
}

// Runs `read` on the record, checked for the thread, under a shared borrow.
template <class Read>
PyObject* read_record(PyObject* self, Read read) {
    return guarded_object([&] {
        TradePayload& held = payload<TradePayload>(self);
        TradeRecord& record = held.record.get();
        BorrowState::Shared borrow(held.borrow);
        return nb::object(read(record));
    });
}

PyObject* instrument_getter(PyObject* self, void*) {
    return read_record(self, [](TradeRecord& record) { return record.instrument; });
}
PyObject* trade_date_getter(PyObject* self, void*) {
    return read_record(self, [](TradeRecord& record) { return DateClass::create(record.settings.trade_date); });
}
PyObject* side_getter(PyObject* self, void*) {
    return read_record(self, [](TradeRecord& record) { return SideClass::from_native(record.settings.side); });
}
// The member is a template argument and not a captured value because the getset table needs a
// plain function pointer: each amount field gets its own function from this one body. An empty
// optional is shown as None.
template <std::optional<double> trades::TradeSettings::*Member>
PyObject* amount_getter(PyObject* self, void*) {
    return read_record(self, [](TradeRecord& record) { return optional_float(record.settings.*Member); });
}
PyObject* num_contracts_getter(PyObject* self, void*) {
    return read_record(self, [](TradeRecord& record) {
        return nb::steal(PyFloat_FromDouble(record.settings.num_contracts));
    });
}
PyObject* pricing_anchor_getter(PyObject* self, void*) {
    return read_record(self, [](TradeRecord& record) -> nb::object {
        if (!record.settings.pricing_anchor) return nb::none();
        return create_bond_pricing_anchor(*record.settings.pricing_anchor);
    });
}
PyObject* settlement_date_getter(PyObject* self, void*) {
    return read_record(self, [](TradeRecord& record) -> nb::object {
        if (!record.settings.settlement_date) return nb::none();
        return DateClass::create(*record.settings.settlement_date);
    });
}
PyObject* spread_day_counter_getter(PyObject* self, void*) {
    return read_record(self, [](TradeRecord& record) -> nb::object {
        if (!record.settings.spread_day_counter) return nb::none();
        return DayCounterClass::from_native(*record.settings.spread_day_counter);
    });
}

// Leaves `self` as it is and builds a second position that shares its instrument and takes over
// its other settings. The result is created with trade_type(), so called on a subclass instance it
// gives a plain Trade, without the subclass or its attributes.
PyObject* with_pricing_anchor(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Trade.with_pricing_anchor()", {{{"anchor"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        TradePayload& held = payload<TradePayload>(self);
        // Filled inside the block and used after it, so that the shared borrow on the source has
        // ended before the new object is allocated.
        TradeRecord copy;
        {
            TradeRecord& record = held.record.get();
            BorrowState::Shared borrow(held.borrow);
            copy = TradeRecord{record.instrument, record.settings};
            copy.settings.pricing_anchor = bond_pricing_anchor_from_py(bound[0]);
        }
        return create_trade(trade_type(), std::move(copy));
    });
}

// Copies the fields under the borrow and lets it end before asking the instrument for its repr,
// since that may run Python code which comes back to this position. The class name is taken from
// the object, so a subclass prints under its own name.
PyObject* trade_repr(PyObject* self) {
    return guarded_object([&] {
        TradePayload& held = payload<TradePayload>(self);
        nb::object instrument;
        std::string date, side;
        {
            TradeRecord& record = held.record.get();
            BorrowState::Shared borrow(held.borrow);
            instrument = record.instrument;
            date = record.settings.trade_date.to_string();
            side = record.settings.side == Side::PayShort ? "PayShort" : "LongReceive";
        }
        nb::object text = nb::steal(PyObject_Repr(instrument.ptr()));
        // A null result means that the instrument's `__repr__` raised. That exception is passed on
        // as it is, so the repr of a position fails along with that of its instrument.
        if (!text.is_valid()) throw_pending();
        Py_ssize_t length = 0;
        const char* chars = PyUnicode_AsUTF8AndSize(text.ptr(), &length);
        if (chars == nullptr) throw_pending();
        return text_object(class_name(self) + "(instrument=" + std::string(chars, static_cast<std::size_t>(length)) +
                           ", trade_date='" + date + "', side=" + side + ")");
    });
}

// Keeps the instrument as an object, so pickle sees the reference itself: two positions pickled
// together that share an instrument still share it after loading, which nested plain data would
// not preserve.
nb::object pickled_form(PyObject* self) { return trade_dict(self, true); }

PyObject* to_dict(PyObject* self, PyObject*) {
    return guarded_object([&] { return trade_dict(self, false); });
}

// The identifier attribute of an instrument object, null when it has none; leaves
// no exception pending.
nb::object identifier_attribute(PyObject* instrument) {
    nb::object identifier =
        instrument != nullptr ? nb::steal(PyObject_GetAttrString(instrument, "identifier")) : nb::object();
    PyErr_Clear();
    return identifier;
}

// The place of a position's refusal: its class and its instrument's identifier.
// The pending exception is kept as it is.
std::string position_place(PyObject* cls, PyObject* instrument) {
    PyObject *type, *value, *traceback;
    // The pending exception is taken aside for two reasons: attribute lookup may run Python code,
    // which must not start with an exception set, and identifier_attribute clears whatever is
    // pending. Without this pair of calls, building the place for a message would lose the very
    // error it describes.
    PyErr_Fetch(&type, &value, &traceback);
    std::string place =
        trades::trade_place(reinterpret_cast<PyTypeObject*>(cls), identifier_attribute(instrument).ptr());
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    return place;
}

// cls(**obj), the instrument read from its dict form when it is given as one; the
// attributes the form carries are set on the new position as pickle sets them.
// A form written by another class of position is refused: read as this class, it
// would lose the other's own valuation (its registered pricer) without a word.
PyObject* from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Trade.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // dict_argument returns a shallow copy, so replacing the instrument below leaves the
        // caller's dict untouched.
        nb::dict fields = dict_argument(bound[0], "obj");
        // Comes before the instrument is read, so a form that belongs to another class is turned
        // away before any work is done on its contents.
        std::optional<nb::object> attributes = take_identity(cls, fields);
        if (fields.contains("instrument")) {
            // A form's own refusals name their trade and field; any other value is
            // refused here, naming the field.
            nb::object given = fields["instrument"];
            // Both branches convert with the same function and differ in how a refusal is placed:
            // a nested form words its own, whereas for any other value the class and the field
            // name are put in front. Either way `fields` then holds an instrument object, which
            // lets the later places show its identifier.
            if (PyDict_Check(given.ptr()))
                fields["instrument"] = trades::instrument_of_form(given.ptr());
            else
                fields["instrument"] = at_place(position_place(cls, given.ptr()) + ", field 'instrument'",
                                                [&] { return trades::instrument_of_form(given.ptr()); });
        }
        // Done before the call below, where such a key would be reported as merely an unexpected
        // keyword. PyDict_GetItemString gives null when the form lacks an instrument, and the
        // place is then made without an identifier.
        at_place(position_place(cls, PyDict_GetItemString(fields.ptr(), "instrument")),
                 [&] { check_form_keys(fields.ptr()); });
        nb::object empty = nb::steal(PyTuple_New(0));
        // Every field goes in as a keyword, so a missing `instrument` or an unknown key is
        // reported by the constructor's own binding. Calling `cls` also runs the initialiser of a
        // subclass.
        nb::object made = nb::steal(PyObject_Call(cls, empty.ptr(), fields.ptr()));
        if (!made.is_valid()) {
            lead_with_failed_field(position_place(cls, PyDict_GetItemString(fields.ptr(), "instrument")));
            throw_pending();
        }
        // Follows construction, so a value stored in the form replaces one that a subclass's
        // initialiser has just set under the same name.
        if (attributes) restore_attributes(made.ptr(), attributes->ptr());
        return made;
    });
}

// from_dict is a class method: its first argument is the class it was called on, so a subclass
// reads its forms into itself. The null entry at the end is how Python finds the end of the table.
PyMethodDef methods[] = {
    {"to_dict", &to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\nThe position as plain data: the constructor's fields, the instrument as "
     "`{\"<class>\": {...}}`; a subclass's module and qualified name under `class` and the position's "
     "own attributes (its `__dict__` and slots) under `attributes`."},
    {"from_dict", as_method(&from_dict), METH_FASTCALL | METH_KEYWORDS | METH_CLASS,
     "from_dict($cls, obj)\n--\n\nBuilds a position from its dict form (the instrument an object or its "
     "dict form) and sets its attributes; a form naming another class is refused."},
    reduce_def<&pickled_form>(),
    getstate_def(),
    setstate_def(),
    {"with_pricing_anchor", as_method(&with_pricing_anchor), fastcall_method,
     "with_pricing_anchor($self, anchor)\n--\n\nReturns another position in the same instrument with a different "
     "bond anchor."},
    {nullptr, nullptr, 0, nullptr},
};

// The entries spelled out here have no setter, so assigning to one from Python raises
// AttributeError. Code that wants other settings builds another position, as with_pricing_anchor
// does.
PyGetSetDef getset[] = {
    {"instrument", &instrument_getter, nullptr, "Instrument held by this position.", nullptr},
    {"trade_date", &trade_date_getter, nullptr, "Execution date.", nullptr},
    {"side", &side_getter, nullptr, "Pay/receive direction of the position.", nullptr},
    {"notional", &amount_getter<&trades::TradeSettings::notional>, nullptr,
     "Position amount; `None` means the instrument's contractual amount.", nullptr},
    {"domestic_notional", &amount_getter<&trades::TradeSettings::domestic_notional>, nullptr,
     "Domestic-currency position amount.", nullptr},
    {"foreign_notional", &amount_getter<&trades::TradeSettings::foreign_notional>, nullptr,
     "Foreign-currency position amount.", nullptr},
    {"settlement_date", &settlement_date_getter, nullptr, "Settlement date.", nullptr},
    {"spread_day_counter", &spread_day_counter_getter, nullptr, "Day counter of the bond spread measures.", nullptr},
    {"num_contracts", &num_contracts_getter, nullptr, "Number of contracts.", nullptr},
    {"pricing_anchor", &pricing_anchor_getter, nullptr, "Market observation a bond valuation is anchored to.",
     nullptr},
    dict_getset(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "Trade", "corvane.Trade",
        "Trade(instrument, trade_date, side=None, *, notional=None, domestic_notional=None, foreign_notional=None, "
        "num_contracts=1.0, pricing_anchor=None, settlement_date=None, spread_day_counter=None)\n--\n\n"
        "Generic position in an instrument.\n\n"
        "Mirrors the native trade contract while remaining subclassable, so a Python\n"
        "trade can carry any product-specific state it needs.\n\n"
        "Parameters:\n"
        "    instrument (required): the trade class object (Swap, FxOption, ...) or a Python\n"
        "        instrument a registered pricer values.\n"
        "    trade_date (required): Date or \"YYYY-MM-DD\". The date the position was entered.\n"
        "    side (default LongReceive): Side or its name in any letter case (\"LongReceive\",\n"
        "        \"Long\", \"Receive\"; \"PayShort\", \"Pay\", \"Short\"). What LongReceive receives\n"
        "        is in each trade class's help(); PayShort turns every flow over.\n"
        "    notional (optional): float >= 0, in units of the instrument's currency. Replaces the\n"
        "        instrument's notional (a bond's face amount; an option's base-currency amount or\n"
        "        shares per contract).\n"
        "    domestic_notional, foreign_notional (optional): float >= 0, in units of the domestic\n"
        "        (quote) and foreign (base) currency. A cross-currency swap's leg notionals; an FX\n"
        "        forward's or option's size given in either currency.\n"
        "    num_contracts (default 1.0): float >= 0. Contracts of a RateFutures, EquityOption or\n"
        "        EquityForward position.\n"
        "    pricing_anchor (optional): BondPricingAnchor. The price or spread a bond is held at.\n"
        "    settlement_date (optional): Date or \"YYYY-MM-DD\". A bond's settlement, when after\n"
        "        the evaluation date.\n"
        "    spread_day_counter (optional): DayCounter or its name. The year fraction of a bond's\n"
        "        z-spread (the discount curve's when None).\n\n"
        "A size is never negative: the side gives the direction. A field a class does not\n"
        "read is refused; each trade class's help() lists the fields it reads.",
        true, true};
    // Construction is complete once trade_new returns, as it has filled the payload by then. The
    // tp_init given here is also the one trade_new compares with that of a subclass to learn
    // whether it has its own initialiser.
    return build_type<TradePayload>(class_spec, {
                                              {Py_tp_new, reinterpret_cast<void*>(&trade_new)},
                                              {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                              {Py_tp_methods, methods},
                                              {Py_tp_getset, getset},
                                              {Py_tp_repr, reinterpret_cast<void*>(&trade_repr)},
                                          });
}

}  // namespace

// The cell is static, so the class pointer outlives the call. Type checks and the tp_init
// comparison in trade_new rely on each caller getting the same class object.
PyTypeObject* trade_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Trade", &build);
}

// Throws when it fails, so it has to be called from inside a guard. The record is copied under a
// short borrow, because writing the instrument and the anchor below calls into Python, which may
// read this position again.
nb::object trade_dict(PyObject* trade, bool instrument_as_object) {
    TradePayload& held = payload<TradePayload>(trade);
    nb::object instrument;
    trades::TradeSettings settings;
    {
        TradeRecord& record = held.record.get();
        BorrowState::Shared borrow(held.borrow);
        instrument = record.instrument;
        settings = record.settings;
    }
    nb::dict form;
    if (instrument_as_object) {
        form["instrument"] = instrument;
    } else if (std::optional<nb::object> tagged = trades::tagged_instrument_dict(instrument.ptr())) {
        form["instrument"] = *tagged;
    } else {
        // A Python instrument without a dict form stops the whole write, so no dict is handed out
        // that could not be read back. Pickling takes the branch above and does not need such a
        // form.
        raise_corvane_error("cannot write Trade: its instrument of type '" + type_name(instrument.ptr()) +
                            "' has no dict form");
    }
    const auto optional_date = [](const std::optional<Date>& date) {
        return date ? text_object(date->to_string()) : nb::none();
    };
    form["trade_date"] = text_object(settings.trade_date.to_string());
    form["side"] = text_object(trades::enum_name<SideTraits>(settings.side));
    form["notional"] = optional_float(settings.notional);
    form["domestic_notional"] = optional_float(settings.domestic_notional);
    form["foreign_notional"] = optional_float(settings.foreign_notional);
    // Written as a number in each form, since the constructor refuses None for this field while it
    // accepts None for the other amounts.
    form["num_contracts"] = float_object(settings.num_contracts);
    form["pricing_anchor"] = settings.pricing_anchor
                                 ? create_bond_pricing_anchor(*settings.pricing_anchor).attr("to_dict")()
                                 : nb::none();
    form["settlement_date"] = optional_date(settings.settlement_date);
    form["spread_day_counter"] = settings.spread_day_counter
                                     ? text_object(trades::enum_name<DayCounterTraits>(*settings.spread_day_counter))
                                     : nb::none();
    // Pickle carries the class and the attributes itself; a dict form names the
    // class of a subclass and copies the attributes (a fee, a book), so that the
    // position reads back whole, or not at all.
    if (!instrument_as_object) write_identity(trade, form);
    return nb::object(std::move(form));
}

// A Trade comes back as the same object with a new reference, not as a copy. For anything else
// form_class chooses the class, and its from_dict is called through Python, so an override in a
// subclass takes effect.
nb::object trade_from_dict_or_object(PyObject* value) {
    if (is_instance(value, trade_type())) return nb::borrow(value);
    nb::object made = nb::steal(PyObject_CallMethod(form_class(trade_type(), value).ptr(), "from_dict", "O", value));
    if (!made.is_valid()) throw_pending();
    return made;
}

std::optional<TradeView> read_trade(PyObject* value) {
    if (!is_instance(value, trade_type())) return std::nullopt;
    TradePayload& held = payload<TradePayload>(value);
    // Stands outside the try block on purpose of order: a refusal for the wrong thread reaches the
    // caller, while a failed borrow is caught below, cleared and turned into an empty result.
    TradeRecord& record = held.record.get();
    try {
        BorrowState::Shared borrow(held.borrow);
        return TradeView{record.instrument, record.settings};
    } catch (const PythonErrorSet&) {
        PyErr_Clear();
        return std::nullopt;
    }
}

// Reads through Python attributes instead of the payload, so it needs neither the thread check nor
// a borrow of its own, and works on any object with an `instrument`. A missing attribute, an
// identifier that is no str and a text that cannot be encoded all end in "?".
std::string instrument_identifier(PyObject* trade) {
    std::string text = "?";
    PyObject* instrument = PyObject_GetAttrString(trade, "instrument");
    PyObject* identifier = instrument != nullptr ? PyObject_GetAttrString(instrument, "identifier") : nullptr;
    if (identifier != nullptr && PyUnicode_Check(identifier)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(identifier, &size);
        if (utf8 != nullptr) text.assign(utf8, static_cast<std::size_t>(size));
    }
    // The UTF-8 buffer belongs to the identifier object, so the text is copied above before the
    // reference is given up here. Py_XDECREF accepts the nulls left by a failed lookup.
    Py_XDECREF(identifier);
    Py_XDECREF(instrument);
    PyErr_Clear();
    return text;
}

std::string instrument_label(PyObject* instrument) {
    return trades::trade_place(Py_TYPE(instrument), identifier_attribute(instrument).ptr());
}

}  // namespace corvane::py
