// CashflowClaim: one future cashflow of a netting-set trade in the form the XVA
// engine values on every simulated path: whose flow it is, when and in which
// currency it is paid, on which notional and side, and how its per-unit amount is
// found (its EvaluationStrategy). The claim names the market data it needs as one
// MarketRequest and values itself from the model's answer row (ScenarioRow).
//
// Also the claim's view as an InstrumentDescriptor, through which a netting set's
// discount policy chooses the claim's discount index.
#pragma once

#include <cstddef>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ad/forward.hpp"
#include "discount_policies/instrument_descriptor.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "instruments/side.hpp"
#include "models/market_model.hpp"
#include "payoffs/payoff_expression.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

// What a claim asks the market model for, and the model's answer at one date.
using MarketRequest = MarketModelRequest;
using ScenarioRow = MarketModelResponse;

// A scripted product as a claim sees it: its event requests (one per event, in
// event order) and the evaluation of one of its payments at an exposure date from
// the answers to those requests. Shared by every claim that points to it.
class ScriptedClaimProduct {
public:
    virtual ~ScriptedClaimProduct() = default;
    virtual std::size_t event_count() const = 0;
    virtual const std::vector<MarketRequest>& event_requests() const = 0;
    virtual Result<DualFwd> evaluate_payment(std::uint64_t payment_number, Date exposure_date,
                                             std::span<const ScenarioRow> event_rows) const = 0;
};

struct CashflowClaim;

struct KnownAmount {
    double amount = 0.0;
};

// (rate + spread) x accrual fraction.
struct FloatingRate {
    double spread = 0.0;
    DayCounter day_counter = DayCounter::Actual360;
};

// (payoff(rate) + spread) x accrual fraction.
struct EmbeddedOptionRate {
    PayoffExpression payoff;
    double spread = 0.0;
    DayCounter day_counter = DayCounter::Actual360;
};

// payoff(spot of the fixing index at the observation date).
struct IndexPayoff {
    PayoffExpression payoff;
    Date observation_date;
};

// payoff(path value of the fixing index over the observation dates).
struct PathPayoff {
    PayoffExpression payoff;
    std::vector<Date> observation_dates;
};

// Another claim, owned; copied whole.
struct NestedClaim {
    explicit NestedClaim(CashflowClaim inner);
    NestedClaim(const NestedClaim& other);
    NestedClaim& operator=(const NestedClaim& other);
    NestedClaim(NestedClaim&&) noexcept;
    NestedClaim& operator=(NestedClaim&&) noexcept;
    ~NestedClaim();

    std::unique_ptr<CashflowClaim> claim;
};

struct ScriptedClaim {
    std::shared_ptr<const ScriptedClaimProduct> product;
    std::uint64_t payment_number = 0;
};

using EvaluationStrategy =
    std::variant<KnownAmount, FloatingRate, EmbeddedOptionRate, IndexPayoff, PathPayoff, NestedClaim, ScriptedClaim>;

// Where, on a path, an overnight coupon finds the growth its index has realised
// since its period started, once an exposure date lies inside the period: the
// path's integral of the index's short rate (`rate`, the run's integrated rate of
// the index) at the exposure date and at the period's start (its `point`, or the
// grid date `base_date` when the start is one; `base_date` is the last grid date on
// or before the start), and the discount to the period's end, answered at the
// exposure date. The coupon then compounds what its path has realised, exp of the
// integral since the start, not a forward seen from the exposure date.
struct RunningCompounding {
    std::size_t rate = 0;
    std::optional<std::size_t> point;
    std::size_t base_date = 0;
    std::size_t end_slot = 0;
};

// What a floating coupon compounding on the path reads at one exposure date, found
// once for every path: its rate integral and where it started, its places in the
// date's answer list (own request, discount to the period's end) and its constants.
struct RunningCoupon {
    std::size_t rate = 0;
    std::optional<std::size_t> point;
    std::size_t base_date = 0;
    std::array<std::size_t, 2> places{};
    double accrued_factor = 1.0;
    double tau = 0.0;
    double spread = 0.0;
    double notional = 0.0;  // signed
};

// A bond's spread solved from its price: the spread, the curve it was solved on,
// the settlement date and the flows after it, as the solve discounted them.
struct SolvedSpread {
    double spread = 0.0;
    MarketIndex curve = MarketIndex::Tag::SOFR;
    Date settlement;
    DayCounter day_counter = DayCounter::Actual365;
    std::vector<std::pair<double, Date>> flows;
};

