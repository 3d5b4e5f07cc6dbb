/*
 * Values a single cash flow claim on scenario rows: it states which market answers the claim
 * needs, computes an amount from them, and multiplies that by discount, FX rate and signed
 * notional. Results leave in two ways, either as a DualFwd or as a plain number whose derivatives
 * are pushed into a NodeBuilder. Claims linear in the forward take a short path through
 * linear_terms, and the others are dispatched on their evaluation strategy. Functions that look a
 * claim up by date need request_slot to be set first, and give an error or no value without it.
 * Fixed claims take the forward from the row of their fixing date, while running ones build their
 * growth from rate integrals along the path.
 */
#include "xva/cashflow_claim.hpp"

#include <cmath>
#include <utility>

#include "ad/composites.hpp"
#include "ad/expression.hpp"
#include "foundation/errors/internal_fault.hpp"

namespace corvane {

// The inner claim lives on the heap because a claim's strategy can itself be a NestedClaim; held
// by value, the type would contain itself.
NestedClaim::NestedClaim(CashflowClaim inner) : claim(std::make_unique<CashflowClaim>(std::move(inner))) {}
// Copies the inner claim in depth, so two nested claims never share one. An empty source gives an
// empty copy.
NestedClaim::NestedClaim(const NestedClaim& other)
    : claim(other.claim ? std::make_unique<CashflowClaim>(*other.claim) : nullptr) {}
NestedClaim& NestedClaim::operator=(const NestedClaim& other) {
    // The new copy is complete before the old claim is released, so an exception while copying
    // leaves this object as it was.
    if (this != &other) claim = other.claim ? std::make_unique<CashflowClaim>(*other.claim) : nullptr;
    return *this;
}
// The move operations and the destructor are defaulted here, where CashflowClaim is complete, as
// unique_ptr needs in order to delete it. A moved-from NestedClaim holds null, which is why
// readers of the pointer test it.
NestedClaim::NestedClaim(NestedClaim&&) noexcept = default;
NestedClaim& NestedClaim::operator=(NestedClaim&&) noexcept = default;
NestedClaim::~NestedClaim() = default;

namespace {

// The forward request of a rate claim, unless its rate is known or it has no index.
void add_forward_part(const CashflowClaim& claim, MarketRequest& request) {
    if (claim.known_rate || !claim.fixing_index) return;
    const ForwardPeriod period = claim.forward_period();
    request.forward = ForwardRequest{*claim.fixing_index, period.fixing, period.start, period.end};
}

// Fills in the part of the request that the strategy calls for; known amounts and scripted claims
// add nothing here.
void add_own_parts(const CashflowClaim& claim, MarketRequest& request) {
    std::visit(
        [&](const auto& strategy) {
            using S = std::decay_t<decltype(strategy)>;
            if constexpr (std::is_same_v<S, FloatingRate> || std::is_same_v<S, EmbeddedOptionRate>) {
                add_forward_part(claim, request);
            } else if constexpr (std::is_same_v<S, IndexPayoff>) {
                if (claim.fixing_index) request.spot = SpotRequest{*claim.fixing_index, strategy.observation_date};
            } else if constexpr (std::is_same_v<S, PathPayoff>) {
                if (claim.fixing_index) {
                    request.path_dependent = PathDependentRequest{strategy.observation_dates, *claim.fixing_index};
                }
            } else if constexpr (std::is_same_v<S, NestedClaim>) {
                // The inner claim writes into the same request, so one row answers both, and
                // base_amount hands that row on to it. The currency stays that of the outer claim,
                // since market_requests sets it outside this recursion.
                if (strategy.claim) add_own_parts(*strategy.claim, request);
            }
        },
        claim.evaluation_strategy);
}

// A claim's plain amounts (rates, spreads, accrual fractions, notionals) enter its
// value as constants: nothing reads a sensitivity to them, so they get no tape node.
DualFwd amount_constant(double value) { return DualFwd(value); }

double year_fraction_of(DayCounter day_counter, Date start, Date end) {
    return year_fraction(day_counter, start, end);
}

// The rate over the remaining period of a claim whose overnight compounding has
// already accrued A from a to the reference date: ((A (1 + F tau_r)) - 1) / tau_f.
DualFwd accrued_rate(double accrued_factor, const DualFwd& forward, const DualFwd& tau_remaining,
                     const DualFwd& tau_full) {
    // With A = 1.01, F = 0.04, tau_r = 0.25 and tau_f = 0.5 the growth is 1.01 x 1.01 = 1.0201 and
    // the rate 0.0201 / 0.5 = 0.0402.
    return (amount_constant(accrued_factor) * (1.0 + forward * tau_remaining) - 1.0) / tau_full;
}

double signed_notional(const CashflowClaim& claim) {
    return claim.side == Side::LongReceive ? claim.notional : -claim.notional;
}

// The amount the row's discount, FX rate and signed notional multiply: (a + b F) tau
// of a claim linear in its answers.
Result<DualFwd> base_amount(const CashflowClaim& claim, const ScenarioRow& row) {
    // A row without a forward counts as a forward of zero, not as an error.
    const DualFwd forward = row.forward.value_or(DualFwd(0.0));
    // Covers known amounts and plain floating coupons. For F = 0.03, a spread of 0.002 and an
    // accrual of 0.5 the result is 0.016; the notional is left to scaled_value.
    if (const std::optional<LinearTerms> terms = claim.linear_terms()) {
        if (!terms->forward) return amount_constant(terms->constant);
        return record_sum_mul_expr(forward, amount_constant(terms->constant), amount_constant(terms->accrual));
    }
    const Date start = claim.accrual_start.value_or(claim.payment_date);
    const Date end = claim.accrual_end.value_or(claim.payment_date);
    return std::visit(
        [&](const auto& strategy) -> Result<DualFwd> {
            using S = std::decay_t<decltype(strategy)>;
            if constexpr (std::is_same_v<S, KnownAmount>) {
                // Not reached while linear_terms answers for each KnownAmount, as it does now.
                throw InternalFault("a known amount without its linear terms");
            } else if constexpr (std::is_same_v<S, FloatingRate>) {
                const double tau = year_fraction_of(strategy.day_counter, start, end);
                // The forward in the row is ignored once the rate is known. If this test fails,
                // the claim has both accrued_factor and accrued_start, because linear_terms would
                // have handled it otherwise; the dereferences below depend on that.
                if (claim.known_rate) return amount_constant(tau) * (amount_constant(strategy.spread) + amount_constant(*claim.known_rate));
                const DualFwd tau_full = amount_constant(year_fraction_of(strategy.day_counter, *claim.accrued_start, end));
                // Here tau runs from accrual_start and covers the remaining part, while tau_full
                // runs from accrued_start. The spread below is paid over the full period.
                const DualFwd rate = accrued_rate(*claim.accrued_factor, forward, amount_constant(tau), tau_full);
                return (rate + amount_constant(strategy.spread)) * tau_full;
            } else if constexpr (std::is_same_v<S, EmbeddedOptionRate>) {
                const double tau_period = year_fraction_of(strategy.day_counter, start, end);
                DualFwd rate = forward;
                DualFwd tau;
                // A known rate takes precedence over accrued compounding. Each branch sets tau to
                // the period its rate refers to, since the payoff is multiplied by that same tau
                // at the end.
                if (claim.known_rate) {
                    rate = amount_constant(*claim.known_rate);
                    tau = amount_constant(tau_period);
                } else if (claim.accrued_factor && claim.accrued_start) {
                    tau = amount_constant(year_fraction_of(strategy.day_counter, *claim.accrued_start, end));
                    rate = accrued_rate(*claim.accrued_factor, forward, amount_constant(tau_period), tau);
                } else {
                    tau = amount_constant(tau_period);
                }
                // The payoff sees the rate without the spread, which is added afterwards. Moving
                // the spread inside would change the value of a payoff that is not linear.
                const DualFwd payoff = CORVANE_TRY(strategy.payoff.evaluate(rate));
                return (payoff + amount_constant(strategy.spread)) * tau;
            } else if constexpr (std::is_same_v<S, IndexPayoff>) {
                return strategy.payoff.evaluate(row.spot.value_or(DualFwd(0.0)));
            } else if constexpr (std::is_same_v<S, PathPayoff>) {
                return strategy.payoff.evaluate(row.path_dependent.value_or(DualFwd(0.0)));
            } else if constexpr (std::is_same_v<S, NestedClaim>) {
                CORVANE_ASSERT(strategy.claim != nullptr, "nested claim without its inner claim");
                return strategy.claim->value_from_row(row);
            } else {
                // A scripted payment needs a block of event rows, which value_at has and a single
                // row cannot supply.
                return CoreError::not_implemented("scripted claims require scenario-row DualFwd evaluation");
            }
        },
        claim.evaluation_strategy);
}

// The amount of a rate claim whose period compounds to `growth` from its start (the
// accrued start when it straddled the reference date) to its end.
Result<DualFwd> compounded_amount(const CashflowClaim& claim, const DualFwd& growth) {
    // The start must be the one the growth is measured from, so accrued_start is preferred over
    // accrual_start.
    const Date start = claim.accrued_start.value_or(claim.accrual_start.value_or(claim.payment_date));
    const Date end = claim.accrual_end.value_or(claim.payment_date);
    // Turns growth into a simple rate, applies the payoff and scales back by the same tau. A
    // growth of 1.02 over tau = 0.5 is a rate of 0.04; with a spread of 0.001 the amount is 0.041
    // x 0.5 = 0.0205.
    const auto amount = [&](DayCounter day_counter, const auto& payoff) -> Result<DualFwd> {
        const DualFwd tau = amount_constant(year_fraction_of(day_counter, start, end));
        const DualFwd rate = (growth - 1.0) / tau;
        return CORVANE_TRY(payoff(rate)) * tau;
    };
    if (const auto* floating = std::get_if<FloatingRate>(&claim.evaluation_strategy)) {
        return amount(floating->day_counter,
                      [&](const DualFwd& rate) -> Result<DualFwd> { return rate + amount_constant(floating->spread); });
    }
    if (const auto* embedded = std::get_if<EmbeddedOptionRate>(&claim.evaluation_strategy)) {
        return amount(embedded->day_counter, [&](const DualFwd& rate) -> Result<DualFwd> {
            return CORVANE_TRY(embedded->payoff.evaluate(rate)) + amount_constant(embedded->spread);
        });
    }
    throw InternalFault("compounded amount of a claim that is no rate claim");
}

// base x D x X x signed notional, the notional times the spread discount when the
// claim has one.
DualFwd scaled_value(const CashflowClaim& claim, const DualFwd& base, const ScenarioRow& row,
                     double spread_discount = 1.0) {
    // A missing discount or FX rate counts as 1 and leaves the product unchanged, unlike a missing
    // forward, which counts as 0.
    const DualFwd discount = row.discount.value_or(DualFwd(1.0));
    const DualFwd fx = row.fx_state.value_or(DualFwd(1.0));
    // The spread discount is folded into the constant notional, so the recorded product keeps four
    // factors.
    return record_product4_expr(base, discount, fx, amount_constant(signed_notional(claim) * spread_discount));
}

}  // namespace

// Gives the signed notional, the constant, the accrual and whether the forward enters. Callers
// take an empty result as a sign to use the general path.
std::optional<LinearTerms> CashflowClaim::linear_terms() const {
    const double notional = signed_notional(*this);
    if (const auto* known = std::get_if<KnownAmount>(&evaluation_strategy)) {
        // An accrual of 1.0 and a false forward flag reduce the general form to the amount itself.
        return LinearTerms{notional, known->amount, 1.0, false};
    }
    const auto* floating = std::get_if<FloatingRate>(&evaluation_strategy);
    // A known rate or accrued compounding leaves the plain form (F + spread) tau; base_amount
    // treats both in its strategy branches.
    if (floating == nullptr || known_rate || (accrued_factor && accrued_start)) return std::nullopt;
    const double tau = year_fraction_of(floating->day_counter, accrual_start.value_or(payment_date),
                                        accrual_end.value_or(payment_date));
    return LinearTerms{notional, floating->spread, tau, true};
}

// Missing dates fall back in a chain: fixing to payment, start to fixing, end to payment. A claim
// with just a payment date gets that date three times. The year fractions in this code fall back
// differently, with a missing accrual start becoming the payment date.
ForwardPeriod CashflowClaim::forward_period() const {
    const Date fixing = fixing_date.value_or(payment_date);
    return {fixing, accrual_start.value_or(fixing), accrual_end.value_or(payment_date)};
}

double CashflowClaim::spread_discount_from(Date date) const {
    if (!spread_discount) return 1.0;
    // Continuous decay from the given date to payment: a spread of 0.01 over 2 years gives
    // exp(-0.02), about 0.9802.
    return std::exp(-spread_discount->spread * year_fraction_of(spread_discount->day_counter, date, payment_date));
}

DualFwd CashflowClaim::discounted_value(const DualFwd& base, const ScenarioRow& row, std::optional<Date> date,
                                        const DualFwd* discount) const {
    // Without a spread discount or a date the claim is scaled plainly, and a discount passed in is
    // not read.
    if (!spread_discount || !date) return scaled_value(*this, base, row);
    if (discount == nullptr) {
        // The number computed below comes from the spread alone, so a claim with a basis has to
        // bring its discount ready made.
        CORVANE_ASSERT(!spread_discount->basis, "a claim with a basis valued without its discount");
        return scaled_value(*this, base, row, spread_discount_from(*date));
    }
    // A discount without a tape node carries no sensitivity and can join the notional as a number:
    // a notional of -100 and a discount of 0.98 enter as -98.
    if (!discount->has_node()) return scaled_value(*this, base, row, discount->v());
    // Here the discount has a node, so it is recorded as part of the last factor; using its plain
    // value would lose the sensitivity to it.
    return record_product4_expr(base, row.discount.value_or(DualFwd(1.0)), row.fx_state.value_or(DualFwd(1.0)),
                                record_scale_expr(signed_notional(*this), *discount));
}

MarketRequest CashflowClaim::market_requests() const {
    MarketRequest request;
    request.fx_currency = currency;
    add_own_parts(*this, request);
    return request;
}

// Leaves out the spread discount, as there is no date to measure it from. value_at and
// fixed_value_at go through discounted_value for unscripted claims that have one.
Result<DualFwd> CashflowClaim::value_from_row(const ScenarioRow& row) const {
    const DualFwd base = CORVANE_TRY(base_amount(*this, row));
    return scaled_value(*this, base, row);
}

std::optional<double> CashflowClaim::push_value_at(std::span<const ScenarioRow> rows, NodeBuilder& node) const {
    if (!request_slot) return std::nullopt;
    return push_value_at(rows, *request_slot, node);
}

// An empty result means this path does not apply, and nothing has been pushed into the node by
// then, so the caller can still value the claim another way. When forward_row is given, it
// supplies the forward while discount and FX still come from the row at slot.
std::optional<double> CashflowClaim::push_value_at(std::span<const ScenarioRow> rows, std::size_t slot,
                                                   NodeBuilder& node, const ScenarioRow* forward_row) const {
    using namespace expr;
    if (slot >= rows.size() || spread_discount) return std::nullopt;
    const std::optional<LinearTerms> terms = linear_terms();
    if (!terms) return std::nullopt;
    const ScenarioRow& row = rows[slot];
    const ScenarioRow& forward_source = forward_row != nullptr ? *forward_row : row;
    // The products in scaled_value's order, so the value is the same to the bit.
    const auto push = [&](const auto& base) {
        const auto value = prod(prod(prod(base, act(row.discount.value_or(DualFwd(1.0)))),
                                     act(row.fx_state.value_or(DualFwd(1.0)))),
                                con(terms->notional));
        // Pushes the whole product into the caller's node with weight 1 and returns the value as a
        // plain number, so the factors need no intermediate results on the tape.
        value.push(node, 1.0);
        return value.value;
    };
    if (!terms->forward) return push(con(terms->constant));
    // Same form as the linear branch of base_amount, (F + constant) x accrual, with a missing
    // forward again read as 0.
    return push(prod(sum(act(forward_source.forward.value_or(DualFwd(0.0))), con(terms->constant)),
                     con(terms->accrual)));
}

// Returns two places in the rows of date j: the claim's own row, then the row with the discount to
// the period's end. With no answer table, or none for date j, a request number is its own place.
std::array<std::size_t, 2> CashflowClaim::running_places(
    std::size_t j, const std::vector<std::vector<std::uint32_t>>* answers) const {
    CORVANE_ASSERT(running.has_value(), "running places of a claim that does not run");
    const auto place = [&](std::size_t request) {
        return answers != nullptr && j < answers->size() ? answer_place((*answers)[j], request) : request;
    };
    // The 0 for an unindexed claim is a filler; running_coupon and push_running_value_at test
    // request_slot themselves.
    return {request_slot ? place(*request_slot) : 0, place(running->end_slot)};
}

// Collects what push_running_coupon needs, so that function works without the claim. Empty unless
// the claim is a floating rate that runs at j, is indexed and has no spread discount; option
// payoffs and spread discounts take the longer path in push_running_value_at.
std::optional<RunningCoupon> CashflowClaim::running_coupon(
    std::size_t j, const std::vector<std::vector<std::uint32_t>>* answers) const {
    const auto* floating = std::get_if<FloatingRate>(&evaluation_strategy);
    if (floating == nullptr || !runs_at(j) || !request_slot || spread_discount) return std::nullopt;
    const Date period_start = accrued_start.value_or(accrual_start.value_or(payment_date));
    const Date end = accrual_end.value_or(payment_date);
    // An accrued factor of 1.0 stands for no earlier compounding. The year fraction covers the
    // full period from the accrued start, matching the growth that is divided by it.
    return RunningCoupon{running->rate,
                         running->point,
                         running->base_date,
                         running_places(j, answers),
                         accrued_factor.value_or(1.0),
                         year_fraction_of(floating->day_counter, period_start, end),
                         floating->spread,
                         signed_notional(*this)};
}

namespace {

// The growth of a running period: the accrued factor, times the growth realised on
// the path since the start (exp of the short rate's integral), over the discount to
// the period's end (1 from the end on, where the model leaves it unanswered).
auto running_growth(double accrued, const RateIntegrals& integrals, std::size_t rate,
                    const std::optional<std::size_t>& point, std::size_t base_date, std::size_t j,
                    const std::vector<ScenarioRow>& date_rows, std::size_t end_place) {
    using namespace expr;
    const std::vector<DualFwd>& integral = integrals.at_dates[rate];
    // The period starts either at a separate point of the path or on the exposure date base_date;
    // the integral is read from the matching table.
    const DualFwd& at_start = point ? integrals.at_points[rate][*point] : integral[base_date];
    const DualFwd to_end =
        end_place < date_rows.size() ? date_rows[end_place].discount.value_or(DualFwd(1.0)) : DualFwd(1.0);
    // With 1.01 accrued, an integral that rose from 0.02 to 0.03 and a discount of 0.99 to the
    // end, the growth is 1.01 x exp(0.01) / 0.99, about 1.0305.
    return quot(prod(con(accrued), exp_of(diff(act(integral[j]), act(at_start)))), act(to_end));
}

}  // namespace

std::optional<double> push_running_coupon(const RunningCoupon& coupon, std::size_t j, const PathResponses& rows,
                                          const RateIntegrals& integrals, NodeBuilder& node) {
    using namespace expr;
    // The integrals are indexed without further tests in running_growth, so their coverage of this
    // rate, date and point is established here.
    CORVANE_ASSERT(j < rows.size() && integrals.covers(coupon.rate, j) && coupon.base_date <= j &&
                       (!coupon.point || *coupon.point < integrals.at_points[coupon.rate].size()),
                   "running claim without its rate integral");
    const std::vector<ScenarioRow>& date_rows = rows[j];
    // A missing own row gives an empty result, whereas a missing row for the period's end is read
    // as a discount of 1.
    if (coupon.places[0] >= date_rows.size()) return std::nullopt;
    const ScenarioRow& row = date_rows[coupon.places[0]];
    const auto growth = running_growth(coupon.accrued_factor, integrals, coupon.rate, coupon.point,
                                       coupon.base_date, j, date_rows, coupon.places[1]);
    // Computes ((growth - 1) / tau + spread) x tau, then discount, FX and notional. These are the
    // steps of compounded_amount and scaled_value written as one expression, which lets the coupon
    // enter the node in a single push.
    const auto value = prod(prod(prod(prod(sum(quot(diff(growth, con(1.0)), con(coupon.tau)), con(coupon.spread)),
                                                con(coupon.tau)),
                                           act(row.discount.value_or(DualFwd(1.0)))),
                                      act(row.fx_state.value_or(DualFwd(1.0)))),
                                 con(coupon.notional));
    value.push(node, 1.0);
    return value.value;
}

// Floating coupons without a spread discount are pushed as one expression; other rate claims are
// first valued as a DualFwd and then attached to the node. A claim that is not indexed or whose
// row is missing gives an error here, not an empty result.
Result<double> CashflowClaim::push_running_value_at(std::size_t j, const PathResponses& rows,
                                                    const RateIntegrals& integrals, NodeBuilder& node,
                                                    const std::array<std::size_t, 2>& places,
                                                    std::optional<Date> date, const DualFwd* discount) const {
    using namespace expr;
    CORVANE_ASSERT(runs_at(j) && j < rows.size(), "running value of a claim before its period");
    const RunningCompounding& path = *running;
    CORVANE_ASSERT(integrals.covers(path.rate, j) && path.base_date <= j &&
                       (!path.point || *path.point < integrals.at_points[path.rate].size()),
                   "running claim without its rate integral");
    if (!request_slot) return CoreError::evaluation("contingent claim '" + trade_id + "' has not been indexed");
    const std::vector<ScenarioRow>& date_rows = rows[j];
    const std::size_t own = places[0];
    if (own >= date_rows.size()) {
        return CoreError::evaluation("missing response " + std::to_string(*request_slot) + " for contingent claim '" +
                                     trade_id + "'");
    }
    // The places computed from the null table are overwritten by the caller's. The dereference of
    // the pushed value holds because it is empty just when places[0] lies beyond the rows, which
    // was refused above.
    if (const std::optional<RunningCoupon> coupon = running_coupon(j, nullptr)) {
        RunningCoupon at_places = *coupon;
        at_places.places = places;
        return *push_running_coupon(at_places, j, rows, integrals, node);
    }
    const auto growth = running_growth(accrued_factor.value_or(1.0), integrals, path.rate, path.point,
                                       path.base_date, j, date_rows, places[1]);
    // The payoff takes a DualFwd, so the growth expression is turned into one before it is
    // applied.
    const DualFwd amount = CORVANE_TRY(compounded_amount(*this, materialize(growth)));
    const DualFwd value = discounted_value(amount, date_rows[own], date, discount);
    // The value already carries its own derivatives, so the caller's node refers to it as a single
    // parent with derivative 1.
    node.add_parent(value.node(), 1.0);
    return value.v();
}

// Values a claim at date j after its rate was set at an earlier or equal exposure date: the
// forward comes from the fixing date, discount and FX from date j.
Result<DualFwd> CashflowClaim::fixed_value_at(std::size_t j, const PathResponses& rows,
                                              const std::vector<std::vector<std::uint32_t>>* answers,
                                              std::optional<Date> date, const DualFwd* discount) const {
    CORVANE_ASSERT(fixed_at(j) && j < rows.size(), "fixed value of a claim before its fixing");
    if (!request_slot) return CoreError::evaluation("contingent claim '" + trade_id + "' has not been indexed");
    const std::size_t fixing = *fixing_exposure_date;
    // Looked up separately for each date, since the table may put the same request at different
    // places at j and at the fixing.
    const auto place = [&](std::size_t date) {
        return answers != nullptr && date < answers->size() ? answer_place((*answers)[date], *request_slot)
                                                            : *request_slot;
    };
    const std::vector<ScenarioRow>& fixing_rows = rows[fixing];
    const std::size_t slot = place(j);
    const std::size_t fixing_slot = place(fixing);
    if (slot >= rows[j].size() || fixing_slot >= fixing_rows.size()) {
        return CoreError::evaluation("missing response " + std::to_string(*request_slot) +
                                     " for contingent claim '" + trade_id + "'");
    }
    // Works on a copy because just the forward is replaced; the rows themselves stay as they were
    // for other claims.
    ScenarioRow row = rows[j][slot];
    row.forward = fixing_rows[fixing_slot].forward;
    if (!spread_discount || !date) return value_from_row(row);
    const DualFwd base = CORVANE_TRY(base_amount(*this, row));
    return discounted_value(base, row, date, discount);
}

Result<DualFwd> CashflowClaim::value_at(Date date, std::span<const ScenarioRow> rows) const {
    if (!request_slot) return CoreError::evaluation("contingent claim '" + trade_id + "' has not been indexed");
    return value_at(date, rows, *request_slot);
}

// The slot is passed in, so a caller can use a place other than request_slot. Unscripted claims
// are valued on that one row; scripted ones also read the rows that follow it.
Result<DualFwd> CashflowClaim::value_at(Date date, std::span<const ScenarioRow> rows, std::size_t slot,
                                        const DualFwd* discount) const {
    if (slot >= rows.size()) {
        return CoreError::evaluation("missing response " + std::to_string(slot) + " for contingent claim '" +
                                     trade_id + "'");
    }
    const auto* scripted = std::get_if<ScriptedClaim>(&evaluation_strategy);
    if (scripted == nullptr) {
        if (!spread_discount) return value_from_row(rows[slot]);
        const DualFwd base = CORVANE_TRY(base_amount(*this, rows[slot]));
        return discounted_value(base, rows[slot], date, discount);
    }

    CORVANE_ASSERT(scripted->product != nullptr, "scripted claim without its product");
    // The claim's own row at slot is followed by one row per event. With slot 4 and 3 events the
    // block ends at row 7, so at least 8 rows are needed: 3 >= 8 - 4 is false and passes, while 7
    // rows give 3 >= 3 and an error.
    const std::size_t events = scripted->product->event_count();
    // Compared without forming slot + events + 1, which a huge event count would wrap.
    if (events >= rows.size() - slot) {
        return CoreError::evaluation("incomplete scripted response block for contingent claim '" + trade_id + "'");
    }
    Result<DualFwd> payment =
        scripted->product->evaluate_payment(scripted->payment_number, date, rows.subspan(slot + 1, events));
    if (!payment.ok()) {
        return CoreError::with_context(std::move(payment).error(), "evaluating scripted payment " +
                                                                       std::to_string(scripted->payment_number) +
                                                                       " on " + date.to_string());
    }
    // The product returns the bare payment; discount, FX rate and signed notional come from the
    // claim's own row, ahead of the event rows.
    return scaled_value(*this, std::move(payment).take(), rows[slot]);
}

namespace {

// Serves both build() overloads: a const builder is copied from, an expiring one has its trade id,
// strategy, index and rate coupon moved out. Each forward moves just the member it names, so
// reading other members of the builder afterwards still works.
template <class Builder>
Result<CashflowClaim> build_claim(Builder&& builder) {
    // The first missing field in this order is the one reported, and nothing is moved out of the
    // builder until the required fields have been found.
    if (!builder.trade_id) return CoreError::invalid_value("trade_id is required");
    if (!builder.leg_id) return CoreError::invalid_value("leg_id is required");
    if (!builder.payment_date) return CoreError::invalid_value("payment_date is required");
    if (!builder.currency) return CoreError::invalid_value("currency is required");
    if (!builder.notional) return CoreError::invalid_value("notional is required");
    if (!builder.side) return CoreError::invalid_value("side is required");
    if (!builder.evaluation_strategy) return CoreError::invalid_value("evaluation_strategy is required");
    // The builder does not set known_rate, the accrued fields, the running data or request_slot;
    // these keep the defaults of CashflowClaim.
    CashflowClaim claim;
    claim.trade_id = std::forward<Builder>(builder).trade_id.value();
    claim.leg_id = *builder.leg_id;
    claim.payment_date = *builder.payment_date;
    claim.currency = *builder.currency;
    claim.notional = *builder.notional;
    claim.side = *builder.side;
    claim.evaluation_strategy = std::forward<Builder>(builder).evaluation_strategy.value();
    // From here to rate_coupon the fields are optional and passed on as they are, absent or not;
    // forward_period and the accrual fractions have fallbacks for missing dates.
    claim.fixing_index = std::forward<Builder>(builder).fixing_index;
    claim.fixing_date = builder.fixing_date;
    claim.accrual_start = builder.accrual_start;
    claim.accrual_end = builder.accrual_end;
    claim.rate_coupon = std::forward<Builder>(builder).rate_coupon;
    return claim;
}

}  // namespace

Result<CashflowClaim> ClaimBuilder::build() const& { return build_claim(*this); }
Result<CashflowClaim> ClaimBuilder::build() && { return build_claim(std::move(*this)); }

}  // namespace corvane
