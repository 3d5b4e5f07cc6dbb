/*
 * Gives the name of a quote level for messages; a value outside the three enumerators raises an
 * internal fault.
 */
#include "quotes/level.hpp"

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Mid: return "Mid";
        case Level::Bid: return "Bid";
        case Level::Ask: return "Ask";
    }
    raise_internal_fault("invalid Level");
}

}  // namespace corvane
