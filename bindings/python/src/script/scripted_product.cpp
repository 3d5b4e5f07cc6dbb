/*
 * Turns script descriptions from Python into checked ScriptedProduct objects and exposes them as a
 * Python type. A dict, a JSON file or another accepted value is first read into a plain
 * ScriptedProduct, then passed through build_scripted_product, and only the checked result is
 * wrapped or handed on. Wrapping itself checks nothing, so the build step has to come first. The
 * accessors, repr and to_dict read the held product in place, while extract hands out a copy.
 */
#include "script/scripted_product.hpp"

#include <string>
#include <utility>
#include <vector>

#include "foundation/text/debug_text.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/scripted_product.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

constexpr const char* label = "scripted product";

// Gives a reference into the Python object, so the readers below copy nothing; the reference must
// not outlive that object.
ScriptedProduct& held(PyObject* self) { return payload<ScriptedProduct>(self); }

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"ScriptedProduct.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // The build runs before create, so a product that fails a check never becomes a Python
        // object.
        return ScriptedProductClass::create(
            build_scripted_product(read_record_from_object<ScriptedProduct>(bound[0], label)));
    });
}

PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"ScriptedProduct.from_json()", {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        const std::string text = read_json_file_text(path, label);
        ScriptedProduct product = read_json_document<ScriptedProduct>(text, path, label);
        // The build is passed as a callable so that it runs inside checked_in_file, which has the
        // label and path at hand; the lambda moves from `product`, so it can run only once.
        return ScriptedProductClass::create(
            checked_in_file(label, path, [&] { return build_scripted_product(std::move(product)); }));
    });
}

PyObject* to_dict(PyObject* self, PyObject*) {
    return guarded_object([&] { return to_python_value(held(self)); });
}

// Serves both the `name` and `identifier` properties, so the two cannot differ.
PyObject* name(PyObject* self, void*) {
    return guarded_object([&] { return text_object(held(self).name); });
}

PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        const ScriptedProduct& product = held(self);
        return text_object("ScriptedProduct(name=" + debug_string(product.name) +
                           ", events=" + std::to_string(product.events.size()) + ")");
    });
}

// CPython keeps pointers into this table, so it must have static storage, and the null entry marks
// its end. In each docstring the text before the "--" line is the signature that Python's
// introspection reads.
PyMethodDef methods[] = {
    {"from_dict", as_method(&from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nBuilds a script from events [{date, code}], currency, and optional model assignments."},
    {"from_json", as_method(&from_json), fastcall_static,
     "from_json(path)\n--\n\nLoads the same schema from a JSON file."},
    reduce_def<&own_dict_form>(),
    {"to_dict", &to_dict, METH_NOARGS,
     "to_dict($self)\n--\n\nReturns the scripted product as a dict, its model assignments included."},
    {nullptr, nullptr, 0, nullptr},
};

// The null setters make both properties read-only: assigning to one raises AttributeError.
PyGetSetDef getset[] = {
    {"name", &name, nullptr, "Product name.", nullptr},
    {"identifier", &name, nullptr, "Product name (alias of name).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{"ScriptedProduct", "corvane.ScriptedProduct",
                                "Dated payoff code evaluated inside an initialized pricing context."};
    return build_type<ScriptedProduct>(class_spec, {
                                                 {Py_tp_methods, methods},
                                                 {Py_tp_getset, getset},
                                                 {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                             });
}

}  // namespace

PyTypeObject* ScriptedProductClass::type_object() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "ScriptedProduct", &build);
}

// The `py::` is required: unqualified, the name would find this one-argument member, which hides
// the namespace's function.
bool ScriptedProductClass::is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

ScriptedProduct ScriptedProductClass::extract(PyObject* value) { return held(value); }

// Checks nothing itself: pass only a product returned by build_scripted_product, as from_dict and
// from_json do.
nb::object ScriptedProductClass::create(ScriptedProduct product) {
    return make_object<ScriptedProduct>(type_object(), std::move(product));
}

ParsedScript parse_scripted_product_events(const ScriptedProduct& product) {
    if (product.events.empty()) raise_error(PyExc_ValueError, "a script must contain at least one event");
    return value_or_raise(parse_script_events(product.events));
}

ScriptedProduct build_scripted_product(ScriptedProduct product) {
    value_or_raise(check_script_texts(product));
    (void)parse_scripted_product_events(product);
    // Points into product.models rather than copying the indices, so that vector must not change
    // while the loop runs.
    std::vector<const MarketIndex*> seen;
    for (const PricingModelConfiguration& assignment : product.models) {
        for (const MarketIndex* index : seen) {
            // Each assignment is compared with all earlier ones: for indices A, B, A the third
            // matches the first and raises. An empty model list passes.
            if (*index == assignment.market_index) {
                raise_error(PyExc_ValueError,
                            "duplicate script model for '" + assignment.market_index.to_string() + "'");
            }
        }
        // Added only after the comparison, otherwise an assignment would match itself.
        seen.push_back(&assignment.market_index);
    }
    return product;
}

ScriptedProduct scripted_product_from_py(PyObject* value) {
    // An existing object passed the checks when it was built, so they are not repeated here.
    if (ScriptedProductClass::is_instance(value)) return ScriptedProductClass::extract(value);
    return build_scripted_product(read_record_from_object<ScriptedProduct>(value, label));
}

}  // namespace corvane::py
