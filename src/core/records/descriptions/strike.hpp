// Strike in records: "Atm" (or {"Atm": null}), {"Absolute": x}, {"Relative": x}.
// A variant with a value given by its bare name is refused.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/records/codecs.hpp"
#include "quotes/strike.hpp"

namespace corvane::records {

// Listed in the error for an unknown variant name, so a variant added to read belongs here too.
inline constexpr std::array<std::string_view, 3> strike_names = {"Absolute", "Atm", "Relative"};

template <>
struct Codec<Strike> {
    template <class Source>
    static RecordResult<Strike> read(Source& source) {
        const VariantHead head = CORVANE_TRY(source.begin_variant());
        // Empty until a branch fills it; the unknown-name branch returns, so the dereference at
        // the end finds a value.
        std::optional<Strike> strike;
        if (head.name == "Atm") {
            // The bare name has no content to read, while {"Atm": null} has a null that must be
            // consumed before the variant is closed.
            if (head.has_content) {
                CORVANE_TRY(source.begin_variant_content());
                CORVANE_TRY(source.read_unit_content());
            }
            strike = Strike::atm();
        } else if (head.name == "Absolute") {
            strike = Strike::absolute(CORVANE_TRY(read_newtype_variant<double>(source, head)));
        } else if (head.name == "Relative") {
            strike = Strike::relative(CORVANE_TRY(read_newtype_variant<double>(source, head)));
        } else {
            return source.error(unknown_variant(head.name, strike_names));
        }
        // Closed after the content is read and before the strike is returned, so a failure in
        // closing discards the strike.
        CORVANE_TRY(source.end_variant(head));
        return *strike;
    }

    static RecordResult<void> write(const Strike& strike, RecordSink& sink) {
        switch (strike.kind()) {
            case Strike::Kind::Atm: return sink.string("Atm");
            case Strike::Kind::Absolute: return write_variant("Absolute", strike.value(), sink);
            // Leaves the switch for the return below, which gives the function a result on each
            // path.
            case Strike::Kind::Relative: break;
        }
        return write_variant("Relative", strike.value(), sink);
    }
};

}  // namespace corvane::records
