#include "records/subclass_forms.hpp"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json/json_reader.hpp"
#include "core/records/descriptions/market_index.hpp"
#include "enums/market_index.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/dict_sink.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

constexpr std::string_view module_prefix = "corvane.";
// The tag of a user's dict that would otherwise read as a tagged value: the dict
// itself follows it, its keys taken as they are.
constexpr const char* escape_tag = "corvane.dict";
// Containers an attribute value may nest, a tagged value and an escaped dict
// counting as what they are in the form's JSON text (one object, two): what the JSON
// reader opens at most, less the form's own object and its "attributes".
constexpr int nesting_limit = json::Reader::max_open_containers - 2;

// The UTF-8 text of a str, with its length; none (the error cleared) for a text that
// holds a lone surrogate.
std::optional<std::string> utf8(PyObject* text) {
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(text, &size);
    if (chars == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::string(chars, static_cast<std::size_t>(size));
}

nb::object text_constant(const char* text) {
    nb::object made = nb::steal(PyUnicode_InternFromString(text));
    if (!made.is_valid()) throw_pending();
    return made;
}

// A key or name as messages show it: a text quoted, escaped and cut; any other key by
// its type.
std::string quoted(PyObject* key) {
    if (PyUnicode_Check(key)) return "'" + readable_text(key) + "'";
    return "of type " + type_name(key);
}

// The first of the module's own classes in the object's class hierarchy; null for
// an object of no class of the module.
PyTypeObject* module_base(PyObject* value) {
    PyObject* mro = Py_TYPE(value)->tp_mro;
    if (mro == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto* type = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (module_class(type)) return type;
    }
    return nullptr;
}

// The names of the slots the class and its bases declare (copyreg's own list).
nb::object slot_names(PyTypeObject* type) {
    nb::object names = nb::module_::import_("copyreg").attr("_slotnames")(nb::handle(reinterpret_cast<PyObject*>(type)));
    return names;
}

// A one-key dict whose key is a text beginning "corvane.": its key and the value it holds.
struct Tagged {
    nb::object key;
    nb::object item;
};

std::optional<Tagged> tag_of(PyObject* value) {
    static PyObject* prefix = text_constant(module_prefix.data()).release().ptr();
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
int form_levels(PyObject* form, int limit = 4) {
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

    [[noreturn]] void refuse(const std::string& why) const {
        raise_corvane_error(refusal_ + ": its attribute " + attribute_ + " " + why);
    }

    // An attribute a dict form holds is named by whole text.
    void check_name(PyObject* key) const {
        if (!PyUnicode_Check(key)) refuse("is named by no text");
        if (!utf8(key)) refuse("is named by a text with a lone surrogate, which JSON text cannot hold");
    }

    // A text a dict form holds (a key, a value) is whole UTF-8 text, written or read:
    // what is read from a form is what its writer writes back.
    void check_text(PyObject* text, const char* what) const {
        if (for_form_ && !utf8(text))
            refuse("holds a " + std::string(what) + " with a lone surrogate ('" + readable_text(text) +
                   "'), which JSON text cannot hold");
    }

protected:
    bool for_form() const { return for_form_; }

    // A dict form holds no more levels than its JSON text can be read with.
    void check_depth(int level) const {
        if (for_form_ && level >= nesting_limit)
            refuse("nests deeper than " + std::to_string(nesting_limit) + " levels (recursion limit exceeded)");
    }

    // What `raw` became when it was walked before (a walk holding itself meets it
    // while open); none when it is new.
    std::optional<nb::object> seen(PyObject* raw) {
        const auto found = memo_.find(raw);
        if (found == memo_.end()) return std::nullopt;
        Entry& entry = found->second;
        if (!entry.open) return entry.made;
        if (for_form_) refuse("holds itself, which a dict form cannot hold (pickle and copy keep it)");
        if (!entry.made.is_valid()) refuse("holds itself through a tuple, which cannot be rebuilt");
        entry.handed_out = true;
        return entry.made;
    }

    // Enters one more level of `input`, whose copy is `made` (null for a tuple, made
    // from its items); `done` closes the level with what the input became: its copy
    // (or the tuple made), or the input itself when nothing in it changed and its
    // copy was not handed out inside itself.
    class Level {
    public:
        Level(AttributeWalk& walk, nb::handle input, nb::object made, int level) : walk_(walk), raw_(input.ptr()) {
            walk.check_depth(level);
            if (Py_EnterRecursiveCall(" while walking attributes") != 0) throw_pending();
            if (PyErr_CheckSignals() != 0) {
                Py_LeaveRecursiveCall();
                throw_pending();
            }
            walk.memo_[raw_] = Entry{nb::borrow(input), std::move(made), true};
        }
        ~Level() { Py_LeaveRecursiveCall(); }
        nb::object done(nb::object made, bool changed = true) {
            Entry& entry = walk_.memo_[raw_];
            if (!changed && !entry.handed_out)
                entry.made = entry.input;
            else if (!entry.made.is_valid())
                entry.made = std::move(made);
            entry.open = false;
            return entry.made;
        }

    private:
        AttributeWalk& walk_;
        PyObject* raw_;
    };

    // A list or tuple of its items rewritten by `item` (which may run Python code:
    // each item is held while it is rewritten, and the size read afresh).
    template <class Item>
    nb::object sequence(nb::handle value, int level, Item item) {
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

    // Fills `made` with the entries of `source`, the values rewritten by `item`;
    // whether any value changed.
    template <class Item>
    static bool fill(nb::dict& made, PyObject* source, int level, Item item) {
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

// What a dict form holds at its leaves, written and read alike: plain data (texts,
// numbers, None), numpy scalars as the numbers they hold, the module's values with a
// text or record form as {"corvane.<Class>": form}; dicts are keyed by texts.
// Anything else is refused, naming the attribute: the form is plain data that JSON
// text holds and reads back.
class PlainValues : public AttributeWalk {
public:
    using AttributeWalk::AttributeWalk;

protected:
    void check_keys(PyObject* raw) const {
        PyObject *key, *value;
        Py_ssize_t position = 0;
        while (PyDict_Next(raw, &position, &key, &value)) {
            if (!PyUnicode_Check(key))
                refuse("holds a dict key of type " + type_name(key) + "; a dict form keys its dicts by texts");
            check_text(key, "dict key");
        }
    }

    nb::object leaf(nb::handle value, int level) {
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

    nb::object tagged(PyTypeObject* base, nb::handle value, int level) {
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

    static constexpr const char* plain_data =
        "keep plain data (texts, numbers, lists, dicts, the module's dates, periods, enumerations and indices) in "
        "attributes";

    // Dates, periods and enumerations: a text their class's parse reads back as an
    // equal value.
    static std::optional<nb::object> parsed_text(PyTypeObject* base, nb::handle value) {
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
};

// Writing a dict form: lists, tuples and dicts walked, their leaves written as plain
// values, a user's dict that looks like a tagged value escaped.
class AttributeWriter : public PlainValues {
public:
    explicit AttributeWriter(std::string refusal) : PlainValues(std::move(refusal), true) {}

    nb::object write(nb::handle value, int level = 0) {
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
};

// Reading, the inverse of AttributeWriter: a tagged value becomes the module's value
// again, an escaped dict the user's dict. Each tag's value is the one its key holds,
// taken with the key.
class AttributeReader : public PlainValues {
public:
    AttributeReader(const std::string& reader, bool for_form) : PlainValues("cannot read " + reader, for_form) {}

    nb::object read(nb::handle value, int level = 0) {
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

private:
    nb::object module_value(const Tagged& tag) {
        const std::string names = "names " + quoted(tag.key.ptr());
        nb::object name =
            nb::steal(PyUnicode_Substring(tag.key.ptr(), static_cast<Py_ssize_t>(module_prefix.size()), PY_SSIZE_T_MAX));
        if (!name.is_valid()) throw_pending();
        nb::object type = nb::steal(PyObject_GetAttr(class_scope(), name.ptr()));
        if (!type.is_valid()) PyErr_Clear();
        if (!type.is_valid() || !PyType_Check(type.ptr()) ||
            !module_class(reinterpret_cast<PyTypeObject*>(type.ptr())))
            refuse(names + ", which is no class of the module");
        const std::string holds = "holds a " + readable_text(tag.key.ptr()) + " form";
        if (type.ptr() == reinterpret_cast<PyObject*>(MarketIndexClass::type_object()))
            return at_place(refusal() + ": its attribute " + attribute() + " " + holds + " that reads as no index",
                            [&] { return MarketIndexClass::create(market_index_from_py(tag.item.ptr())); });
        if (!nb::hasattr(type, "parse") || !PyUnicode_Check(tag.item.ptr()))
            refuse(holds + " the module cannot read");
        nb::object made = nb::steal(PyObject_CallMethod(type.ptr(), "parse", "O", tag.item.ptr()));
        if (!made.is_valid()) {
            lead_exception_message(refusal() + ": its attribute " + attribute() + " " + holds + " that reads as no " +
                                   readable_text(name.ptr()));
            throw PythonErrorSet{};
        }
        return made;
    }
};

// The attributes of a state an earlier build gave pickle and copy: one dict, the
// module's values in it tagged as a dict form tags them.
bool earlier_state(PyObject* state) { return PyDict_Check(state); }

// A state of `getstate`: (the __dict__ or None, the set slots or None).
void set_state(PyObject* self, PyObject* state) {
    if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != 2)
        raise_corvane_error("cannot restore attributes from a state of type " + type_name(state));
    PyObject* own = PyTuple_GET_ITEM(state, 0);
    PyObject* slots = PyTuple_GET_ITEM(state, 1);
    if (own != Py_None) {
        if (!PyDict_Check(own)) raise_corvane_error("cannot restore attributes from a __dict__ of type " + type_name(own));
        nb::object target = nb::steal(PyObject_GetAttrString(self, "__dict__"));
        if (!target.is_valid() || PyDict_Update(target.ptr(), own) != 0) throw_pending();
    }
    if (slots == Py_None) return;
    if (!PyDict_Check(slots)) raise_corvane_error("cannot restore slots from a state of type " + type_name(slots));
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(slots, &position, &key, &value))
        if (PyObject_SetAttr(self, key, value) != 0) throw_pending();
}

nb::object module_key() {
    static PyObject* key = text_constant("__module__").release().ptr();
    return nb::borrow(key);
}

// The module and qualified name a class stores (its own __module__ entry and its
// __qualname__), as pickle names it, read without running any code of the class;
// none for a class that stores no text there.
std::optional<nb::object> stored_path(PyTypeObject* type) {
    if (!PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE) || type->tp_dict == nullptr) return std::nullopt;
    PyObject* module = PyDict_GetItemWithError(type->tp_dict, module_key().ptr());
    if (module == nullptr && PyErr_Occurred()) throw_pending();
    PyObject* qualified = reinterpret_cast<PyHeapTypeObject*>(type)->ht_qualname;
    if (module == nullptr || !PyUnicode_Check(module) || qualified == nullptr || !PyUnicode_Check(qualified))
        return std::nullopt;
    nb::object path = nb::steal(PyUnicode_FromFormat("%U.%U", module, qualified));
    if (!path.is_valid()) throw_pending();
    return path;
}

bool equal_texts(PyObject* left, PyObject* right) {
    const int equal = PyUnicode_Compare(left, right);
    if (equal == -1 && PyErr_Occurred()) throw_pending();
    return equal == 0;
}

// Whether a form naming `written` as its class is `type`'s: its module and
// qualified name, or (as forms were written before they carried the module) its
// qualified name alone.
bool names_class(PyTypeObject* type, PyObject* written) {
    if (std::optional<nb::object> path = stored_path(type); path && equal_texts(path->ptr(), written)) return true;
    PyObject* qualified = PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)
                              ? reinterpret_cast<PyHeapTypeObject*>(type)->ht_qualname
                              : nullptr;
    return qualified != nullptr && PyUnicode_Check(qualified) && equal_texts(qualified, written);
}

bool names_subclass(PyTypeObject* type, PyTypeObject* expected, PyObject* path) {
    if (type == expected || !PyType_IsSubtype(type, expected)) return false;
    std::optional<nb::object> stored = stored_path(type);
    return stored && equal_texts(stored->ptr(), path);
}

nb::object substring(PyObject* text, Py_ssize_t start, Py_ssize_t end) {
    nb::object part = nb::steal(PyUnicode_Substring(text, start, end));
    if (!part.is_valid()) throw_pending();
    return part;
}

Py_ssize_t find_dot(PyObject* text, Py_ssize_t from) {
    const Py_ssize_t found = PyUnicode_FindChar(text, '.', from, PyUnicode_GET_LENGTH(text), 1);
    if (found == -2) throw_pending();
    return found;
}

// The class `path` names where pickle would find it: a module already imported
// (never one imported here), then each part of the qualified name in the dict of the
// module and of the classes on the way; null when there is none.
nb::object importable_class(PyObject* path) {
    PyObject* modules = PyImport_GetModuleDict();
    for (Py_ssize_t dot = find_dot(path, 0); dot >= 0; dot = find_dot(path, dot + 1)) {
        nb::object module_name = substring(path, 0, dot);
        PyObject* module = PyDict_GetItemWithError(modules, module_name.ptr());
        if (module == nullptr && PyErr_Occurred()) throw_pending();
        if (module == nullptr || !PyModule_Check(module)) continue;
        PyObject* scope = PyModule_GetDict(module);
        PyObject* found = nullptr;
        for (Py_ssize_t start = dot + 1; scope != nullptr;) {
            const Py_ssize_t end = find_dot(path, start);
            nb::object part = substring(path, start, end < 0 ? PyUnicode_GET_LENGTH(path) : end);
            found = PyDict_GetItemWithError(scope, part.ptr());
            if (found == nullptr && PyErr_Occurred()) throw_pending();
            if (end < 0 || found == nullptr || !PyType_Check(found)) break;
            scope = reinterpret_cast<PyTypeObject*>(found)->tp_dict;
            start = end + 1;
        }
        if (found != nullptr && PyType_Check(found)) return nb::borrow(found);
    }
    return nb::object();
}

// The subclasses of `type` defined, at any remove, in the order made: through
// type.__subclasses__ itself, whatever a metaclass puts in its place.
void collect_subclasses(PyTypeObject* type, std::vector<nb::object>& found) {
    static PyObject* subclasses =
        PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyType_Type), "__subclasses__");
    if (subclasses == nullptr) throw_pending();
    nb::object direct = nb::steal(PyObject_CallOneArg(subclasses, reinterpret_cast<PyObject*>(type)));
    if (!direct.is_valid()) throw_pending();
    for (nb::handle sub : direct) {
        found.push_back(nb::borrow(sub));
        collect_subclasses(reinterpret_cast<PyTypeObject*>(sub.ptr()), found);
    }
}

// The defined subclass of `expected` that stores `path`, for a class no module holds
// (made by a function, or under a module not imported); null when there is none. A
// class defined again under the path it had is its latest definition: the last met,
// as the subclasses of a class are listed in the order they were made. Looked for
// afresh on each read, so that a definition made since the last read is seen.
nb::object latest_subclass_at(PyTypeObject* expected, PyObject* path) {
    std::vector<nb::object> subclasses;
    collect_subclasses(expected, subclasses);
    for (auto type = subclasses.rbegin(); type != subclasses.rend(); ++type) {
        std::optional<nb::object> stored = stored_path(reinterpret_cast<PyTypeObject*>(type->ptr()));
        if (stored && equal_texts(stored->ptr(), path)) return *type;
    }
    return nb::object();
}

// The one defined subclass of `expected` whose qualified name is `written` (a form
// written before forms carried the module); none when no class or several have it.
nb::object only_subclass_named(PyTypeObject* expected, PyObject* written) {
    std::vector<nb::object> subclasses;
    collect_subclasses(expected, subclasses);
    nb::object found;
    for (const nb::object& type : subclasses) {
        PyObject* qualified = reinterpret_cast<PyHeapTypeObject*>(type.ptr())->ht_qualname;
        if (!PyType_HasFeature(reinterpret_cast<PyTypeObject*>(type.ptr()), Py_TPFLAGS_HEAPTYPE) ||
            qualified == nullptr || !PyUnicode_Check(qualified) || !equal_texts(qualified, written))
            continue;
        if (found.is_valid()) return nb::object();
        found = type;
    }
    return found;
}

std::string text_of(PyObject* value) {
    nb::object text = nb::steal(PyObject_Str(value));
    if (!text.is_valid()) throw_pending();
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (chars == nullptr) throw_pending();
    return {chars, static_cast<std::size_t>(size)};
}

// A class name a form gives is whole text.
void check_class_text(const std::string& reader, PyObject* written) {
    if (!utf8(written))
        raise_corvane_error("cannot read " + reader + ": its class is named by a text with a lone surrogate ('" +
                            readable_text(written) + "')");
}

}  // namespace

bool module_class(PyTypeObject* type) {
    if (std::strncmp(type->tp_name, module_prefix.data(), module_prefix.size()) != 0) return false;
    if (type->tp_dict == nullptr) return false;
    PyObject* module = PyDict_GetItemWithError(type->tp_dict, module_key().ptr());
    if (module == nullptr && PyErr_Occurred()) throw_pending();
    return module != nullptr && PyUnicode_Check(module) && PyUnicode_CompareWithASCIIString(module, "corvane") == 0;
}

std::string class_path(PyTypeObject* type) {
    std::optional<nb::object> path = stored_path(type);
    return path ? readable_text(path->ptr()) : std::string(type->tp_name);
}

std::string class_name(PyObject* object) {
    nb::object name = nb::getattr(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(object))), "__name__");
    return text_of(name.ptr());
}

namespace {

// The object's attributes as object.__getstate__ takes them, always as
// (__dict__ or None, set slots or None); none when it has none.
std::optional<nb::object> attribute_state(PyObject* self) {
    static PyObject* object_getstate = PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type),
                                                              "__getstate__");
    if (object_getstate == nullptr) throw_pending();
    nb::object state = nb::steal(PyObject_CallOneArg(object_getstate, self));
    if (!state.is_valid()) throw_pending();
    if (state.is_none()) return std::nullopt;
    if (PyDict_Check(state.ptr())) return nb::make_tuple(state, nb::none());
    return state;
}

