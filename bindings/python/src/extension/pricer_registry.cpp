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

namespace {

PyObject* interned(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (name == nullptr) throw_pending();
    return name;
}

// abc.ABCMeta, imported once; null when abc cannot be imported (its classes are
// then looked up in full).
PyTypeObject* abc_meta_type() {
    static PyTypeObject* const type = [] {
        nb::object module = nb::steal(PyImport_ImportModule("abc"));
        PyObject* meta = module.is_valid() ? PyObject_GetAttrString(module.ptr(), "ABCMeta") : nullptr;
        if (meta == nullptr || !PyType_Check(meta)) {
            Py_XDECREF(meta);
            PyErr_Clear();
            return static_cast<PyTypeObject*>(nullptr);
        }
        return reinterpret_cast<PyTypeObject*>(meta);  // kept for the process
    }();
    return type;
}

// abc's cache token: it changes whenever a class is registered with an abstract base class.
unsigned long long abc_cache_token() {
    static PyObject* const get_token = [] {
        nb::object module = nb::steal(PyImport_ImportModule("abc"));
        if (!module.is_valid()) throw_pending();
        PyObject* function = PyObject_GetAttrString(module.ptr(), "get_cache_token");
        if (function == nullptr) throw_pending();
        return function;  // kept for the process
    }();
    nb::object token = nb::steal(PyObject_CallNoArgs(get_token));
    if (!token.is_valid()) throw_pending();
    const unsigned long long value = PyLong_AsUnsignedLongLongMask(token.ptr());
    if (PyErr_Occurred()) throw_pending();
    return value;
}

enum class InstanceCheck { ByType, Abstract, Own };

// How isinstance(x, cls) decides: by x's type alone (type's own check), by x's
// type and abc's registrations (abc.ABCMeta's checks), or by cls's own code.
InstanceCheck instance_check_of(PyObject* cls) {
    static PyObject* const instancecheck = interned("__instancecheck__");
    static PyObject* const subclasscheck = interned("__subclasscheck__");
    PyTypeObject* meta = Py_TYPE(cls);
    PyObject* check = _PyType_Lookup(meta, instancecheck);
    if (check == _PyType_Lookup(&PyType_Type, instancecheck)) return InstanceCheck::ByType;
    PyTypeObject* abc_meta = abc_meta_type();
    if (abc_meta != nullptr && check == _PyType_Lookup(abc_meta, instancecheck) &&
        _PyType_Lookup(meta, subclasscheck) == _PyType_Lookup(abc_meta, subclasscheck))
        return InstanceCheck::Abstract;
    return InstanceCheck::Own;
}

// Whether the instances of `type` report it as their `__class__` (isinstance
// reads that attribute), so that a check of one instance holds for all.
bool reports_own_class(PyTypeObject* type) {
    static PyObject* const class_name = interned("__class__");
    static PyObject* const getattribute = interned("__getattribute__");
    return _PyType_Lookup(type, class_name) == _PyType_Lookup(&PyBaseObject_Type, class_name) &&
           (type->tp_getattro == PyObject_GenericGetAttr ||
            _PyType_Lookup(type, getattribute) == _PyType_Lookup(&PyBaseObject_Type, getattribute));
}

// Decisions kept per registry: past this many classes they are dropped and made again.
constexpr std::size_t most_decisions = 256;

}  // namespace

nb::object PricerRegistry::add(nb::handle trade_type, nb::handle pricer) {
    nb::object method = nb::steal(PyObject_GetAttrString(pricer.ptr(), "evaluate"));
    if (!method.is_valid()) {
        PyErr_Clear();
        raise_corvane_error("pricer of type '" + type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(pricer.ptr()))) +
                            "' must define evaluate(trade, requests, context)");
    }
    if (!PyCallable_Check(method.ptr())) raise_corvane_error("pricer.evaluate must be callable");
    abc_meta_type();  // imported before the registry changes
    nb::object replaced;
    bool found = false;
    for (auto& [type, held] : entries_)
        if (type.ptr() == trade_type.ptr()) {
            replaced = std::exchange(held, nb::borrow(pricer));
            found = true;
            break;
        }
    if (!found) entries_.emplace_back(nb::borrow(trade_type), nb::borrow(pricer));
    registrations_changed();
    return replaced;
}

