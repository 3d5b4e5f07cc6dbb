#include "records/attribute_walk.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "enums/market_index.hpp"
#include "foundation/json/json_reader.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/errors.hpp"
#include "records/class_lookup.hpp"
#include "records/descriptions/market_index.hpp"
#include "records/dict_sink.hpp"
#include "records/form_texts.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// The tag of a user's dict that would otherwise read as a tagged value: the dict
// itself follows it, its keys taken as they are.
constexpr const char* escape_tag = "corvane.dict";
// Containers an attribute value may nest, a tagged value and an escaped dict
// counting as what they are in the form's JSON text (one object, two): what the JSON
// reader opens at most, less the form's own object and its "attributes".
constexpr int nesting_limit = json::Reader::max_open_containers - 2;

// A one-key dict whose key is a text beginning "corvane.": its key and the value it holds.
struct Tagged {
    nb::object key;
    nb::object item;
};

std::optional<Tagged> tag_of(PyObject* value);
bool is_escape_tag(PyObject* key);
int form_levels(PyObject* form, int limit = 4);
PyTypeObject* module_base(PyObject* value);
std::optional<nb::object> numpy_number(PyObject* value);
std::string quoted(PyObject* key);

// A walk over the attributes of one object, as pickle walks them: each dict, list
// and tuple is walked once and stands for itself when nothing in it changes, else
// for one rebuilt copy, so that a shared one stays shared. A dict form refuses a
// container that holds itself, and one nested deeper than its JSON text can be read;
// a state an earlier build gave pickle and copy keeps both.
class AttributeWalk {
public:
    AttributeWalk(std::string refusal, bool for_form) : refusal_(std::move(refusal)), for_form_(for_form) {}

    void enter(PyObject* key) { attribute_ = quoted(key); }
    const std::string& attribute() const { return attribute_; }
    const std::string& refusal() const { return refusal_; }

    [[noreturn]] void refuse(const std::string& why) const;
    void check_name(PyObject* key) const;
    void check_text(PyObject* text, const char* what) const;

protected:
    bool for_form() const { return for_form_; }
    void check_depth(int level) const;
    std::optional<nb::object> seen(PyObject* raw);

    // Enters one more level of `input`, whose copy is `made` (null for a tuple, made
    // from its items); `done` closes the level with what the input became: its copy
    // (or the tuple made), or the input itself when nothing in it changed and its
    // copy was not handed out inside itself.
    class Level {
    public:
        Level(AttributeWalk& walk, nb::handle input, nb::object made, int level);
        ~Level() { Py_LeaveRecursiveCall(); }
        nb::object done(nb::object made, bool changed = true);

    private:
        AttributeWalk& walk_;
        PyObject* raw_;
    };

    template <class Item>
    nb::object sequence(nb::handle value, int level, Item item);
    template <class Item>
    static bool fill(nb::dict& made, PyObject* source, int level, Item item);

    static bool container(PyObject* raw) { return PyDict_Check(raw) || PyList_Check(raw) || PyTuple_Check(raw); }

private:
    struct Entry {
        nb::object input;  // held, so that its address names it for the walk
        nb::object made;   // null while a tuple is open
        bool open = true;
        bool handed_out = false;  // its copy was met inside itself
    };

    std::string refusal_;
    bool for_form_;
    std::string attribute_;
    std::unordered_map<PyObject*, Entry> memo_;
};

// What a dict form holds at its leaves, written and read alike: plain data (texts,
// numbers, None), numpy scalars as the numbers they hold, the module's values with a
// text or record form as {"corvane.<Class>": form}; dicts are keyed by texts.
// Anything else is refused, naming the attribute: the form is plain data that JSON
// text holds and reads back.
class PlainValues : public AttributeWalk {
public:
    using AttributeWalk::AttributeWalk;

protected:
    void check_keys(PyObject* raw) const;
    nb::object leaf(nb::handle value, int level);
    nb::object tagged(PyTypeObject* base, nb::handle value, int level);

