// Description of a bond's issuer-call window: `start_date` (also read under the
// key `date`) and `strike` required, `end_date` optional; other keys refused.
#pragma once

#include "instruments/fixedincome/call_schedule.hpp"
#include "records/codecs.hpp"

namespace corvane::records {

template <>
struct Described<CallScheduleEntry> {
    static constexpr auto description = describe<CallScheduleEntry>(
        "CallScheduleEntry", UnknownKeys::Refuse,
        required("start_date", &CallScheduleEntry::start_date, Aliases{"date", ""}),
        optional("end_date", &CallScheduleEntry::end_date), required("strike", &CallScheduleEntry::strike));
};

}  // namespace corvane::records
