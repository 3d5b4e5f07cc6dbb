/*
 * Turns Python objects and JSON files into input for the record readers, and turns their refusals
 * into Python exceptions that name the record kind. An object passes through normalised before it
 * is converted; a file is read whole and checked as UTF-8 before its text is returned. The raise
 * functions differ in how they name the source: the label alone, the label with a path, or the
 * label with the quoted text. Notices travel separately, as warnings, and stop nothing unless a
 * warning filter turns one into an error.
 */
#include "records/loading.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "conv/to_native.hpp"
#include "foundation/text/readable_text.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/python_json.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Code 2 on Linux gives "No such file or directory (os error 2)".
std::string os_error_text(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// " at line L column C" of a byte offset, counted as the JSON reader counts them
// (line feeds before it; bytes of its line up to and including it).
std::string position_of(std::string_view text, std::size_t offset) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    // In "ab\ncd" offset 4 is the d: the line feed at 2 sets line to 2 and line_start to 3, so the
    // column is 4 - 3 + 1 = 2.
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start + 1);
}

}  // namespace

nb::object normalised(PyObject* value, std::string_view label) {
    try {
        return to_native(value);
    } catch (const NestingTooDeep& deep) {
        raise_corvane_error("invalid " + std::string(label) + ": " + deep.message());
    } catch (const PythonErrorSet&) {
        // Python's TypeError (a key that cannot be one once normalised), naming the record.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw;
        PyObject *type, *error, *traceback;
        // Fetching clears the pending error, so that PyObject_Str runs with none set; the three
        // references are owned from here and released by their holders.
        PyErr_Fetch(&type, &error, &traceback);
        nb::object held_type = nb::steal(type), held_error = nb::steal(error), held_traceback = nb::steal(traceback);
        nb::object text = nb::steal(PyObject_Str(held_error.ptr()));
        const char* reason = text.is_valid() ? PyUnicode_AsUTF8(text.ptr()) : nullptr;
        if (reason == nullptr) throw_pending();
        raise_error(PyExc_TypeError, "invalid " + std::string(label) + ": " + reason);
    }
}

void warn_notices(std::string_view label, std::optional<std::string_view> path,
                  const std::vector<RecordError>& notices) {
    // The reference is released into a plain pointer, so no destructor touches it once the
    // interpreter is gone.
    static PyObject* warn = nb::object(nb::module_::import_("warnings").attr("warn")).release().ptr();
    std::string source(label);
    if (path) source += " in '" + readable_text(*path) + "'";
    for (const RecordError& notice : notices) {
        const std::string text = source + ": " + notice.to_string();
        // Through warnings.warn, as a str: the text is whole even when a key holds a NUL.
        nb::object message = text_object(text);
        nb::object warned = nb::steal(PyObject_CallFunctionObjArgs(warn, message.ptr(), PyExc_UserWarning, nullptr));
        // A filter set to error makes the first such notice raise here, and the notices after it
        // are not issued.
        if (!warned.is_valid()) throw_pending();
    }
}

void raise_invalid(std::string_view label, const RecordError& error) {
    raise_corvane_error("invalid " + std::string(label) + ": " + error.to_string());
}

std::string file_lead(std::string_view label, std::string_view path) {
    return "invalid " + std::string(label) + " in '" + readable_text(path) + "'";
}

void raise_invalid_in_file(std::string_view label, std::string_view path, const RecordError& error) {
    raise_corvane_error(file_lead(label, path) + ": " + error.to_string());
}

void raise_invalid_text(std::string_view label, std::string_view text, const RecordError& error) {
    raise_corvane_error("invalid " + std::string(label) + " '" + readable_text(text) + "': " + error.to_string());
}

json::Value json_value_from_object(PyObject* value, std::string_view label) {
    nb::object plain = normalised(value, label);
    RecordResult<json::Value> converted = read_json_value_from_python(plain.ptr());
    if (!converted) raise_invalid(label, converted.error());
    return std::move(converted).take();
}

std::string read_json_file_text(std::string_view path, std::string_view label) {
    const auto fail = [&](const std::string& reason) {
        raise_corvane_error("cannot read " + std::string(label) + " file '" + readable_text(path) + "': " + reason);
    };
    const std::string name(path);
    // open would take c_str() only up to the NUL and so read a file of another, shorter name.
    if (name.find('\0') != std::string::npos) fail("file name contained an unexpected NUL byte");
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(os_error_text(errno));
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            // A signal interrupted the read before any byte came; nothing is lost by reading
            // again.
            if (errno == EINTR) continue;
            // Saved first, since close may overwrite errno.
            const int code = errno;
            ::close(fd);
            fail(os_error_text(code));
        }
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (const std::optional<std::size_t> bad = invalid_utf8_at(text))
        fail("stream did not contain valid UTF-8" + position_of(text, *bad));
    return text;
}

}  // namespace corvane::py