    static constexpr const char* plain_data =
        "keep plain data (texts, numbers, lists, dicts, the module's dates, periods, enumerations and indices) in "
        "attributes";

private:
    static std::optional<nb::object> parsed_text(PyTypeObject* base, nb::handle value);
};

// Writing a dict form: lists, tuples and dicts walked, their leaves written as plain
// values, a user's dict that looks like a tagged value escaped.
class AttributeWriter : public PlainValues {
public:
    explicit AttributeWriter(std::string refusal) : PlainValues(std::move(refusal), true) {}

    nb::object write(nb::handle value, int level = 0);
};

// Reading, the inverse of AttributeWriter: a tagged value becomes the module's value
// again, an escaped dict the user's dict. Each tag's value is the one its key holds,
// taken with the key.
class AttributeReader : public PlainValues {
public:
    using PlainValues::PlainValues;

    nb::object read(nb::handle value, int level = 0);

private:
    nb::object module_value(const Tagged& tag);
};

}  // namespace

nb::dict written_attributes(const std::string& refusal, PyObject* attributes) {
    AttributeWriter walk(refusal);
    nb::dict written;
    PyObject *key, *item;
    Py_ssize_t position = 0;
    while (PyDict_Next(attributes, &position, &key, &item)) {
        walk.enter(key);
        walk.check_name(key);
        written[nb::handle(key)] = walk.write(nb::handle(item));
    }
    return written;
}

void read_attributes(const std::string& refusal, PyObject* attributes, bool from_form,
                     const std::function<void(PyObject* name, nb::handle value)>& set) {
    AttributeReader reader(refusal, from_form);
    PyObject *key, *item;
    Py_ssize_t position = 0;
    while (PyDict_Next(attributes, &position, &key, &item)) {
        nb::object held_key = nb::borrow(key);
        reader.enter(key);
        if (from_form) reader.check_name(key);
        nb::object value = reader.read(nb::handle(item));
        set(key, value);
    }
}

