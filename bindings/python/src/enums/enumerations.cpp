/*
 * Matchers and methods that Side, Request and DayCounter need beyond the generic ones, plus the
 * converters between Python request lists and native codes. The matchers answer variant numbers,
 * not native values; EnumClass turns a number into the cached object or translates it through
 * natives. The two DayCounter methods share one helper that binds and converts the dates, and
 * differ in the native function they pass to it.
 */
#include "enums/enumerations.hpp"

#include "conv/date.hpp"

namespace corvane::py {

namespace {
std::string ascii_lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}
}  // namespace

// Compares whole words after folding: "PAY" becomes "pay" and gives 1. Nothing is trimmed, so "
// long" gives no value and parse_str raises the text of failure().
std::optional<std::uint8_t> SideTraits::match(std::string_view text) {
    const std::string lower = ascii_lower(text);
    if (lower == "long" || lower == "receive" || lower == "longreceive") return 0;
    if (lower == "pay" || lower == "short" || lower == "payshort") return 1;
    return std::nullopt;
}

std::string SideTraits::failure(std::string_view text) {
    return "invalid Side '" + readable_text(text) + "' (expected 'LongReceive' or 'PayShort')";
}

// Tests the variant number, not the native value: 0 is LongReceive and gives 1.0, 1 is PayShort
// and gives -1.0.
PyObject* side_sign(PyObject* self, PyObject*) {
    return PyFloat_FromDouble(SideClass::number_of(self) == 0 ? 1.0 : -1.0);
}

// The five aliases count only as written; the names in any letter case.
std::optional<std::uint8_t> RequestTraits::match(std::string_view text) {
    static constexpr std::pair<std::string_view, std::uint8_t> aliases[] = {
        {"npv", 0}, {"ytm", 1}, {"modified_duration", 2}, {"z_spread", 4}, {"fair_rate", 7}};
    // The numbers are positions in variants and must follow any reordering there. "npv" gives 0,
    // while "NPV" matches neither loop; "oas" is no alias but matches OAS below and gives 5.
    for (const auto& [alias, number] : aliases)
        if (text == alias) return number;
    for (std::size_t i = 0; i < variants.size(); ++i)
        if (ascii_equal_ignoring_case(text, variants[i])) return static_cast<std::uint8_t>(i);
    return std::nullopt;
}

// Order and duplicates are kept; an empty list gives an empty vector.
std::vector<Request> requests_from_py(nanobind::handle list) {
    std::vector<Request> requests;
    for (nanobind::handle element : list) requests.push_back(RequestClass::native_from_py(element.ptr()));
    return requests;
}

// A native value that natives does not hold makes from_native throw InternalFault.
nanobind::list requests_to_py(const std::vector<Request>& requests) {
    nanobind::list list;
    for (Request request : requests) list.append(RequestClass::from_native(request));
    return list;
}

namespace {

// Both dates are converted, start first, before the count; an end before the
// start gives a negative result.
template <class Compute>
PyObject* day_counter_method(const char* full_name, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames, Compute compute) {
    return guarded_object([&] {
        const Signature<2> signature{full_name, {{{"start"}, {"end"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        Date start = date_from_py(bound[0]);
        Date end = date_from_py(bound[1]);
        return compute(DayCounterClass::to_native(DayCounterClass::number_of(self)), start, end);
    });
}

}  // namespace

PyObject* day_counter_day_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return day_counter_method("DayCounter.day_count()", self, args, nargs, kwnames,
                              [](DayCounter counter, Date start, Date end) {
                                  // The call returns a new reference and steal takes it over;
                                  // borrowing would leak an int per call.
                                  return nanobind::steal(PyLong_FromLongLong(day_count(counter, start, end)));
                              });
}

PyObject* day_counter_year_fraction(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return day_counter_method("DayCounter.year_fraction()", self, args, nargs, kwnames,
                              [](DayCounter counter, Date start, Date end) {
                                  return nanobind::steal(PyFloat_FromDouble(year_fraction(counter, start, end)));
                              });
}

}  // namespace corvane::py
