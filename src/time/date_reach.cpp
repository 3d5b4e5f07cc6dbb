#include "time/date_reach.hpp"

#include <optional>

namespace corvane {

bool moves_some_date(std::int64_t n, TimeUnit unit) {
    // The null date is the first of the supported days: the first date is the one after.
    const Date farthest = n >= 0 ? Date::from_serial(Date::null().serial() + 1) : Date::from_ymd(Date::max_year, 12, 31);
    const std::optional<Date> reached = farthest.moved(n, unit);
    return reached && !reached->is_null();
}

}  // namespace corvane