namespace {

nb::object AttributeWriter::write(nb::handle value, int level) {
    PyObject* raw = value.ptr();
    if (!container(raw)) return leaf(value, level);
    if (std::optional<nb::object> made = seen(raw)) return *made;
    const auto item = [this](nb::handle each, int next) { return write(each, next); };
    if (!PyDict_Check(raw)) return sequence(value, level, item);
    check_keys(raw);
    nb::dict made;
    nb::object shown = made;
    int inner = level;
    if (tag_of(raw)) {
        nb::dict escaped;
        escaped[escape_tag] = made;
        shown = std::move(escaped);
        inner = level + 1;
    }
    Level open(*this, value, shown, level);
    check_depth(inner);
    const bool changed = fill(made, raw, inner, item);
    return open.done(shown, changed || !shown.is(made));
}

nb::object AttributeReader::read(nb::handle value, int level) {
    PyObject* raw = value.ptr();
    if (!container(raw)) {
        // A form's leaf is one its writer writes back; pickle's state keeps any.
        if (for_form()) leaf(value, level);
        return nb::borrow(value);
    }
    if (std::optional<nb::object> made = seen(raw)) return *made;
    const auto item = [this](nb::handle each, int next) { return read(each, next); };
    if (!PyDict_Check(raw)) return sequence(value, level, item);
    const std::optional<Tagged> tag = tag_of(raw);
    nb::object source = nb::borrow(value);
    int inner = level;
    if (tag) {
        if (!is_escape_tag(tag->key.ptr())) {
            check_depth(level + form_levels(tag->item.ptr()));
            Level open(*this, value, module_value(*tag), level);
            return open.done(nb::object());
        }
        if (!PyDict_Check(tag->item.ptr())) refuse("holds a " + std::string(escape_tag) + " form that is no dict");
        source = tag->item;
        inner = level + 1;
    }
    if (for_form()) check_keys(source.ptr());
    nb::dict made;
    Level open(*this, value, made, level);
    check_depth(inner);
    const bool changed = fill(made, source.ptr(), inner, item);
    return open.done(made, changed || !source.is(value));
}

nb::object AttributeReader::module_value(const Tagged& tag) {
    const std::string names = "names " + quoted(tag.key.ptr());
    nb::object name =
        nb::steal(PyUnicode_Substring(tag.key.ptr(), static_cast<Py_ssize_t>(module_prefix.size()), PY_SSIZE_T_MAX));
    if (!name.is_valid()) throw_pending();
    nb::object type = nb::steal(PyObject_GetAttr(class_scope(), name.ptr()));
    if (!type.is_valid()) PyErr_Clear();
    if (!type.is_valid() || !PyType_Check(type.ptr()) || !module_class(reinterpret_cast<PyTypeObject*>(type.ptr())))
        refuse(names + ", which is no class of the module");
    const std::string holds = "holds a " + readable_text(tag.key.ptr()) + " form";
    if (type.ptr() == reinterpret_cast<PyObject*>(MarketIndexClass::type_object()))
        return at_place(refusal() + ": its attribute " + attribute() + " " + holds + " that reads as no index",
                        [&] { return MarketIndexClass::create(market_index_from_py(tag.item.ptr())); });
    if (!nb::hasattr(type, "parse") || !PyUnicode_Check(tag.item.ptr())) refuse(holds + " the module cannot read");
    nb::object made = nb::steal(PyObject_CallMethod(type.ptr(), "parse", "O", tag.item.ptr()));
    if (!made.is_valid()) {
        lead_exception_message(refusal() + ": its attribute " + attribute() + " " + holds + " that reads as no " +
                               readable_text(name.ptr()));
        throw PythonErrorSet{};
    }
    return made;
}

void PlainValues::check_keys(PyObject* raw) const {
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(raw, &position, &key, &value)) {
        if (!PyUnicode_Check(key))
            refuse("holds a dict key of type " + type_name(key) + "; a dict form keys its dicts by texts");
        check_text(key, "dict key");
    }
}

nb::object PlainValues::leaf(nb::handle value, int level) {
    PyObject* raw = value.ptr();
    if (PyUnicode_CheckExact(raw)) {
        check_text(raw, "text");
        return nb::borrow(value);
    }
    if (PyLong_CheckExact(raw) || PyFloat_CheckExact(raw) || raw == Py_None || PyBool_Check(raw))
        return nb::borrow(value);
    if (PyTypeObject* base = module_base(raw)) return tagged(base, value, level);
    if (std::optional<nb::object> number = numpy_number(raw)) return *number;
    refuse("holds a value of type " + type_name(raw) + ", which a dict form cannot hold; " + plain_data);
}

nb::object PlainValues::tagged(PyTypeObject* base, nb::handle value, int level) {
    PyObject* raw = value.ptr();
    const std::string tag = base->tp_name;
    nb::dict made;
    if (MarketIndexClass::is_instance(raw)) {
        made[tag.c_str()] = to_python_value(MarketIndexClass::extract(raw));
    } else if (std::optional<nb::object> text = parsed_text(base, value)) {
        made[tag.c_str()] = *text;
    } else {
        refuse("holds a " + tag + ", which has no plain form; " + plain_data);
    }
    check_depth(level + form_levels(nb::object(made[tag.c_str()]).ptr()));
    return nb::object(std::move(made));
}

