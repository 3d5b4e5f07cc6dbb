// The enumeration classes: final Python classes with exactly one cached object
// per variant, made when the class is built and kept for the life of the process.
//
// A class is described by a Traits struct:
//   name, qualified_name, doc         the class ("Frequency", "corvane.Frequency", doc body)
//   parse_doc                         "parse(s)\n--\n\n" + the doc text of parse
//   variants                          std::array of the variant names, in declaration order
// and optionally:
//   refusal                           the converter's refusal before the type name:
//                                     "invalid frequency: expected a frequency enum or string, got "
//   Native, natives                   the native enum and the native value of each variant
//   match(text) / failure(text)       a matcher with aliases and its failure message
//   methods                           further PyMethodDef entries after parse
//   getset                            PyGetSetDef entries (null-terminated array)
//
// The variant number (declaration position) is what int() returns and hash()
// covers; the native value is only used for translation.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/internal_fault.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/siphash.hpp"
#include "kit/type_check.hpp"
#include "records/pickling.hpp"

namespace corvane::py {

// Same length and equal bytes after folding A-Z to a-z; nothing is trimmed.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b);

// "invalid <Class> '<text>' (expected one of: A, B, C)"
std::string enum_failure_message(std::string_view class_name, std::string_view text,
                                 const std::string_view* names, std::size_t count);

template <class Traits>
class EnumClass {
public:
    static constexpr std::size_t size = Traits::variants.size();

    struct Payload {
        std::uint8_t number;
    };

    static PyTypeObject* type_object() {
        static PyTypeObject* cell = nullptr;
        return lazy_type(cell, Traits::name, &build);
    }

    // The cached object of a variant (borrowed; it lives for the process).
    static PyObject* variant(std::uint8_t number) {
        type_object();
        CORVANE_ASSERT(number < size, std::string("variant number out of range for ") + Traits::name);
        return objects_[number];
    }
    static nanobind::object object(std::uint8_t number) { return nanobind::borrow(variant(number)); }

    static bool is_instance(PyObject* value) { return py::is_instance(value, type_object()); }
    static std::uint8_t number_of(PyObject* self) { return payload<Payload>(self).number; }

    static std::optional<std::uint8_t> match(std::string_view text) {
        if constexpr (requires { Traits::match(text); }) {
            return Traits::match(text);
        } else {
            for (std::size_t i = 0; i < size; ++i)
                if (ascii_equal_ignoring_case(text, Traits::variants[i])) return static_cast<std::uint8_t>(i);
            return std::nullopt;
        }
    }

    static std::string failure_message(std::string_view text) {
        if constexpr (requires { Traits::failure(text); })
            return Traits::failure(text);
        else
            return enum_failure_message(Traits::name, text, Traits::variants.data(), size);
    }

    // The class's matcher; a text that names no variant raises CorvaneError.
    static std::uint8_t parse_str(std::string_view text) {
        if (auto number = match(text)) return *number;
        raise_corvane_error(failure_message(text));
    }

    // The argument converter: an object of the class, or a variant name.
    static std::uint8_t from_py(PyObject* value) {
        static_assert(requires { Traits::refusal; }, "this enumeration has no argument converter");
        if (is_instance(value)) return number_of(value);
        if (PyUnicode_Check(value)) return parse_str(utf8_text(value));
        raise_corvane_error(std::string(Traits::refusal) + type_name(value));
    }

    static auto to_native(std::uint8_t number) { return Traits::natives[number]; }
    static auto native_from_py(PyObject* value) { return to_native(from_py(value)); }
    template <class Native>
    static nanobind::object from_native(Native native) {
        for (std::size_t i = 0; i < size; ++i)
            if (Traits::natives[i] == native) return object(static_cast<std::uint8_t>(i));
        throw InternalFault(std::string("native value without a variant in ") + Traits::name);
    }

private:
    static inline std::array<PyObject*, size> objects_{};

    static PyObject* repr(PyObject* self) {
        const std::string text = std::string(Traits::name) + "." + std::string(Traits::variants[number_of(self)]);
        return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
    }
    static PyObject* str(PyObject* self) {
        const std::string_view name = Traits::variants[number_of(self)];
        return PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    }
    static PyObject* to_int(PyObject* self) { return PyLong_FromLong(number_of(self)); }
    static Py_hash_t hash(PyObject* self) { return variant_hash(number_of(self)); }
    static PyObject* richcompare(PyObject* self, PyObject* other, int op) {
        // The class is final, so the operand's class is the receiver's or foreign.
        if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
        bool equal = number_of(self) == number_of(other);
        return PyBool_FromLong(op == Py_EQ ? equal : !equal);
    }

    static PyObject* parse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return guarded_object([&] {
            static const std::string full_name = std::string(Traits::name) + ".parse()";
            static const Signature<1> signature{full_name.c_str(), {{{"s"}}}};
            auto bound = bind(signature, args, nargs, kwnames);
            return object(parse_str(named_text_argument(bound[0], "s")));
        });
    }

    static PyTypeObject* build() {
        static std::vector<PyMethodDef> methods = [] {
            std::vector<PyMethodDef> list{{"parse", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&parse)),
                                           METH_FASTCALL | METH_KEYWORDS | METH_STATIC, Traits::parse_doc}};
            if constexpr (requires { Traits::methods; })
                for (const PyMethodDef& method : Traits::methods) list.push_back(method);
            list.push_back(text_reduce_def());
            list.push_back({nullptr, nullptr, 0, nullptr});
            return list;
        }();
        std::vector<PyType_Slot> slots{
            {Py_tp_repr, reinterpret_cast<void*>(&repr)},
            {Py_tp_str, reinterpret_cast<void*>(&str)},
            {Py_nb_int, reinterpret_cast<void*>(&to_int)},
            {Py_tp_hash, reinterpret_cast<void*>(&hash)},
            {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare)},
            {Py_tp_methods, methods.data()},
        };
        if constexpr (requires { Traits::getset; }) slots.push_back({Py_tp_getset, Traits::getset});
        static const ClassSpec class_spec{Traits::name, Traits::qualified_name, Traits::doc};
        PyTypeObject* type = build_type<Payload>(class_spec, std::move(slots));
        for (std::size_t i = 0; i < size; ++i) {
            nanobind::object object = make_object<Payload>(type, Payload{static_cast<std::uint8_t>(i)});
            const std::string name(Traits::variants[i]);
            set_class_attribute(type, name.c_str(), object);
            objects_[i] = object.release().ptr();  // the cache's own reference
        }
        return type;
    }
};

}  // namespace corvane::py