// The object's attributes as one dict: the __dict__ entries, then the set slots.
nb::dict merged_attributes(PyObject* self) {
    std::optional<nb::object> state = attribute_state(self);
    nb::dict merged;
    if (!state) return merged;
    for (PyObject* part : {PyTuple_GET_ITEM(state->ptr(), 0), PyTuple_GET_ITEM(state->ptr(), 1)})
        if (part != Py_None && PyDict_Update(merged.ptr(), part) != 0) throw_pending();
    return merged;
}

PyObject* getstate(PyObject* self, PyObject*) {
    return guarded_object([&] {
        std::optional<nb::object> state = attribute_state(self);
        return state ? *state : nb::none();
    });
}

// The state `getstate` gives, or the one an earlier build gave.
PyObject* setstate(PyObject* self, PyObject* state) {
    return guarded_object([&] {
        if (state == Py_None) return nb::none();
        if (earlier_state(state))
            restore_attributes(self, state, false);
        else
            set_state(self, state);
        return nb::none();
    });
}

}  // namespace

PyMethodDef getstate_def() {
    return {"__getstate__", &getstate, METH_NOARGS,
            "__getstate__($self, /)\n--\n\nThe object's own attributes as pickle and copy take them: "
            "`(__dict__ or None, set slots or None)`, or None when it has none."};
}

