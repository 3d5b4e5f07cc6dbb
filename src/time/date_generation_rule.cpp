/*
 * Converts rules to text and back. The spellings stand only in name, which both the parser and the
 * stream operator use, so the two directions agree.
 */
#include "time/date_generation_rule.hpp"

#include "foundation/text/readable_text.hpp"

namespace corvane {

std::string_view name(DateGenerationRule rule) {
    using R = DateGenerationRule;
    switch (rule) {
        case R::Backward: return "Backward";
        case R::Forward: return "Forward";
        case R::Zero: return "Zero";
        case R::ThirdWednesday: return "ThirdWednesday";
        case R::ThirdWednesdayInclusive: return "ThirdWednesdayInclusive";
        case R::Twentieth: return "Twentieth";
        case R::TwentiethIMM: return "TwentiethIMM";
        case R::OldCDS: return "OldCDS";
        case R::CDS: return "CDS";
        case R::CDS2015: return "CDS2015";
    }
    // Reached only by a value that is not an enumerator.
    return "";
}

Result<DateGenerationRule> date_generation_rule_from_str(std::string_view text) {
    // Relies on codes running from 0 without gaps and on CDS2015 being the last; a rule added
    // after it would print but not parse.
    for (int code = 0; code <= static_cast<int>(DateGenerationRule::CDS2015); ++code) {
        const auto r = static_cast<DateGenerationRule>(code);
        if (name(r) == text) return r;
    }
    return CoreError::invalid_value("Invalid date generation rule: '" + readable_text(text) + "'");
}

std::ostream& operator<<(std::ostream& out, DateGenerationRule rule) { return out << name(rule); }

}  // namespace corvane