// A flow's discount on top of the netting set's curve, that makes the flow discount
// as its trade's valuation does: the continuously compounded spread of a bond, over
// year fractions of its day counter, and the basis from the netting set's curve to
// the valuation's where they differ, the ratio of the two curves' discount factors
// carried from the exposure date to the payment date (ClaimDiscountRecorder). The
// spread's value is found once at the reference date; what it is made of lets the
// run record it on its tape, so that its derivatives are those of a new valuation:
// a spread the position anchors is an input of its own (`label`), one solved from
// a price moves with the curve.
struct SpreadDiscount {
    double spread = 0.0;
    DayCounter day_counter = DayCounter::Actual365;
    struct Basis {
        MarketIndex valued = MarketIndex::Tag::SOFR;
        MarketIndex netted = MarketIndex::Tag::SOFR;
    };
    std::optional<Basis> basis;
    std::shared_ptr<const SolvedSpread> solved;
    std::optional<std::string> label;

    // Whether the run records the discount on its tape.
    bool recorded() const { return basis.has_value() || solved != nullptr || label.has_value(); }
};

// The terms of a claim whose value at an exposure date is linear in its answers
// there: N (a + b F) tau D X, N the signed notional, F, D and X its forward,
// discount and FX rate (0, 1 and 1 when absent), b 1 for a floating rate and 0 for
// a known amount (whose tau is 1).
struct LinearTerms {
    double notional = 0.0;  // N, signed
    double constant = 0.0;  // a: the known amount, or the floating rate's spread
    double accrual = 1.0;   // tau
    bool forward = false;   // b = 1: the claim reads its forward

    double fixed() const { return notional * (constant * accrual); }          // N a tau
    double per_forward() const { return forward ? notional * accrual : 0.0; }  // N b tau
};

// The period a rate claim's forward request asks for: its fixing (the payment date
// when none), its accrual start (the fixing when none) and end (the payment date).
struct ForwardPeriod {
    Date fixing;
    Date start;
    Date end;
};

// push_running_value_at of a floating rate from its RunningCoupon, when its own
// answer is on the date's list (none when it is not: the claim reports that).
std::optional<double> push_running_coupon(const RunningCoupon& coupon, std::size_t j, const PathResponses& rows,
                                          const RateIntegrals& integrals, NodeBuilder& node);

struct CashflowClaim {
    std::string trade_id;
    std::uint64_t leg_id = 0;
    Date payment_date;
    Currency currency{};
    double notional = 0.0;
    Side side = Side::LongReceive;
    EvaluationStrategy evaluation_strategy = KnownAmount{};
    std::optional<MarketIndex> fixing_index;
    std::optional<Date> fixing_date;
    std::optional<Date> accrual_start;
    std::optional<Date> accrual_end;
    // The floating coupon whose rate a rate claim pays (an option-embedded coupon's
    // rate coupon), shared with the claim's copies: its own fixing rule says which
    // stored fixings its rate reads. None for a claim built without one: it reads none.
    std::shared_ptr<const FloatingRateCoupon<double>> rate_coupon;
    // Filled by the preprocessors only.
    std::optional<double> known_rate;
    // Compounding already accrued from `accrued_start` to the reference date; both
    // present or both absent.
    std::optional<double> accrued_factor;
    std::optional<Date> accrued_start;
    // Position of the claim's first request in the engine's request list.
    std::optional<std::size_t> request_slot;
    // Set by the run for an overnight coupon whose period contains exposure dates.
    std::optional<RunningCompounding> running;
    // Set by the run for a term-rate coupon that fixes between two exposure dates:
    // the last exposure date on or before its fixing, whose forward is the fixing on
    // the path for every later exposure date.
    std::optional<std::size_t> fixing_exposure_date;
    // A bond's, a note's or a deposit's flows: valued at t with their discount on
    // top, exp(-spread x tau(t, payment date)) times the basis carried from t.
    std::optional<SpreadDiscount> spread_discount;

    // exp(-spread x tau(date, payment date)); 1 without a spread. The discount of a
    // claim without basis.
    double spread_discount_from(Date date) const;

    Currency descriptor_currency() const { return currency; }

    // N (a + b F) tau D X for a known amount and for a floating rate without known
    // rate or accrued compounding; none for the other kinds. Whatever reads such a
    // claim's value (its rows, the planned answers) takes these terms.
    std::optional<LinearTerms> linear_terms() const;
    ForwardPeriod forward_period() const;

    // The claim's own request: the FX part always holds the currency; a rate claim
    // without a known rate asks for its forward, an index payoff for its spot, a
    // path payoff for its path. Discount part and request date stay empty.
    MarketRequest market_requests() const;

    // The value at an exposure date from that date's answer rows (in request-list
    // order), read at the claim's slot. Evaluation errors for a claim without slot,
    // a slot past the rows and an incomplete scripted block.
    Result<DualFwd> value_at(Date date, std::span<const ScenarioRow> rows) const;
    // The same with the claim's answers starting at `slot` of the rows; `discount`,
    // when given, is the claim's discount on top at `date` as the tape holds it
    // (ClaimDiscountRecorder), required for a claim with a basis.
    Result<DualFwd> value_at(Date date, std::span<const ScenarioRow> rows, std::size_t slot,
                             const DualFwd* discount = nullptr) const;