// Dates, periods and enumerations: a text their class's parse reads back as an
// equal value.
std::optional<nb::object> PlainValues::parsed_text(PyTypeObject* base, nb::handle value) {
    nb::handle type(reinterpret_cast<PyObject*>(base));
    if (!nb::hasattr(type, "parse")) return std::nullopt;
    nb::object text = nb::steal(PyObject_Str(value.ptr()));
    if (!text.is_valid()) throw_pending();
    nb::object back = nb::steal(PyObject_CallMethod(type.ptr(), "parse", "O", text.ptr()));
    const bool equal = back.is_valid() && PyObject_RichCompareBool(back.ptr(), value.ptr(), Py_EQ) == 1;
    PyErr_Clear();
    if (!equal) return std::nullopt;
    return text;
}

void AttributeWalk::refuse(const std::string& why) const {
    raise_corvane_error(refusal_ + ": its attribute " + attribute_ + " " + why);
}

// An attribute a dict form holds is named by whole text.
void AttributeWalk::check_name(PyObject* key) const {
    if (!PyUnicode_Check(key)) refuse("is named by no text");
    if (!is_whole_text(key)) refuse("is named by a text with a lone surrogate, which JSON text cannot hold");
}

// A text a dict form holds (a key, a value) is whole UTF-8 text, written or read:
// what is read from a form is what its writer writes back.
void AttributeWalk::check_text(PyObject* text, const char* what) const {
    if (for_form_ && !is_whole_text(text))
        refuse("holds a " + std::string(what) + " with a lone surrogate ('" + readable_text(text) +
               "'), which JSON text cannot hold");
}

// A dict form holds no more levels than its JSON text can be read with.
void AttributeWalk::check_depth(int level) const {
    if (for_form_ && level >= nesting_limit)
        refuse("nests deeper than " + std::to_string(nesting_limit) + " levels (recursion limit exceeded)");
}

// What `raw` became when it was walked before (a walk holding itself meets it while
// open); none when it is new.
std::optional<nb::object> AttributeWalk::seen(PyObject* raw) {
    const auto found = memo_.find(raw);
    if (found == memo_.end()) return std::nullopt;
    Entry& entry = found->second;
    if (!entry.open) return entry.made;
    if (for_form_) refuse("holds itself, which a dict form cannot hold (pickle and copy keep it)");
    if (!entry.made.is_valid()) refuse("holds itself through a tuple, which cannot be rebuilt");
    entry.handed_out = true;
    return entry.made;
}

AttributeWalk::Level::Level(AttributeWalk& walk, nb::handle input, nb::object made, int level)
    : walk_(walk), raw_(input.ptr()) {
    walk.check_depth(level);
    if (Py_EnterRecursiveCall(" while walking attributes") != 0) throw_pending();
    if (PyErr_CheckSignals() != 0) {
        Py_LeaveRecursiveCall();
        throw_pending();
    }
    walk.memo_[raw_] = Entry{nb::borrow(input), std::move(made), true};
}

nb::object AttributeWalk::Level::done(nb::object made, bool changed) {
    Entry& entry = walk_.memo_[raw_];
    if (!changed && !entry.handed_out)
        entry.made = entry.input;
    else if (!entry.made.is_valid())
        entry.made = std::move(made);
    entry.open = false;
    return entry.made;
}

// A list or tuple of its items rewritten by `item` (which may run Python code: each
// item is held while it is rewritten, and the size read afresh).
template <class Item>
nb::object AttributeWalk::sequence(nb::handle value, int level, Item item) {
    PyObject* raw = value.ptr();
    const bool is_tuple = PyTuple_Check(raw);
    nb::list made;
    Level open(*this, value, is_tuple ? nb::object() : nb::object(made), level);
    bool changed = false;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(raw); ++i) {
        nb::object each = nb::borrow(PySequence_Fast_GET_ITEM(raw, i));
        nb::object written = item(each, level + 1);
        changed = changed || !written.is(each);
        if (PyList_Append(made.ptr(), written.ptr()) != 0) throw_pending();
    }
    return open.done(is_tuple ? nb::steal(PySequence_Tuple(made.ptr())) : nb::object(made), changed);
}

