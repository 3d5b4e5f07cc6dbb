// Strike in records: "Atm" (or {"Atm": null}), {"Absolute": x}, {"Relative": x}.
// A variant with a value given by its bare name is refused.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "quotes/strike.hpp"
#include "records/codecs.hpp"

namespace corvane::records {

// A name's position here is the index that the switch in read acts on, so the array and the case
// labels must change together: "Atm" stands at 1, and case 1 reads a variant without a number.
inline constexpr std::array<std::string_view, 3> strike_names = {"Absolute", "Atm", "Relative"};

template <>
struct Codec<Strike> {
    template <class Source>
    static RecordResult<Strike> read(Source& source) {
        return read_tagged_variant<Strike>(
            source, strike_names, [&](std::size_t index, const VariantHead& head) -> RecordResult<Strike> {
                switch (index) {
                    case 0: return Strike::absolute(CORVANE_TRY(read_newtype_variant<double>(source, head)));
                    case 1: CORVANE_TRY(read_unit_variant(source, head)); return Strike::atm();
                    // Takes index 2, "Relative"; a name appended to strike_names without a case of
                    // its own would also be read as a relative strike.
                    default: return Strike::relative(CORVANE_TRY(read_newtype_variant<double>(source, head)));
                }
            });
    }

    static RecordResult<void> write(const Strike& strike, RecordSink& sink) {
        switch (strike.kind()) {
            case Strike::Kind::Atm: return sink.string("Atm");
            case Strike::Kind::Absolute: return write_variant("Absolute", strike.value(), sink);
            // Relative leaves the switch for the final return, so the function ends in a return
            // whatever the kind holds.
            case Strike::Kind::Relative: break;
        }
        return write_variant("Relative", strike.value(), sink);
    }
};

}  // namespace corvane::records