PyMethodDef setstate_def() {
    return {"__setstate__", &setstate, METH_O,
            "__setstate__($self, state, /)\n--\n\nSets the attributes `__getstate__` gave."};
}

void write_identity(PyObject* self, nb::dict& form) {
    PyTypeObject* type = Py_TYPE(self);
    const std::string writer = "cannot write " + class_path(type);
    if (!module_class(type)) {
        std::optional<nb::object> path = stored_path(type);
        if (!path) raise_corvane_error(writer + ": its class stores no module and qualified name as texts");
        if (!utf8(path->ptr())) raise_corvane_error(writer + ": its class name holds a lone surrogate, which JSON "
                                                             "text cannot hold");
        form["class"] = *path;
    }
    nb::dict attributes = merged_attributes(self);
    if (PyDict_Size(attributes.ptr()) == 0) return;
    AttributeWriter walk(writer);
    nb::dict written;
    PyObject *key, *item;
    Py_ssize_t position = 0;
    while (PyDict_Next(attributes.ptr(), &position, &key, &item)) {
        walk.enter(key);
        walk.check_name(key);
        written[nb::handle(key)] = walk.write(nb::handle(item));
    }
    form["attributes"] = std::move(written);
}

std::optional<nb::object> take_identity(PyObject* cls, nb::dict& fields) {
    auto* reader_type = reinterpret_cast<PyTypeObject*>(cls);
    const std::string reader = class_path(reader_type);
    const auto take = [&](const char* key) -> std::optional<nb::object> {
        if (!fields.contains(key)) return std::nullopt;
        nb::object value = fields[key];
        if (PyDict_DelItemString(fields.ptr(), key) != 0) throw_pending();
        return value;
    };
    if (std::optional<nb::object> written = take("class")) {
        if (!PyUnicode_Check(written->ptr()))
            raise_corvane_error("cannot read " + reader + ": its class must be named by a str, got " +
                                type_name(written->ptr()));
        check_class_text(reader, written->ptr());
        if (!names_class(reader_type, written->ptr())) {
            const std::string writer = readable_text(written->ptr());
            raise_corvane_error("cannot read " + reader + " from the dict form of a " + writer + ": read it with " +
                                writer + ".from_dict");
        }
    }
    std::optional<nb::object> attributes = take("attributes");
    if (attributes && !PyDict_Check(attributes->ptr()))
        raise_corvane_error("cannot read " + reader + ": its attributes must be a dict, got " +
                            type_name(attributes->ptr()));
    return attributes;
}

