#include "records/subclass_forms.hpp"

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
// Containers an attribute value may nest: what the JSON reader opens at most,
// less the form's own object and its "attributes", so that what the dict form
// writes its JSON text reads.
constexpr int nesting_limit = json::Reader::depth_limit - 1 - 2;

std::string utf8(PyObject* text) {
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(text, &size);
    if (chars == nullptr) throw_pending();
    return {chars, static_cast<std::size_t>(size)};
}

std::string text_of(nb::handle value) {
    nb::object text = nb::steal(PyObject_Str(value.ptr()));
    if (!text.is_valid()) throw_pending();
    return utf8(text.ptr());
}

std::string attribute_name(PyObject* key) { return PyUnicode_Check(key) ? utf8(key) : text_of(nb::handle(key)); }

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

// The key of a one-key dict whose key names a tagged value ("corvane.<Class>").
std::optional<std::string> tag_of(PyObject* value) {
    if (!PyDict_Check(value) || PyDict_Size(value) != 1) return std::nullopt;
    PyObject *key, *item;
    Py_ssize_t position = 0;
    if (!PyDict_Next(value, &position, &key, &item) || !PyUnicode_Check(key)) return std::nullopt;
    std::string tag = utf8(key);
    if (tag.rfind(module_prefix, 0) != 0) return std::nullopt;
    return tag;
}

// A walk over the attributes of one object, as pickle walks them: each dict, list
// and tuple is walked once and stands for itself when nothing in it changes, else
// for one rebuilt copy, so that a shared one stays shared and one that holds itself
// holds itself again (a list or dict: its copy is made before its items).
// A dict form refuses a container that holds itself, and one nested deeper than its
// JSON text can be read; a state for pickle and copy nests as deep as Python's
// recursion limit lets it.
class AttributeWalk {
public:
    AttributeWalk(std::string refusal, bool for_form) : refusal_(std::move(refusal)), for_form_(for_form) {}

    void enter(PyObject* key) { attribute_ = attribute_name(key); }
    const std::string& attribute() const { return attribute_; }
    bool for_form() const { return for_form_; }

    [[noreturn]] void refuse(const std::string& why) const {
        raise_corvane_error(refusal_ + ": its attribute '" + attribute_ + "' " + why);
    }

protected:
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
            if (walk.for_form_ && level >= nesting_limit)
                walk.refuse("nests deeper than " + std::to_string(nesting_limit) + " levels (recursion limit exceeded)");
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

// Writing: plain data stays, the module's values with a text or record form become
// {"corvane.<Class>": form}, a user's dict that looks like one is escaped. Any other
// object of the module is refused in a dict form, and left to pickle and copy in a
// state (they have their own forms).
class AttributeWriter : public AttributeWalk {
public:
    using AttributeWalk::AttributeWalk;

    nb::object write(nb::handle value, int level = 0) {
        PyObject* raw = value.ptr();
        if (!container(raw)) return leaf(value);
        if (std::optional<nb::object> made = seen(raw)) return *made;
        const auto item = [this](nb::handle each, int next) { return write(each, next); };
        if (!PyDict_Check(raw)) return sequence(value, level, item);
        nb::dict made;
        nb::object shown = made;
        if (tag_of(raw)) {
            nb::dict escaped;
            escaped[escape_tag] = made;
            shown = std::move(escaped);
        }
        Level open(*this, value, shown, level);
        const bool changed = fill(made, raw, level, item);
        return open.done(shown, changed || !shown.is(made));
    }

private:
    nb::object leaf(nb::handle value) {
        PyObject* raw = value.ptr();
        if (PyUnicode_CheckExact(raw) || PyLong_CheckExact(raw) || PyFloat_CheckExact(raw) || raw == Py_None ||
            PyBool_Check(raw))
            return nb::borrow(value);
        PyTypeObject* base = module_base(raw);
        if (base == nullptr) return nb::borrow(value);
        const std::string tag = base->tp_name;
        nb::dict tagged;
        if (MarketIndexClass::is_instance(raw)) {
            tagged[tag.c_str()] = to_python_value(MarketIndexClass::extract(raw));
            return nb::object(std::move(tagged));
        }
        if (std::optional<nb::object> text = parsed_text(base, value)) {
            tagged[tag.c_str()] = *text;
            return nb::object(std::move(tagged));
        }
        if (!for_form()) return nb::borrow(value);
        refuse("holds a " + tag + ", which has no plain form; keep plain data (texts, numbers, lists, dicts, the "
               "module's dates, periods, enumerations and indices) in attributes");
    }

