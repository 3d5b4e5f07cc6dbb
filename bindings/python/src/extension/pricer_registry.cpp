#include "extension/pricer_registry.hpp"

#include <string>

#include "enums/enumerations.hpp"
#include "extension/trade.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "results/evaluation_results.hpp"

namespace nb = nanobind;

namespace corvane::py {

nb::object PricerRegistry::add(nb::handle trade_type, nb::handle pricer) {
    nb::object method = nb::steal(PyObject_GetAttrString(pricer.ptr(), "evaluate"));
    if (!method.is_valid()) {
        PyErr_Clear();
        raise_corvane_error("pricer of type '" + type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(pricer.ptr()))) +
                            "' must define evaluate(trade, requests, context)");
    }
    if (!PyCallable_Check(method.ptr())) raise_corvane_error("pricer.evaluate must be callable");
    for (auto& [type, held] : entries_)
        if (type.ptr() == trade_type.ptr()) return std::exchange(held, nb::borrow(pricer));
    entries_.emplace_back(nb::borrow(trade_type), nb::borrow(pricer));
    return {};
}

std::vector<std::pair<nb::object, nb::object>> PricerRegistry::remove(nb::handle trade_type) {
    std::vector<std::pair<nb::object, nb::object>> removed, kept;
    for (auto& entry : entries_) (entry.first.ptr() == trade_type.ptr() ? removed : kept).push_back(std::move(entry));
    entries_ = std::move(kept);
    return removed;
}

namespace {

using Entries = std::vector<std::pair<nb::object, nb::object>>;

// The registration for `value`: its type's MRO by identity, then by isinstance.
nb::object find_for(const Entries& entries, PyObject* value) {
    nb::object mro = nb::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value)), "__mro__"));
    if (!mro.is_valid()) throw_pending();
    nb::object iterator = nb::steal(PyObject_GetIter(mro.ptr()));
    if (!iterator.is_valid()) throw_pending();
    while (PyObject* raw = PyIter_Next(iterator.ptr())) {
        nb::object cls = nb::steal(raw);
        for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
            if (entry->first.ptr() == cls.ptr()) return entry->second;
    }
    if (PyErr_Occurred()) throw_pending();
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const int matched = PyObject_IsInstance(value, entry->first.ptr());
        if (matched < 0) throw_pending();
        if (matched) return entry->second;
    }
    return {};
}

}  // namespace

nb::object PricerRegistry::find(PyObject* trade) const {
    if (entries_.empty()) return {};
    // A snapshot: the look-up runs Python code (MRO reads, instance checks).
    const Entries entries = entries_;
    nb::object pricer = find_for(entries, trade);
    if (pricer.is_valid()) return pricer;
    // A Trade with no registration of its own is priced by its instrument's class.
    const int is_trade = PyObject_IsInstance(trade, reinterpret_cast<PyObject*>(trade_type()));
    if (is_trade < 0) throw_pending();
    if (!is_trade) return {};
    std::optional<TradeView> view = read_trade(trade);
    if (!view) return {};
    return find_for(entries, view->instrument.ptr());
}

int PricerRegistry::traverse(visitproc visit, void* arg) const {
    for (const auto& [type, pricer] : entries_) {
        Py_VISIT(type.ptr());
        Py_VISIT(pricer.ptr());
    }
    return 0;
}

void PricerRegistry::clear() {
    std::vector<std::pair<nb::object, nb::object>> released = std::move(entries_);
    entries_.clear();
}

std::string type_name_of(PyObject* type) {
    nb::object name = nb::steal(PyObject_GetAttrString(type, "__name__"));
    if (name.is_valid() && PyUnicode_Check(name.ptr())) {
        Py_ssize_t length = 0;
        if (const char* text = PyUnicode_AsUTF8AndSize(name.ptr(), &length))
            return std::string(text, static_cast<std::size_t>(length));
    }
    PyErr_Clear();
    return "<unknown>";
}

void require_class(PyObject* value, const char* parameter) {
    if (!PyType_Check(value)) raise_not_instance(value, &PyType_Type, parameter);
}

std::vector<Request> requests_argument(PyObject* list_or_null) {
    if (list_or_null == nullptr) return {Request::Value};
    return requests_from_py(nb::handle(list_or_null));
}

nb::object call_python_pricer(nb::handle pricer, PyObject* trade, const std::vector<Request>& requests,
                              PyObject* context) {
    nb::list members = requests_to_py(requests);
    nb::object name = nb::steal(PyUnicode_InternFromString("evaluate"));
    if (!name.is_valid()) throw_pending();
    nb::object result = nb::steal(
        PyObject_CallMethodObjArgs(pricer.ptr(), name.ptr(), trade, members.ptr(), context, nullptr));
    if (!result.is_valid()) {
        // The pricer's own exception, with a note of which pricer and trade raised it
        // (the names are read with the exception set aside).
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        const std::string note = "raised by " + type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(pricer.ptr()))) +
                                 ".evaluate valuing trade '" + instrument_identifier(trade) + "'";
        PyErr_Clear();
        PyErr_Restore(type, value, traceback);
        add_exception_note(note);
        throw_pending();
    }
    if (!is_instance(result.ptr(), evaluation_results_type()))
        raise_corvane_error(type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(pricer.ptr()))) +
                            ".evaluate must return EvaluationResults, got " +
                            type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(result.ptr()))));
    require_finite_results(result.ptr(),
                           type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(pricer.ptr()))) + ".evaluate");
    return result;
}

}  // namespace corvane::py
