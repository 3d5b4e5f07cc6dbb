#include "trades/trade_frame.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/errors/record_messages.hpp"
#include "foundation/json/json_reader.hpp"
#include "foundation/text/readable_text.hpp"
#include "records/attribute_state.hpp"
#include "records/loading.hpp"
#include "records/subclass_forms.hpp"
#include "trades/terms_dict.hpp"
#include "trades/trade_place.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

namespace {

[[noreturn]] void raise_not_dict(PyObject* value) {
    raise_error(PyExc_TypeError, "'" + type_name(value) + "' object is not an instance of 'dict'");
}

std::string class_name_of(PyObject* cls) {
    nb::object name = nb::getattr(nb::handle(cls), "__name__");
    return std::string(text_argument(name.ptr(), "__name__"));
}

// The refusal of a JSON file whose top level is no object: it names the file and
// the class.
[[noreturn]] void raise_not_object_file(PyObject* cls, const std::string& path, const std::string& found) {
    const std::string name = class_name_of(cls);
    raise_error(PyExc_TypeError, "'" + found + "' object is not an instance of 'dict': '" + path + "' holds a JSON " +
                                     (found == "list" ? "array" : "value of type " + found) + ", and " + name +
                                     ".from_json reads one JSON object of " + name + "'s constructor fields");
}

// The Python type a document whose top level is an array or a string will be,
// found by reading its syntax alone (so that a large list of objects is refused
// without a tree or an object made of it, and an invalid one as invalid); none for
// an object and for any other top level, which the parser reads as before.
std::optional<std::string> top_level_type(std::string_view text, const std::string& path) {
    json::Reader reader(text);
    const std::optional<char> first = reader.peek();
    if (first != '[' && first != '"') return std::nullopt;
    RecordResult<void> read = reader.skip_value();
    if (read) read = reader.finish_document();
    if (!read) raise_invalid_in_file("product", path, read.error());
    return *first == '[' ? "list" : "str";
}

// cls(**fields); the constructor's exception passes unchanged.
nb::object call_with_keywords(PyObject* cls, PyObject* fields) {
    nb::object empty = nb::steal(PyTuple_New(0));
    if (!empty.is_valid()) throw_pending();
    PyObject* result = PyObject_Call(cls, empty.ptr(), fields);
    if (result == nullptr) throw_pending();
    return nb::steal(result);
}

// Refuses the {"<class>": {...}} form a Trade holds its instrument in, given to a
// class's own from_dict (whose fields are the constructor's).
void refuse_wrapped_form(PyObject* fields, const char* full_name) {
    PyObject* key = nullptr;
    PyObject* inner = nullptr;
    Py_ssize_t position = 0;
    if (PyDict_Size(fields) != 1 || !PyDict_Next(fields, &position, &key, &inner)) return;
    if (!PyUnicode_Check(key) || !PyDict_Check(inner)) return;
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &length);
    if (text == nullptr) {
        PyErr_Clear();  // a text no class is named by
        return;
    }
    const std::string tag(text, static_cast<std::size_t>(length));
    if (trade_class_named(tag) == nullptr) return;
    raise_error(PyExc_TypeError, std::string(full_name) + " got the wrapped instrument form {\"" + tag +
                                     "\": {...}} that a Trade's dict form holds: read a trade's form with "
                                     "Trade.from_dict, or pass the inner dict (obj[\"" + tag + "\"]) to " + tag +
                                     ".from_dict");
}

// The identifier a call gives: its first positional argument, else its keyword;
// null otherwise.
PyObject* identifier_of_call(PyObject* args, PyObject* kwargs) {
    return args != nullptr && PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 0
               ? PyTuple_GET_ITEM(args, 0)
               : (kwargs != nullptr ? PyDict_GetItemString(kwargs, "identifier") : nullptr);
}

// The fields of a trade file: its name as messages show it, and each member's key
// with the line and column of its value, in document order.
struct FileFields {
    struct Member {
        std::string key;
        std::uint32_t line;
        std::uint32_t column;
    };
    std::string lead;  // "invalid product in '<path>'"
    std::vector<Member> members;
    std::span<const std::string_view> keys;
    bool open = false;

    // " (field `<key>`) at line L column C" for the member `key`; empty for none.
    std::string where(std::string_view key) const {
        for (const Member& member : members)
            if (member.key == key)
                return " (field `" + readable_text(key) + "`) at line " + std::to_string(member.line) + " column " +
                       std::to_string(member.column);
        return {};
    }

    // A key that is no field of the class, refused where it stands (before any value
    // is converted), unless a subclass's own initialiser may take it.
    void refuse_unknown_keys(const std::string& place) const {
        if (open) return;
        for (const Member& member : members) {
            if (member.key == "class" || member.key == "attributes") continue;
            if (std::find(keys.begin(), keys.end(), member.key) != keys.end()) continue;
            raise_corvane_error(lead + ": " + place + ": " + corvane::records::unknown_field(member.key, keys) +
                                where(member.key));
        }
    }
};