    // Dates, periods and enumerations: a text their class's parse reads back as an
    // equal value.
    static std::optional<nb::object> parsed_text(PyTypeObject* base, nb::handle value) {
        nb::handle type(reinterpret_cast<PyObject*>(base));
        if (!nb::hasattr(type, "parse")) return std::nullopt;
        nb::object text = nb::str(text_of(value).c_str());
        nb::object back = nb::steal(PyObject_CallMethod(type.ptr(), "parse", "O", text.ptr()));
        const bool equal = back.is_valid() && PyObject_RichCompareBool(back.ptr(), value.ptr(), Py_EQ) == 1;
        PyErr_Clear();
        if (!equal) return std::nullopt;
        return text;
    }
};

// Reading, the inverse of AttributeWriter: a tagged value becomes the module's value
// again, an escaped dict the user's dict.
class AttributeReader : public AttributeWalk {
public:
    AttributeReader(const std::string& reader, bool for_form)
        : AttributeWalk("cannot read " + reader, for_form), reader_(reader) {}

    nb::object read(nb::handle value, int level = 0) {
        PyObject* raw = value.ptr();
        if (!container(raw)) return nb::borrow(value);
        if (std::optional<nb::object> made = seen(raw)) return *made;
        const auto item = [this](nb::handle each, int next) { return read(each, next); };
        if (!PyDict_Check(raw)) return sequence(value, level, item);
        const std::optional<std::string> tag = tag_of(raw);
        PyObject* source = raw;
        if (tag) {
            source = PyDict_GetItemString(raw, tag->c_str());
            if (*tag != escape_tag) {
                Level open(*this, value, module_value(*tag, source), level);
                return open.done(nb::object());
            }
            if (!PyDict_Check(source)) refuse("holds a " + *tag + " form that is no dict");
        }
        nb::dict made;
        Level open(*this, value, made, level);
        const bool changed = fill(made, source, level, item);
        return open.done(made, changed || source != raw);
    }

private:
    nb::object module_value(const std::string& tag, PyObject* form) {
        const std::string name = tag.substr(module_prefix.size());
        nb::object type = nb::steal(PyObject_GetAttrString(class_scope(), name.c_str()));
        if (!type.is_valid()) {
            PyErr_Clear();
            refuse("names " + tag + ", which is no class of the module");
        }
        if (type.ptr() == reinterpret_cast<PyObject*>(MarketIndexClass::type_object()))
            return MarketIndexClass::create(market_index_from_py(form));
        if (!nb::hasattr(type, "parse") || !PyUnicode_Check(form))
            refuse("holds a " + tag + " form the module cannot read");
        nb::object made = nb::steal(PyObject_CallMethod(type.ptr(), "parse", "O", form));
        if (!made.is_valid()) {
            add_exception_note("while reading the attribute '" + attribute() + "' of " + reader_);
            throw PythonErrorSet{};
        }
        return made;
    }

    std::string reader_;
};

// The object's attributes as one dict: the __dict__ entries, then the set slots.
nb::dict merged_attributes(const nb::object& state) {
    nb::dict merged;
    const auto add = [&](PyObject* part) {
        if (part != Py_None && PyDict_Update(merged.ptr(), part) != 0) throw_pending();
    };
    if (PyTuple_Check(state.ptr()) && PyTuple_GET_SIZE(state.ptr()) == 2) {
        add(PyTuple_GET_ITEM(state.ptr(), 0));
        add(PyTuple_GET_ITEM(state.ptr(), 1));
    } else if (PyDict_Check(state.ptr())) {
        add(state.ptr());
    } else {
        raise_corvane_error("cannot restore attributes from a state of type " + type_name(state.ptr()));
    }
    return merged;
}

std::string qualified_name(PyTypeObject* type) {
    return text_of(nb::getattr(nb::handle(reinterpret_cast<PyObject*>(type)), "__qualname__"));
}

// Whether a form naming `written` as its class is `type`'s: its module and
// qualified name, or (as forms were written before they carried the module) its
// qualified name alone.
bool names_class(PyTypeObject* type, const std::string& written) {
    return written == class_path(type) || written == qualified_name(type);
}

// The subclasses of `type` already defined, at any remove, in the order made.
void collect_subclasses(PyTypeObject* type, std::vector<nb::object>& found) {
    nb::object direct = nb::steal(PyObject_CallMethod(reinterpret_cast<PyObject*>(type), "__subclasses__", nullptr));
    if (!direct.is_valid()) throw_pending();
    for (nb::handle sub : direct) {
        found.push_back(nb::borrow(sub));
        collect_subclasses(reinterpret_cast<PyTypeObject*>(sub.ptr()), found);
    }
}

}  // namespace

