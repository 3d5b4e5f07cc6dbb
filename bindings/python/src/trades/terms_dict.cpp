#include "trades/terms_dict.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/subclass_forms.hpp"
#include "trades/trade_classes.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

std::optional<nb::object> tagged_instrument_dict(PyObject* instrument) {
    std::optional<nb::object> result;
    [&]<class... Classes>(TradeClassList<Classes...>) {
        const auto try_class = [&]<class Class>(Class*) {
            if (!Class::is_instance(instrument)) return false;
            nb::dict tagged;
            tagged[Class::name] = Class::dict_form(instrument);
            result = nb::object(std::move(tagged));
            return true;
        };
        (try_class(static_cast<Classes*>(nullptr)) || ...);
    }(TradeClasses{});
    return result;
}

nb::object instrument_from_tagged_dict(PyObject* value) {
    PyObject* name = nullptr;
    PyObject* fields = nullptr;
    Py_ssize_t position = 0;
    if (PyDict_Check(value) && PyDict_Size(value) == 1) PyDict_Next(value, &position, &name, &fields);
    std::optional<nb::object> instrument;
    std::string given = "'" + type_name(value) + "'";
    if (name != nullptr && PyUnicode_Check(name)) {
        const char* text = PyUnicode_AsUTF8(name);
        if (text == nullptr) throw_pending();
        given = "class '" + std::string(text) + "'";
        [&]<class... Classes>(TradeClassList<Classes...>) {
            const auto try_class = [&]<class Class>(Class*) {
                if (std::string_view(text) != Class::name) return false;
                nb::object cls = form_class(Class::type_object(), fields);
                nb::object made = nb::steal(PyObject_CallMethod(cls.ptr(), "from_dict", "O", fields));
                if (!made.is_valid()) throw_pending();
                instrument = std::move(made);
                return true;
            };
            (try_class(static_cast<Classes*>(nullptr)) || ...);
        }(TradeClasses{});
    }
    if (!instrument) {
        raise_corvane_error("invalid instrument: expected an instrument object or a dict with one key naming its "
                            "trade class, such as {\"Swap\": {...}}, got " + given);
    }
    return std::move(*instrument);
}

}  // namespace corvane::py::trades