// cls(**fields) once the class and attributes a subclass's form carries are
// taken out; the attributes are then set on the new object. A refusal names the
// trade and the field it comes from; for a file, also the file and where the value
// stands in it.
nb::object from_fields(PyObject* cls, nb::dict fields, const FileFields* file = nullptr) {
    const auto in_file = [&](auto&& body) {
        return file == nullptr ? body() : at_place(file->lead, body);
    };
    std::optional<nb::object> attributes = in_file([&] { return take_identity(cls, fields); });
    const std::string place =
        trade_place(reinterpret_cast<PyTypeObject*>(cls), PyDict_GetItemString(fields.ptr(), "identifier"));
    in_file([&] { at_place(place, [&] { check_form_keys(fields.ptr()); }); });
    if (file != nullptr) file->refuse_unknown_keys(place);
    nb::object made;
    try {
        made = call_with_keywords(cls, fields.ptr());
    } catch (const PythonErrorSet&) {
        if (file == nullptr) {
            lead_with_failed_field(place);
        } else {
            const std::optional<std::string> field = pending_refused_argument();
            lead_with_file(file->lead, place, field ? file->where(*field) : std::string());
        }
        throw;
    }
    if (attributes) restore_attributes(made.ptr(), attributes->ptr());
    return made;
}

}  // namespace

void lead_constructor_refusal(PyObject* cls, PyObject* args, PyObject* kwargs) noexcept {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    std::string place;
    try {
        place = trade_place(reinterpret_cast<PyTypeObject*>(cls), identifier_of_call(args, kwargs));
    } catch (...) {
        place.clear();
    }
    PyErr_Clear();
    PyErr_Restore(type, value, traceback);
    if (!place.empty()) lead_with_failed_argument(place);
}

void note_converter_refusal(const char* key) noexcept {
    if (PyErr_ExceptionMatches(PyExc_ValueError) || pending_exception_names_argument()) return;
    add_argument_note(key);
}

nb::object python_from_json(const json::Value& value) {
    switch (value.kind()) {
        case json::Value::Kind::Null:
            return nb::none();
        case json::Value::Kind::Bool:
            return nb::bool_(value.as_bool());
        case json::Value::Kind::Number: {
            const json::Number& number = value.as_number();
            PyObject* result = nullptr;
            switch (number.kind) {
                case json::Number::Kind::Unsigned:
                    result = PyLong_FromUnsignedLongLong(number.unsigned_value);
                    break;
                case json::Number::Kind::Signed:
                    result = PyLong_FromLongLong(number.signed_value);
                    break;
                case json::Number::Kind::Float:
                    result = PyFloat_FromDouble(number.float_value);
                    break;
            }
            if (result == nullptr) throw_pending();
            return nb::steal(result);
        }
        case json::Value::Kind::String:
            return text_object(value.as_string());
        case json::Value::Kind::Array: {
            nb::list list;
            for (const json::Value& item : value.as_array()) list.append(python_from_json(item));
            return nb::object(std::move(list));
        }
        case json::Value::Kind::Object: {
            nb::dict dict;
            for (const json::Member& member : value.as_object())
                dict[text_object(member.key)] = python_from_json(member.value);
            return nb::object(std::move(dict));
        }
    }
    return nb::none();
}

PyObject* from_dict_body(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const char* full_name) {
    return guarded_object([&] {
        const Signature<1> signature{full_name, {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        if (!PyDict_Check(bound[0])) {
            try {
                raise_not_dict(bound[0]);
            } catch (const PythonErrorSet&) {
                add_argument_note("obj");
                throw;
            }
        }
        refuse_wrapped_form(bound[0], full_name);
        nb::dict fields = nb::steal<nb::dict>(PyDict_Copy(bound[0]));
        if (!fields.is_valid()) throw_pending();
        return from_fields(cls, fields);
    });
}

PyObject* from_json_body(PyObject* cls, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         const char* full_name, std::span<const std::string_view> keys, bool open) {
    return guarded_object([&] {
        const Signature<1> signature{full_name, {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        const std::string text = read_json_file_text(path, "product");
        // A list (of trades, say) is refused before it is parsed into objects: it may be large.
        if (std::optional<std::string> found = top_level_type(text, path)) raise_not_object_file(cls, path, *found);
        FileFields file{file_lead("product", path), {}, keys, open};
        nb::dict fields;
        {
            RecordResult<json::Value> document = json::parse_json_value_json_document(text);
            if (!document) raise_invalid_in_file("product", path, document.error());
            if (document->kind() != json::Value::Kind::Object)
                raise_not_object_file(cls, path, type_name(python_from_json(document.value()).ptr()));
            // Each member's value as Python data, its place in the file kept beside it.
            for (const json::Member& member : document->as_object()) {
                fields[text_object(member.key)] = python_from_json(member.value);
                file.members.push_back({member.key, member.value.line(), member.value.column()});
            }
        }
        return from_fields(cls, fields, &file);
    });
}

}  // namespace corvane::py::trades