// Fills `made` with the entries of `source`, the values rewritten by `item`; whether
// any value changed.
template <class Item>
bool AttributeWalk::fill(nb::dict& made, PyObject* source, int level, Item item) {
    PyObject *key, *value;
    Py_ssize_t position = 0;
    bool changed = false;
    while (PyDict_Next(source, &position, &key, &value)) {
        nb::object held_key = nb::borrow(key), held_value = nb::borrow(value);
        nb::object written = item(held_value, level + 1);
        changed = changed || !written.is(held_value);
        if (PyDict_SetItem(made.ptr(), held_key.ptr(), written.ptr()) != 0) throw_pending();
    }
    return changed;
}

std::optional<Tagged> tag_of(PyObject* value) {
    static PyObject* prefix = interned_text(module_prefix.data()).release().ptr();
    if (!PyDict_Check(value) || PyDict_GET_SIZE(value) != 1) return std::nullopt;
    PyObject *key, *item;
    Py_ssize_t position = 0;
    if (!PyDict_Next(value, &position, &key, &item) || !PyUnicode_Check(key)) return std::nullopt;
    const Py_ssize_t starts = PyUnicode_Tailmatch(key, prefix, 0, PY_SSIZE_T_MAX, -1);
    if (starts < 0) throw_pending();
    if (starts == 0) return std::nullopt;
    return Tagged{nb::borrow(key), nb::borrow(item)};
}

bool is_escape_tag(PyObject* key) { return PyUnicode_CompareWithASCIIString(key, escape_tag) == 0; }

// The levels of dicts and lists a tagged value's form holds (an index with data is
// one: {"Equity": "ACME"}, a collateral index two), counted no further than the
// deepest form a value writes, so that a form of any shape is looked at briefly.
int form_levels(PyObject* form, int limit) {
    if (limit <= 0 || !(PyDict_Check(form) || PyList_Check(form) || PyTuple_Check(form))) return 0;
    int deepest = 0;
    if (PyDict_Check(form)) {
        PyObject *key, *item;
        Py_ssize_t position = 0;
        while (PyDict_Next(form, &position, &key, &item)) deepest = std::max(deepest, form_levels(item, limit - 1));
    } else {
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(form); ++i)
            deepest = std::max(deepest, form_levels(PySequence_Fast_GET_ITEM(form, i), limit - 1));
    }
    return 1 + deepest;
}

// The first of the module's own classes in the object's class hierarchy; null for an
// object of no class of the module.
PyTypeObject* module_base(PyObject* value) {
    PyObject* mro = Py_TYPE(value)->tp_mro;
    if (mro == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto* type = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (module_class(type)) return type;
    }
    return nullptr;
}

// The number a numpy scalar holds (a bool, an int or a float), looked up among the
// modules already imported; none for any other object.
std::optional<nb::object> numpy_number(PyObject* value) {
    PyObject* numpy = PyDict_GetItemString(PyImport_GetModuleDict(), "numpy");
    if (numpy == nullptr) return std::nullopt;
    const auto instance = [&](const char* name) {
        nb::object type = nb::steal(PyObject_GetAttrString(numpy, name));
        if (!type.is_valid() || !PyType_Check(type.ptr())) {
            PyErr_Clear();
            return false;
        }
        return PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(type.ptr())) != 0;
    };
    PyObject* number = nullptr;
    if (instance("bool_"))
        number = PyBool_FromLong(PyObject_IsTrue(value));
    else if (instance("integer"))
        number = PyNumber_Index(value);
    else if (instance("floating"))
        number = PyNumber_Float(value);
    else
        return std::nullopt;
    if (number == nullptr) throw_pending();
    return nb::steal(number);
}

// A key or name as messages show it: a text quoted, escaped and cut; any other key by
// its type.
std::string quoted(PyObject* key) {
    if (PyUnicode_Check(key)) return std::string("'").append(readable_text(key)).append("'");
    return "of type " + type_name(key);
}

}  // namespace

}  // namespace corvane::py
