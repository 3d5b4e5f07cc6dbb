/*
 * Gives the reader of pricer choices the alternative without data that stands at a position in
 * pricer_implementation_names.
 */
#include "records/descriptions/pricer_configuration.hpp"

#include "foundation/errors/internal_fault.hpp"

namespace corvane::records {

decltype(PricerImplementation::value) Codec<PricerImplementation>::unit_pricer(std::size_t index) {
    using P = PricerImplementation;
    // Positions 2 and 3 have no case because read handles the pricers with grids itself; the throw
    // therefore marks a mismatch in the program, not bad input.
    switch (index) {
        case 0: return P::DiscountedCashflow{};
        case 1: return P::Bond{};
        case 4: return P::BlackClosedForm{};
        case 5: return P::BlackMonteCarlo{};
        case 6: return P::HullWhiteClosedForm{};
        case 7: return P::FxForward{};
        case 8: return P::CreditDefaultSwap{};
        case 9: return P::RateFutures{};
        default: break;
    }
    throw InternalFault("pricer choice without data expected");
}

}  // namespace corvane::records
