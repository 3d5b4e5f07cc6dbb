// The configuration classes: each wraps one native configuration record and
// nothing else. Objects are immutable and come only from from_dict (one record),
// from_dict_list and from_json (always a list: an array, an object wrapping one
// array, or one record), and from operations that hand stored configurations
// back; to_dict writes the record's dict form, repr its compact JSON.
//
// A class is described by a Traits struct: the Record type, name,
// qualified_name, doc, label (the record kind in messages) and payload name.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <string>
#include <vector>

#include "foundation/json/json_value.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"
#include "records/write.hpp"

namespace corvane::py {

template <class Traits>
class ConfigurationClass {
public:
    using Record = typename Traits::Record;

    struct Payload {
        Record record;
        BorrowState borrow;
    };

    static PyTypeObject* type_object() {
        static PyTypeObject* cell = nullptr;
        return lazy_type(cell, Traits::name, &build);
    }

    static bool is_instance(PyObject* value) { return py::is_instance(value, type_object()); }

    // A copy of the record of an object of the class; any other object is refused
    // with the TypeError naming the class.
    static Record extract(PyObject* value, const char* parameter) {
        require_instance(value, type_object(), parameter);
        BorrowState::Shared guard(held(value).borrow);
        return held(value).record;
    }

    static nanobind::object create(Record record) {
        return make_object<Payload>(type_object(), Payload{std::move(record), {}});
    }

private:
    static Payload& held(PyObject* self) { return payload<Payload>(self); }

    static nanobind::object list_of(std::vector<Record> records) {
        nanobind::list list;
        for (Record& record : records) list.append(create(std::move(record)));
        return nanobind::object(std::move(list));
    }

    static std::string full_name(const char* method) { return std::string(Traits::name) + "." + method + "()"; }

    static PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string name = full_name("from_dict");
            static const Signature<1> signature{name.c_str(), {{{"obj"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            return create(read_record_from_object<Record>(bound[0], Traits::label));
        });
    }

    static PyObject* from_dict_list(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string name = full_name("from_dict_list");
            static const Signature<1> signature{name.c_str(), {{{"obj"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            json::Value value = json_value_from_object(bound[0], Traits::label);
            return list_of(read_configuration_list<Record>(value, Traits::label));
        });
    }

    static PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string name = full_name("from_json");
            static const Signature<1> signature{name.c_str(), {{{"path"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            const std::string path = path_argument(bound[0], "path");
            const std::string text = read_json_file_text(path, Traits::label);
            RecordResult<json::Value> value = json::parse_json_value_json_document(text);
            if (!value) raise_invalid_in_file(Traits::label, path, value.error());
            return list_of(read_configuration_list<Record>(*value, Traits::label, path));
        });
    }

    static PyObject* to_dict(PyObject* self, PyObject*) {
        return guarded_object([&] {
            static const std::string context = "cannot serialize " + std::string(Traits::label) + ": ";
            BorrowState::Shared guard(held(self).borrow);
            return to_python_value(held(self).record, context);
        });
    }

    static nanobind::object form(PyObject* self) {
        static const std::string context = "cannot serialize " + std::string(Traits::label) + ": ";
        BorrowState::Shared guard(held(self).borrow);
        return to_python_value(held(self).record, context);
    }

    static PyObject* repr(PyObject* self) {
        return guarded_object([&] {
            BorrowState::Shared guard(held(self).borrow);
            // A record that cannot be written shows nothing between the parentheses.
            RecordResult<std::string> json = records::to_json_text(held(self).record);
            return text_object(std::string(Traits::name) + "(" + (json ? *json : std::string()) + ")");
        });
    }

    static PyTypeObject* build() {
        static PyMethodDef methods[] = {
            {"from_dict", as_method(&from_dict), fastcall_static,
             "from_dict(obj)\n--\n\nBuilds a single configuration from a dict."},
            {"from_dict_list", as_method(&from_dict_list), fastcall_static,
             "from_dict_list(obj)\n--\n\nBuilds configurations from a list, single dict, or wrapped list."},
            {"from_json", as_method(&from_json), fastcall_static,
             "from_json(path)\n--\n\nLoads configurations from a JSON file.\n\nAccepts a list, a single object, or an "
             "object wrapping a single list\n(e.g. `{\"curve_specs\": [...]}`); always returns a list."},
            {"to_dict", &to_dict, METH_NOARGS, "to_dict($self)\n--\n\nReturns the configuration as a dict."},
            reduce_def<&form>(),
            {nullptr, nullptr, 0, nullptr},
        };
        static const ClassSpec class_spec{Traits::name, Traits::qualified_name, Traits::doc};
        return build_type<Payload>(class_spec, {
                                             {Py_tp_methods, methods},
                                             {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                         });
    }
};

}  // namespace corvane::py
