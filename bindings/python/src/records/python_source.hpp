// PythonSource: records read straight from plain Python data, with the same
// codecs and reading algorithm as the JSON paths (records/source.hpp).
//
// What stands for what:
//   record, map   a dataclass instance (its __dataclass_fields__ names, values
//                 from its __dict__), else a dict, walked entry by entry, or a
//                 collections.abc.Mapping (a dict subclass included: its key and
//                 value lists, taken once)
//   list          a list, tuple or collections.abc.Sequence (a str included),
//                 read by position; else a set or frozenset, read by iteration
//   text          a str; numbers through Python's float and index conversions;
//                 bool by truth value; None for an absent optional value
//   enumeration   a variant name (str), or a one-key mapping {name: content}
//
// Every failure is a RecordError holding the text the user sees: the record
// rules' messages, "unexpected type: '<type>' object is not an instance of
// '<target>'", the enumeration texts, or "<ExceptionType>: <text>" for an
// exception raised by Python while reading. A value refused by its reader (a wrong
// type, a number out of range, a text no date) names where it sits: " (field
// `<key>`)", the path through records and lists for a nested one
// (" (field `model_configs[0].lambda`)"). The pending Python error is always
// cleared before a failure is returned. Lists reserve room only for the items of a
// list or tuple itself, never from the length another sequence reports.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/errors/record_error.hpp"
#include "records/codecs.hpp"
#include "records/source.hpp"

namespace corvane::py {

// The pending Python exception as a record failure ("KeyError: 'x'"), cleared.
RecordError python_exception_error();

// "unexpected type: 'int' object is not an instance of 'str'" ("'None' is not ...").
std::string unexpected_type(PyObject* value, std::string_view target);

// Whether `value` is a dict or a collections.abc.Mapping; a test that raises is
// reported as unraisable and counts as no.
bool is_mapping(PyObject* value);
// Whether `value` is a list, a tuple or a collections.abc.Sequence (same rule).
bool is_sequence(PyObject* value);

class PythonSource : public records::NoticeLog {
public:
    // `root` is borrowed: the caller keeps it alive while the source reads.
    explicit PythonSource(PyObject* root) : current_(Reference::borrow(root)) {}

    RecordError error(std::string message) const { return RecordError{std::move(message)}; }
    // The message followed by " (field `<path>`)" inside a record or a list.
    RecordError value_error(std::string message) const;
    // After a record was read: the value at `field` below it refused, named by its path.
    RecordError field_error(std::string message, std::string_view field) const;

    RecordResult<double> read_f64(std::string_view kind);
    // As float() reads the value: numeric texts too.
    RecordResult<double> read_f64_by_float_conversion();
    RecordResult<std::uint64_t> read_unsigned(std::string_view kind);
    RecordResult<bool> read_bool();
    RecordResult<std::string> read_string(std::string_view expectation);
    RecordResult<std::string_view> read_str(std::string_view expectation);
    RecordResult<bool> read_null();

    RecordResult<void> begin_list();
    RecordResult<bool> next_element();
    std::size_t size_hint() const;
    RecordResult<void> close_fixed();

    RecordResult<void> begin_map() { return open_fields(true); }
    // The next key becomes the current value: map keys are read by their type's reader.
    RecordResult<bool> next_map_key_as_value();
    RecordResult<void> begin_map_value() { return take_field_value(); }

    RecordResult<records::RecordForm> begin_record(std::string_view name);
    RecordResult<std::optional<std::string_view>> next_field_key();
    RecordResult<void> begin_field_value() { return take_field_value(); }
    RecordResult<void> skip_field_value();

    RecordResult<records::VariantHead> begin_variant();
    RecordResult<void> begin_variant_content();
    RecordResult<void> read_unit_content() { return {}; }  // whatever it is, it is not looked at
    RecordResult<void> begin_tuple(std::string_view description);
    RecordResult<records::RecordForm> begin_struct_variant(std::string_view description);
    RecordResult<void> end_variant(const records::VariantHead& head);

private:
    // An owned reference. The reader holds and drops many short-lived references,
    // always with the GIL held: these skip the GIL check nanobind's objects make on
    // each of them.
    class Reference {
    public:
        Reference() = default;
        static Reference borrow(PyObject* object) {
            Py_XINCREF(object);
            return Reference(object);
        }
        static Reference steal(PyObject* object) { return Reference(object); }
        Reference(const Reference& other) : object_(other.object_) { Py_XINCREF(object_); }
        Reference(Reference&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
        Reference& operator=(Reference other) noexcept {
            std::swap(object_, other.object_);
            return *this;
        }
        ~Reference() { Py_XDECREF(object_); }

        PyObject* ptr() const { return object_; }
        bool is_valid() const { return object_ != nullptr; }
        bool is_none() const { return object_ == Py_None; }

    private:
        explicit Reference(PyObject* object) : object_(object) {}
        PyObject* object_ = nullptr;
    };

    struct Frame {
        enum class Kind : std::uint8_t { Sequence, Iterator, Entries, Mapping, Dataclass };
        Kind kind;
        Reference container;  // the sequence, the iterator, the dict, the value list or __dict__
        Reference keys;       // key list or field names (Mapping, Dataclass); the entry's value (Entries)
        Py_ssize_t index = 0;        // next position (the dict's walk position for Entries)
        Py_ssize_t length = 0;
        Reference key;               // the key of the entry being read (records and maps)
        Py_ssize_t element = -1;     // the position of the element being read (lists)
        Reference tag;               // the variant's name, for the fields of a variant's content
    };

    // Opens the current value as a record or map: a dataclass instance (unless
    // `dataclasses` is false) or a mapping.
    RecordResult<void> open_fields(bool dataclasses);
    RecordResult<void> take_field_value();
    // Opens a frame, carrying the pending variant name.
    void push_frame(Frame frame);
    static bool next_entry(Frame& frame, PyObject*& key);
    // The pending Python exception of a number's conversion, naming the record
    // field being read ("OverflowError: ... (field `n_paths`)").
    RecordError number_error() const;
    // Where the value being read sits: "model_configs[0].lambda"; empty at the top.
    std::string place() const;

    Reference current_;
    // The content of the one-key variant mapping just opened.
    Reference pending_content_;
    // The key of each open one-key variant mapping (its name is a view into it).
    std::vector<Reference> variant_keys_;
    // The name of the variant whose content is being read, until the content opens a
    // frame of its own (which then carries it) or the variant ends.
    Reference pending_tag_;
    std::vector<Frame> frames_;
};

// A value read from plain Python data (no normalisation, no label); the notices
// of skipped unknown keys go to `notices` when one is given.
template <class T>
RecordResult<T> read_from_python(PyObject* value, std::vector<RecordError>* notices = nullptr) {
    PythonSource source(value);
    RecordResult<T> result = records::Codec<T>::read(source);
    if (notices != nullptr) *notices = source.take_notices();
    return result;
}

}  // namespace corvane::py
