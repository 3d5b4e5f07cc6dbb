#include "records/class_lookup.hpp"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/errors.hpp"
#include "records/form_texts.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

nb::object module_key();
std::string text_of(PyObject* value);
Py_ssize_t find_dot(PyObject* text, Py_ssize_t from);
nb::object only_subclass_named(PyTypeObject* expected, PyObject* written);
void collect_subclasses(PyTypeObject* type, std::vector<nb::object>& found);
nb::object importable_class(PyObject* path);
nb::object substring(PyObject* text, Py_ssize_t start, Py_ssize_t end);
bool names_subclass(PyTypeObject* type, PyTypeObject* expected, PyObject* path);
nb::object latest_subclass_at(PyTypeObject* expected, PyObject* path);
bool equal_texts(PyObject* left, PyObject* right);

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

bool names_class(PyTypeObject* type, PyObject* written) {
    if (std::optional<nb::object> path = stored_path(type); path && equal_texts(path->ptr(), written)) return true;
    PyObject* qualified = PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)
                              ? reinterpret_cast<PyHeapTypeObject*>(type)->ht_qualname
                              : nullptr;
    return qualified != nullptr && PyUnicode_Check(qualified) && equal_texts(qualified, written);
}

void check_class_text(const std::string& reader, PyObject* written) {
    if (!is_whole_text(written))
        raise_corvane_error("cannot read " + reader + ": its class is named by a text with a lone surrogate ('" +
                            readable_text(written) + "')");
}

namespace {

nb::object module_key() {
    static PyObject* key = interned_text("__module__").release().ptr();
    return nb::borrow(key);
}

std::string text_of(PyObject* value) {
    nb::object text = nb::steal(PyObject_Str(value));
    if (!text.is_valid()) throw_pending();
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
    if (chars == nullptr) throw_pending();
    return {chars, static_cast<std::size_t>(size)};
}

Py_ssize_t find_dot(PyObject* text, Py_ssize_t from) {
    const Py_ssize_t found = PyUnicode_FindChar(text, '.', from, PyUnicode_GET_LENGTH(text), 1);
    if (found == -2) throw_pending();
    return found;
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

nb::object substring(PyObject* text, Py_ssize_t start, Py_ssize_t end) {
    nb::object part = nb::steal(PyUnicode_Substring(text, start, end));
    if (!part.is_valid()) throw_pending();
    return part;
}

bool names_subclass(PyTypeObject* type, PyTypeObject* expected, PyObject* path) {
    if (type == expected || !PyType_IsSubtype(type, expected)) return false;
    std::optional<nb::object> stored = stored_path(type);
    return stored && equal_texts(stored->ptr(), path);
}

// The subclasses of each class read, by the path they store, for classes no module
// holds (made by a function, or under a module not imported). A class defined again
// under the path it had, on the same base, is its latest definition: the last met,
// as a base lists its subclasses in the order they were made (walked depth first, a
// redefinition on another base need not come last). An index is made again when a
// subclass has been defined since it was made, and when the class it gives has gone
// or no longer stores the path; so a read costs one look-up however many subclasses
// there are, and a definition made since the last read is seen.
class SubclassIndex {
public:
    nb::object find(PyTypeObject* expected, PyObject* path) {
        Paths& paths = by_class_[expected];
        if (paths.made_at != subclass_definitions() || !paths.built) rebuild(expected, paths);
        if (nb::object found = lookup(paths, expected, path); found.is_valid()) return found;
        rebuild(expected, paths);  // a class renamed or gone since the index was made
        return lookup(paths, expected, path);
    }

private:
    struct Paths {
        bool built = false;
        std::uint64_t made_at = 0;
        std::map<std::string, nb::object> classes;  // path -> weak reference to the class
    };

    static nb::object lookup(const Paths& paths, PyTypeObject* expected, PyObject* path) {
        const auto found = paths.classes.find(utf8_text(path));
        if (found == paths.classes.end()) return nb::object();
        PyObject* referent = PyWeakref_GetObject(found->second.ptr());
        if (referent == nullptr) throw_pending();
        nb::object type = nb::borrow(referent);  // held before any code can let it go
        if (type.is_none() || !names_subclass(reinterpret_cast<PyTypeObject*>(type.ptr()), expected, path))
            return nb::object();
        return type;
    }

    static void rebuild(PyTypeObject* expected, Paths& paths) {
        std::vector<nb::object> subclasses;
        collect_subclasses(expected, subclasses);
        paths.classes.clear();
        for (const nb::object& type : subclasses) {
            std::optional<nb::object> stored = stored_path(reinterpret_cast<PyTypeObject*>(type.ptr()));
            if (!stored || !is_whole_text(stored->ptr())) continue;
            nb::object weak = nb::steal(PyWeakref_NewRef(type.ptr(), nullptr));
            if (!weak.is_valid()) throw_pending();
            paths.classes.insert_or_assign(utf8_text(stored->ptr()), std::move(weak));
        }
        paths.made_at = subclass_definitions();
        paths.built = true;
    }

    static std::string utf8_text(PyObject* text) {
        Py_ssize_t size = 0;
        const char* chars = PyUnicode_AsUTF8AndSize(text, &size);
        if (chars == nullptr) throw_pending();
        return {chars, static_cast<std::size_t>(size)};
    }

    // Keyed by the module's own classes, which live as long as the process.
    std::map<PyTypeObject*, Paths> by_class_;
};

nb::object latest_subclass_at(PyTypeObject* expected, PyObject* path) {
    // Kept for the process: its references are never dropped after the interpreter ends.
    static SubclassIndex* index = new SubclassIndex();
    return index->find(expected, path);
}

bool equal_texts(PyObject* left, PyObject* right) {
    const int equal = PyUnicode_Compare(left, right);
    if (equal == -1 && PyErr_Occurred()) throw_pending();
    return equal == 0;
}

}  // namespace

}  // namespace corvane::py
