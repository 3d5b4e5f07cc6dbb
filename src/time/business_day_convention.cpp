/*
 * Turns business day conventions into their names and back. Parsing compares the text with what
 * name() returns, so both directions share one list of spellings.
 */
#include "time/business_day_convention.hpp"

#include "foundation/text/readable_text.hpp"

namespace corvane {

std::string_view name(BusinessDayConvention convention) {
    using C = BusinessDayConvention;
    switch (convention) {
        case C::Following: return "Following";
        case C::ModifiedFollowing: return "ModifiedFollowing";
        case C::Preceding: return "Preceding";
        case C::ModifiedPreceding: return "ModifiedPreceding";
        case C::Unadjusted: return "Unadjusted";
        case C::HalfMonthModifiedFollowing: return "HalfMonthModifiedFollowing";
        case C::Nearest: return "Nearest";
    }
    return "";
}

Result<BusinessDayConvention> business_day_convention_from_str(std::string_view text) {
    // The codes run from 0 without gaps and Nearest has to stay the last enumerator, since one
    // added after it would not be tried here.
    for (int code = 0; code <= static_cast<int>(BusinessDayConvention::Nearest); ++code) {
        const auto c = static_cast<BusinessDayConvention>(code);
        if (name(c) == text) return c;
    }
    return CoreError::invalid_value("Invalid business day convention: '" + readable_text(text) + "'");
}

std::ostream& operator<<(std::ostream& out, BusinessDayConvention convention) { return out << name(convention); }

}  // namespace corvane
