/*
 * Turns a netting set's positions into cashflow claims and joins them into one set.
 * make_netting_set converts position by position, returning the first refusal, then hands the
 * per-trade lists to join_trade_claims, which orders and concatenates them.
 */
#include "xva/netting_set_positions.hpp"

#include <iterator>
#include <utility>

#include "xva/claim_conversion.hpp"
#include "xva/trade_order.hpp"

namespace corvane {

namespace {

// Visitor over the instrument variant: the constraints choose an overload by whether the type has
// a `legs` or a `leg` member, and a type with both would be ambiguous.
struct ClaimsOf {
    // A reference, so the visitor must not outlive the position it labels.
    const std::string& identifier;

    template <class Instrument>
        requires requires(const Instrument& instrument) { instrument.legs; }
    Result<std::vector<CashflowClaim>> operator()(const Instrument& instrument) const {
        return claims_from_legs(instrument.legs, identifier);
    }
    template <class Instrument>
        requires requires(const Instrument& instrument) { instrument.leg; }
    Result<std::vector<CashflowClaim>> operator()(const Instrument& instrument) const {
        return claims_from_leg(instrument.leg, identifier);
    }
    Result<std::vector<CashflowClaim>> operator()(const NettingSetBond& position) const {
        // Copied because the position is const and its side must replace the leg's own before the
        // claims are built.
        Leg<double> leg = position.bond.leg;
        leg.side = position.side;
        return claims_from_bond_leg(std::move(leg), identifier, position.settlement_date);
    }
};

}  // namespace

Result<std::vector<CashflowClaim>> position_claims(const NettingSetPosition& position) {
    return std::visit(ClaimsOf{position.identifier}, position.instrument);
}

std::vector<CashflowClaim> join_trade_claims(std::vector<std::vector<CashflowClaim>> trades,
                                             const std::function<void()>& between_trades) {
    order_trades(trades);
    std::size_t count = 0;
    for (const std::vector<CashflowClaim>& trade : trades) count += trade.size();
    std::vector<CashflowClaim> claims;
    // Trades of 3, 0 and 5 claims reserve 8, so the inserts below never reallocate.
    claims.reserve(count);
    for (std::vector<CashflowClaim>& trade : trades) {
        if (between_trades) between_trades();
        claims.insert(claims.end(), std::make_move_iterator(trade.begin()), std::make_move_iterator(trade.end()));
        // The swap frees this trade's buffer now, which clear() would not, so emptied lists do not
        // pile up until the loop ends.
        std::vector<CashflowClaim>().swap(trade);
    }
    return claims;
}

Result<NettingSet> make_netting_set(std::string name, const std::vector<NettingSetPosition>& positions, CsaTerms csa) {
    std::vector<std::vector<CashflowClaim>> trades;
    trades.reserve(positions.size());
    for (const NettingSetPosition& position : positions) trades.push_back(CORVANE_TRY(position_claims(position)));
    NettingSet set = NettingSet::with_csa_terms(join_trade_claims(std::move(trades)), std::move(csa));
    set.name = std::move(name);
    return set;
}

}  // namespace corvane
