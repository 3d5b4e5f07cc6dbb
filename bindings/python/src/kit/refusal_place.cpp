// Where a refusal sits, kept on its exception object as plain data (a tuple of
// bytes and the exception's own argument tuples), so that the exception still
// pickles and copies: the parameter whose conversion failed, and the places that
// lead the message, each a place with the argument or field it names, if any.
// Every change of the places shows them again through `show`, from the text the
// exception had before the first of them.
#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/errors.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// The attribute of an exception holding its RefusalPlace.
constexpr const char* place_attribute = "_corvane_refusal";

// A place leading a message: "<place>", or "<place>, <kind> '<name>'" for the
// argument or field it refused.
struct Lead {
    std::string place;
    std::string kind;  // "argument", "field", or empty for the place alone
    std::string name;

    bool operator==(const Lead&) const = default;
    std::string text() const { return kind.empty() ? place : place + ", " + kind + " '" + name + "'"; }
};

struct RefusalPlace {
    std::optional<std::string> argument;  // the parameter whose conversion failed
    nb::object bare;                      // the exception's arguments before the first lead
    nb::object shown;                     // its arguments as `show` last made them
    std::vector<Lead> leads;              // innermost first
    std::string trailer;                  // where in a file: " (field `x`) at line L column C"
};

nb::object bytes_of(std::string_view text) {
    return nb::steal(PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

std::string text_of(PyObject* bytes) {
    if (!PyBytes_Check(bytes)) return {};
    return {PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes))};
}

// `tuple` when it is a tuple of `size` items, else null.
PyObject* tuple_of(PyObject* tuple, Py_ssize_t size) {
    return tuple != nullptr && PyTuple_Check(tuple) && PyTuple_GET_SIZE(tuple) == size ? tuple : nullptr;
}

// The place `exception` records; an empty one when it records none.
RefusalPlace read_place(PyObject* exception) {
    RefusalPlace place;
    nb::object held = nb::steal(PyObject_GetAttrString(exception, place_attribute));
    if (!held.is_valid()) PyErr_Clear();
    PyObject* record = tuple_of(held.ptr(), 5);
    if (record == nullptr) return place;
    PyObject* argument = PyTuple_GET_ITEM(record, 0);
    if (PyBytes_Check(argument)) place.argument = text_of(argument);
    place.bare = nb::borrow(PyTuple_GET_ITEM(record, 1));
    place.shown = nb::borrow(PyTuple_GET_ITEM(record, 2));
    PyObject* leads = PyTuple_GET_ITEM(record, 3);
    for (Py_ssize_t i = 0; PyTuple_Check(leads) && i < PyTuple_GET_SIZE(leads); ++i) {
        if (PyObject* lead = tuple_of(PyTuple_GET_ITEM(leads, i), 3))
            place.leads.push_back({text_of(PyTuple_GET_ITEM(lead, 0)), text_of(PyTuple_GET_ITEM(lead, 1)),
                                   text_of(PyTuple_GET_ITEM(lead, 2))});
    }
    place.trailer = text_of(PyTuple_GET_ITEM(record, 4));
    return place;
}

void write_place(PyObject* exception, const RefusalPlace& place) {
    nb::list leads;
    for (const Lead& lead : place.leads)
        leads.append(nb::make_tuple(bytes_of(lead.place), bytes_of(lead.kind), bytes_of(lead.name)));
    const auto or_none = [](const nb::object& value) { return value.is_valid() ? value : nb::none(); };
    nb::object record = nb::make_tuple(place.argument ? bytes_of(*place.argument) : nb::none(), or_none(place.bare),
                                       or_none(place.shown), nb::tuple(leads), bytes_of(place.trailer));
    if (PyObject_SetAttrString(exception, place_attribute, record.ptr()) != 0) PyErr_Clear();
}

// Calls change(exception) on the pending exception, normalised and holding its
// traceback, and sets it pending again; an error of the change is dropped.
template <class Change>
void change_pending_exception(Change&& change) noexcept {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    if (type == nullptr) return;
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr) PyException_SetTraceback(value, traceback);
    try {
        change(value);
    } catch (...) {
        // A failure to make a text (memory): the exception keeps what it had.
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
}

// A str of the UTF-8 `text`, taken with its length (a name it quotes may hold a NUL).
nb::object decoded(std::string_view text) {
    nb::object made = nb::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (!made.is_valid()) throw PythonErrorSet{};
    return made;
}