std::vector<std::pair<nb::object, nb::object>> PricerRegistry::remove(nb::handle trade_type) {
    std::vector<std::pair<nb::object, nb::object>> removed, kept;
    for (auto& entry : entries_) (entry.first.ptr() == trade_type.ptr() ? removed : kept).push_back(std::move(entry));
    entries_ = std::move(kept);
    registrations_changed();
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

void PricerRegistry::registrations_changed() {
    std::unordered_map<PyTypeObject*, Decision> dropped = std::move(decisions_);
    decisions_.clear();
    by_type_ = true;
    abstract_ = false;
    for (const auto& entry : entries_) {
        const InstanceCheck check = instance_check_of(entry.first.ptr());
        by_type_ = by_type_ && check != InstanceCheck::Own;
        abstract_ = abstract_ || check == InstanceCheck::Abstract;
    }
}

const PricerRegistry::Decision* PricerRegistry::decide(PyObject* value, Decision& unkept) const {
    PyTypeObject* type = Py_TYPE(value);
    auto kept = decisions_.find(type);
    // A class's version tag changes with any change to it or its bases (their
    // attributes, __bases__); the MRO is checked as well.
    if (kept != decisions_.end() && kept->second.mro.ptr() == type->tp_mro &&
        PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) && type->tp_version_tag == kept->second.version)
        return &kept->second;
    if (!reports_own_class(type) || type->tp_mro == nullptr) return nullptr;
    if (decisions_.size() >= most_decisions) {
        // Dropped before the look-up: releasing them may run Python code.
        std::unordered_map<PyTypeObject*, Decision> dropped = std::move(decisions_);
        decisions_.clear();
    }
    // The look-up runs Python code (MRO reads, instance checks): on a snapshot.
    const Entries entries = entries_;
    Decision decision{nb::borrow(reinterpret_cast<PyObject*>(type)), nb::borrow(type->tp_mro),
                      find_for(entries, value), PyType_IsSubtype(type, trade_type()) != 0, 0};
    // The tag of the class as decided (a look-up assigns one when it has none).
    if (!reports_own_class(type) || !PyType_HasFeature(type, Py_TPFLAGS_VALID_VERSION_TAG) ||
        decision.mro.ptr() != type->tp_mro) {
        unkept = std::move(decision);
        return &unkept;
    }
    decision.version = type->tp_version_tag;
    // Nothing runs between the insertion and the caller's use of the decision.
    return &decisions_.insert_or_assign(type, std::move(decision)).first->second;
}

PricerRegistry::Selection PricerRegistry::select(PyObject* trade) const {
    if (entries_.empty()) return {};
    if (!by_type_) return select_in_full(trade);
    if (abstract_) {
        const unsigned long long token = abc_cache_token();
        if (token != abc_token_) {
            std::unordered_map<PyTypeObject*, Decision> dropped = std::move(decisions_);
            decisions_.clear();
            abc_token_ = token;
        }
    }
    // The decisions are read in place: no reference is taken for a native trade.
    Decision unkept;
    const Decision* decided = decide(trade, unkept);
    if (decided == nullptr) return select_in_full(trade);
    if (decided->pricer.is_valid()) return {decided->pricer, nb::borrow(trade)};
    if (!decided->trade) return {};
    // A Trade with no registration of its own is priced by its instrument's class.
    std::optional<TradeView> view = read_trade(trade);
    if (!view) return {};
    const Decision* by_instrument = decide(view->instrument.ptr(), unkept);
    if (by_instrument != nullptr) return {by_instrument->pricer, view->instrument};
    const Entries entries = entries_;
    return {find_for(entries, view->instrument.ptr()), view->instrument};
}

PricerRegistry::Selection PricerRegistry::select_in_full(PyObject* trade) const {
    // A snapshot: the look-up runs Python code (MRO reads, instance checks).
    const Entries entries = entries_;
    nb::object pricer = find_for(entries, trade);
    if (pricer.is_valid()) return {pricer, nb::borrow(trade)};
    // A Trade with no registration of its own is priced by its instrument's class.
    const int is_trade = PyObject_IsInstance(trade, reinterpret_cast<PyObject*>(trade_type()));
    if (is_trade < 0) throw_pending();
    if (!is_trade) return {};
    std::optional<TradeView> view = read_trade(trade);
    if (!view) return {};
    return {find_for(entries, view->instrument.ptr()), view->instrument};
}

int PricerRegistry::traverse(visitproc visit, void* arg) const {
    for (const auto& [type, pricer] : entries_) {
        Py_VISIT(type.ptr());
        Py_VISIT(pricer.ptr());
    }
    for (const auto& [type, decision] : decisions_) {
        Py_VISIT(decision.type.ptr());
        Py_VISIT(decision.mro.ptr());
        Py_VISIT(decision.pricer.ptr());
    }
    return 0;
}

void PricerRegistry::clear() {
    std::vector<std::pair<nb::object, nb::object>> released = std::move(entries_);
    std::unordered_map<PyTypeObject*, Decision> dropped = std::move(decisions_);
    entries_.clear();
    decisions_.clear();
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
                                 ".evaluate valuing trade '" + readable_text(instrument_identifier(trade)) + "'";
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