bool module_class(PyTypeObject* type) {
    if (std::strncmp(type->tp_name, module_prefix.data(), module_prefix.size()) != 0) return false;
    nb::object module = nb::getattr(nb::handle(reinterpret_cast<PyObject*>(type)), "__module__", nb::none());
    return PyUnicode_Check(module.ptr()) && utf8(module.ptr()) == "corvane";
}

std::string class_path(PyTypeObject* type) {
    nb::handle held(reinterpret_cast<PyObject*>(type));
    return text_of(nb::getattr(held, "__module__")) + "." + qualified_name(type);
}

std::string class_name(PyObject* object) {
    return text_of(nb::getattr(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(object))), "__name__"));
}

std::optional<nb::object> attribute_state(PyObject* self, bool for_form) {
    static PyObject* object_getstate = PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type),
                                                              "__getstate__");
    if (object_getstate == nullptr) throw_pending();
    nb::object state = nb::steal(PyObject_CallOneArg(object_getstate, self));
    if (!state.is_valid()) throw_pending();
    if (state.is_none()) return std::nullopt;
    nb::dict attributes = merged_attributes(state);
    if (PyDict_Size(attributes.ptr()) == 0) return std::nullopt;
    AttributeWriter writer("cannot write " + class_path(Py_TYPE(self)), for_form);
    nb::dict written;
    PyObject *key, *item;
    Py_ssize_t position = 0;
    while (PyDict_Next(attributes.ptr(), &position, &key, &item)) {
        writer.enter(key);
        written[nb::handle(key)] = writer.write(nb::handle(item));
    }
    return nb::object(std::move(written));
}

namespace {

PyObject* getstate(PyObject* self, PyObject*) {
    return guarded_object([&] {
        std::optional<nb::object> state = attribute_state(self, false);
        return state ? *state : nb::none();
    });
}

// The state of `getstate`, or an earlier one: a __dict__, or (__dict__, slots).
PyObject* setstate(PyObject* self, PyObject* state) {
    return guarded_object([&] {
        if (state != Py_None) {
            nb::dict attributes = merged_attributes(nb::borrow(state));
            restore_attributes(self, attributes.ptr(), false);
        }
        return nb::none();
    });
}

}  // namespace

PyMethodDef getstate_def() {
    return {"__getstate__", &getstate, METH_NOARGS,
            "__getstate__($self, /)\n--\n\nThe object's own attributes (its `__dict__` and slots) as plain data, "
            "as its dict form writes them."};
}

PyMethodDef setstate_def() {
    return {"__setstate__", &setstate, METH_O,
            "__setstate__($self, state, /)\n--\n\nSets the attributes `__getstate__` wrote."};
}

void write_identity(PyObject* self, nb::dict& form) {
    if (!module_class(Py_TYPE(self))) form["class"] = nb::str(class_path(Py_TYPE(self)).c_str());
    if (std::optional<nb::object> attributes = attribute_state(self, true)) form["attributes"] = *attributes;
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
        const std::string writer = utf8(written->ptr());
        if (!names_class(reader_type, writer))
            raise_corvane_error("cannot read " + reader + " from the dict form of a " + writer + ": read it with " +
                                writer + ".from_dict");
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
        reader.enter(key);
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
    const std::string name = utf8(written);
    // A name without its module (an earlier form) is left to the class's own refusal.
    if (names_class(expected, name) || name.find('.') == std::string::npos) return own;
    std::vector<nb::object> subclasses;
    collect_subclasses(expected, subclasses);
    // A class defined again (a module run twice) is read as its latest definition.
    for (auto it = subclasses.rbegin(); it != subclasses.rend(); ++it)
        if (class_path(reinterpret_cast<PyTypeObject*>(it->ptr())) == name) return *it;
    raise_corvane_error("cannot read " + class_path(expected) + " from the dict form of a " + name + ": no " +
                        "subclass of " + class_path(expected) + " of that name is defined; import the module that " +
                        "defines " + name + " before reading the form");
}

}  // namespace corvane::py