void add_note(PyObject* exception, const std::string& text) {
    nb::object result = nb::steal(PyObject_CallMethod(exception, "add_note", "O", decoded(text).ptr()));
    if (!result.is_valid()) throw PythonErrorSet{};
}

// The one formatter: the message is every lead, outermost first, each followed by
// ": ", then the text the exception had before the first and the trailer. An
// exception whose arguments are no single text keeps them and gains the text of
// `changed` as a note.
void show(PyObject* exception, RefusalPlace& place, const Lead& changed) {
    PyObject* bare = tuple_of(place.bare.ptr(), 1);
    if (bare == nullptr || !PyUnicode_Check(PyTuple_GET_ITEM(bare, 0))) {
        add_note(exception, changed.text());
        return;
    }
    nb::object message = nb::borrow(PyTuple_GET_ITEM(bare, 0));
    if (!place.trailer.empty()) {
        message = nb::steal(PyUnicode_FromFormat("%U%U", message.ptr(), decoded(place.trailer).ptr()));
        if (!message.is_valid()) throw PythonErrorSet{};
    }
    for (const Lead& lead : place.leads) {
        message = nb::steal(PyUnicode_FromFormat("%U: %U", decoded(lead.text()).ptr(), message.ptr()));
        if (!message.is_valid()) throw PythonErrorSet{};
    }
    place.shown = nb::make_tuple(message);
    if (PyObject_SetAttrString(exception, "args", place.shown.ptr()) != 0) throw PythonErrorSet{};
}

// Runs change(place) on the place the pending exception records and shows the
// lead it returns. Leads recorded for other arguments than the exception now has
// (set anew since, by code that caught it) are dropped first.
template <class Change>
void change_leads(Change&& change) noexcept {
    change_pending_exception([&](PyObject* exception) {
        RefusalPlace place = read_place(exception);
        nb::object args = nb::steal(PyObject_GetAttrString(exception, "args"));
        if (!args.is_valid()) throw PythonErrorSet{};
        if (!place.shown.is(args)) {
            place.bare = args;
            place.shown = args;
            place.leads.clear();
            place.trailer.clear();
        }
        const std::optional<Lead> changed = change(place);
        if (!changed) return;
        show(exception, place, *changed);
        write_place(exception, place);
    });
}

}  // namespace

void add_exception_note(const std::string& note) noexcept {
    change_pending_exception([&](PyObject* exception) { add_note(exception, note); });
}

void add_argument_note(const char* parameter) noexcept {
    change_pending_exception([&](PyObject* exception) {
        add_note(exception, std::string("while processing '") + parameter + "'");
        RefusalPlace place = read_place(exception);
        place.argument = parameter;
        write_place(exception, place);
    });
}

bool pending_exception_names_argument() noexcept {
    bool named = false;
    change_pending_exception([&](PyObject* exception) { named = read_place(exception).argument.has_value(); });
    return named;
}

void lead_exception_message(const std::string& place) noexcept {
    change_leads([&](RefusalPlace& refusal) -> std::optional<Lead> {
        return refusal.leads.emplace_back(Lead{place, {}, {}});
    });
}

void lead_with_failed_argument(const std::string& place) noexcept {
    change_leads([&](RefusalPlace& refusal) -> std::optional<Lead> {
        if (!refusal.argument) return std::nullopt;
        return refusal.leads.emplace_back(Lead{place, "argument", *refusal.argument});
    });
}

void lead_with_file(const std::string& file, const std::string& place, const std::string& trailer) noexcept {
    change_leads([&](RefusalPlace& refusal) -> std::optional<Lead> {
        if (refusal.argument && !refusal.leads.empty() &&
            refusal.leads.back() == Lead{place, "argument", *refusal.argument})
            refusal.leads.back() = Lead{place, {}, {}};
        refusal.trailer = trailer;
        return refusal.leads.emplace_back(Lead{file, {}, {}});
    });
}

std::optional<std::string> pending_refused_argument() noexcept {
    std::optional<std::string> argument;
    change_pending_exception([&](PyObject* exception) { argument = read_place(exception).argument; });
    return argument;
}

void lead_with_failed_field(const std::string& place) noexcept {
    change_leads([&](RefusalPlace& refusal) -> std::optional<Lead> {
        if (!refusal.argument || refusal.leads.empty() ||
            refusal.leads.back() != Lead{place, "argument", *refusal.argument})
            return std::nullopt;
        refusal.leads.back().kind = "field";
        return refusal.leads.back();
    });
}

}  // namespace corvane::py