    // The value from the claim's own row: base amount x discount x FX x signed
    // notional; absent discount or FX count 1, absent forward, spot or path 0.
    Result<DualFwd> value_from_row(const ScenarioRow& row) const;

    // base x discount x FX x signed notional from the row, times the claim's discount
    // on top at `date` when it has one (`discount` as for value_at).
    DualFwd discounted_value(const DualFwd& base, const ScenarioRow& row, std::optional<Date> date,
                             const DualFwd* discount) const;

    // Whether the claim compounds its path's realised growth at exposure date j.
    bool runs_at(std::size_t j) const { return running && j > running->base_date; }

    // The value at exposure date j of a claim that runs there, from the path's answer
    // rows of every date and its rate integrals: the stored accrued factor, times
    // the growth realised on the path since the period start, over the discount to
    // the period's end, is the coupon's compounded growth. A floating rate pushes its
    // partials into `node`; another rate claim links its own value node to it.
    // Evaluation errors as value_at's. `places` are running_places(j, ...). A claim
    // at a spread is discounted at it from `date` (date j), `discount` as for value_at.
    Result<double> push_running_value_at(std::size_t j, const PathResponses& rows, const RateIntegrals& integrals,
                                         NodeBuilder& node, const std::array<std::size_t, 2>& places,
                                         std::optional<Date> date = std::nullopt,
                                         const DualFwd* discount = nullptr) const;
    // Where a running claim reads date j's answer list: its own request and the
    // discount to its period's end. With `answers` (per date, the requests answered
    // on it) each request stands at its place in its date's list; without, at its
    // position. The same on every path: found once.
    std::array<std::size_t, 2> running_places(std::size_t j,
                                              const std::vector<std::vector<std::uint32_t>>* answers) const;
    // A floating rate that runs at date j as a RunningCoupon; none for any other claim
    // and for a claim at a spread.
    std::optional<RunningCoupon> running_coupon(std::size_t j,
                                                const std::vector<std::vector<std::uint32_t>>* answers) const;

    // Whether the claim's rate is fixed on the path at exposure date j.
    bool fixed_at(std::size_t j) const { return fixing_exposure_date && j > *fixing_exposure_date; }

    // The value at exposure date j of a claim whose rate is fixed there: the forward
    // answered at its fixing exposure date, the discount and FX of date j.
    // `answers` as for push_running_value_at, `date` and `discount` too.
    Result<DualFwd> fixed_value_at(std::size_t j, const PathResponses& rows,
                                   const std::vector<std::vector<std::uint32_t>>* answers = nullptr,
                                   std::optional<Date> date = std::nullopt, const DualFwd* discount = nullptr) const;

    // For a claim with linear terms, whose value is a product of the row's numbers
    // and the terms: the value as value_at forms it, its partials to the row's
    // forward, discount and FX pushed into `node` instead of a node of its own. Null
    // for the other kinds, for a claim discounted at a spread and for a claim
    // value_at would refuse.
    std::optional<double> push_value_at(std::span<const ScenarioRow> rows, NodeBuilder& node) const;
    // With `forward_row`, the forward is read from that row (a term rate fixed on the
    // path at an earlier date).
    std::optional<double> push_value_at(std::span<const ScenarioRow> rows, std::size_t slot, NodeBuilder& node,
                                        const ScenarioRow* forward_row = nullptr) const;
};

// Every field settable; `build` requires the first seven.
struct ClaimBuilder {
    std::optional<std::string> trade_id;
    std::optional<std::uint64_t> leg_id;
    std::optional<Date> payment_date;
    std::optional<Currency> currency;
    std::optional<double> notional;
    std::optional<Side> side;
    std::optional<EvaluationStrategy> evaluation_strategy;
    std::optional<MarketIndex> fixing_index;
    std::optional<Date> fixing_date;
    std::optional<Date> accrual_start;
    std::optional<Date> accrual_end;
    std::shared_ptr<const FloatingRateCoupon<double>> rate_coupon;

    // InvalidValue "<field> is required" for the first missing required field.
    Result<CashflowClaim> build() const&;
    Result<CashflowClaim> build() &&;
};

// Borrows the claim, which must outlive the view: an interest-rate flow in the
// claim's currency on its fixing index.
class CashflowClaimDescriptor final : public InstrumentDescriptor {
public:
    explicit CashflowClaimDescriptor(const CashflowClaim& claim) : claim_(&claim) {}

    AssetClass asset_class() const override { return AssetClass::InterestRate; }
    std::optional<MarketIndex> market_index() const override { return claim_->fixing_index; }
    Currency currency() const override { return claim_->descriptor_currency(); }

private:
    const CashflowClaim* claim_;
};

}  // namespace corvane