void restore_attributes(PyObject* made, PyObject* attributes, bool from_form) {
    if (PyDict_Size(attributes) == 0) return;
    AttributeReader reader(class_path(Py_TYPE(made)), from_form);
    nb::object slots = slot_names(Py_TYPE(made));
    PyObject *key, *item;
    Py_ssize_t position = 0;
    while (PyDict_Next(attributes, &position, &key, &item)) {
        nb::object held_key = nb::borrow(key);
        reader.enter(key);
        if (from_form) reader.check_name(key);
        nb::object value = reader.read(nb::handle(item));
        const int in_slots = PySequence_Contains(slots.ptr(), key);
        if (in_slots < 0) throw_pending();
        if (in_slots == 1) {
            if (PyObject_SetAttr(made, key, value.ptr()) != 0) throw_pending();
            continue;
        }
        nb::object own = nb::steal(PyObject_GetAttrString(made, "__dict__"));
        if (!own.is_valid() || PyDict_SetItem(own.ptr(), key, value.ptr()) != 0) throw_pending();
    }
}

nb::object form_class(PyTypeObject* expected, PyObject* form) {
    nb::object own = nb::borrow(reinterpret_cast<PyObject*>(expected));
    PyObject* written = PyDict_Check(form) ? PyDict_GetItemString(form, "class") : nullptr;
    if (written == nullptr || !PyUnicode_Check(written)) return own;
    nb::object held = nb::borrow(written);
    const std::string reader = class_path(expected);
    check_class_text(reader, written);
    if (names_class(expected, written)) return own;
    // A name without its module (an earlier form) reads where one subclass has it;
    // else the class's own refusal names it.
    if (find_dot(written, 0) < 0) {
        nb::object found = only_subclass_named(expected, written);
        return found.is_valid() ? found : own;
    }
    nb::object importable = importable_class(written);
    if (importable.is_valid() && names_subclass(reinterpret_cast<PyTypeObject*>(importable.ptr()), expected, written))
        return importable;
    if (nb::object found = latest_subclass_at(expected, written); found.is_valid()) return found;
    const std::string name = readable_text(written);
    raise_corvane_error("cannot read " + reader + " from the dict form of a " + name + ": no subclass of " + reader +
                        " of that name is defined; import the module that defines " + name +
                        " before reading the form");
}

}  // namespace corvane::py
