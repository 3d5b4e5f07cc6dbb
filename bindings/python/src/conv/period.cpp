/*
 * Yields a period from a Period object, read directly, or from a str, which is parsed; text that
 * fails to parse and values of other types end in a CorvaneError.
 */
#include "conv/period.hpp"

#include <string>

#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "values/period.hpp"

namespace corvane::py {

Period period_from_text(std::string_view text) {
    Result<Period> period = Period::from_str(text);
    if (!period) raise_corvane_error("invalid period '" + readable_text(text) + "': " + period.error().to_string());
    return *period;
}

Period period_from_py(PyObject* value) {
    if (PeriodClass::is_instance(value)) return PeriodClass::extract(value);
    if (PyUnicode_Check(value)) return period_from_text(utf8_text(value));
    raise_corvane_error("invalid period: expected a Period or string like '5Y', got " + type_name(value));
}

}  // namespace corvane::py
