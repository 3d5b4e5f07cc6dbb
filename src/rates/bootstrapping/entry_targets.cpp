/*
 * Prices the calibration entries of one curve for the solver: residuals against the quotes, their
 * scale, and the Jacobian in the curve nodes and, on request, the FX spots. An evaluation attaches
 * the given curves to kept readers, wraps those in a curve set and prices the entries on it. The
 * Jacobian takes a fast route through plans compiled at its first evaluation, whose shared
 * discount factors are read once per evaluation, and falls back to traced pricing on a tape for
 * entries without a usable plan. Free functions spot and describe quotes in a wrong unit.
 */
#include "rates/bootstrapping/entry_targets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ad/partials_tape.hpp"
#include "foundation/text/readable_text.hpp"
#include "quotes/calibration_instrument.hpp"
#include "quotes/unit_checks.hpp"
#include "rates/bootstrapping/curve_lookup_memo.hpp"

namespace corvane {

namespace {

// Forward points beyond half the spot are in pips (or in some other wrong unit).
constexpr double max_points_to_spot = 0.5;

// A bond quote's value is its yield unless its strategy anchors the price.
bool reads_bond_yield(const QuoteFields& fields) {
    return fields.bond_strategy.value_or(BondCalibrationStrategy::AnchorYield) == BondCalibrationStrategy::AnchorYield;
}

}  // namespace

// Branches on the same strategy fields as looks_off_by_a_power_of_ten, so that the hint describes
// the reading the value was judged by; change the two together.
std::string quote_unit(const QuoteFields& fields) {
    switch (fields.kind) {
        case QuoteKind::FxForward:
            if (fields.fx_forward_strategy == FxForwardCalibrationStrategy::AnchorOutrightPrice)
                return "an FX forward quote of this kind is read as the outright forward rate";
            return "FX forward points are read in units of the FX rate (0.0085), not in pips (85)";
        case QuoteKind::Future: return "a futures quote is read as the futures price";
        case QuoteKind::FixedRateBond:
            if (reads_bond_yield(fields)) return "a bond yield is read as a decimal (0.0244 is 2.44 %)";
            return "a bond quote is read as a price per unit notional or a yield as a decimal, as its strategy says";
        default: return "rates and spreads are read as decimals (0.05 is 5 %, 0.001 is 10 bp)";
    }
}

// Judges by magnitude alone and ignores the sign. Kinds without a threshold, such as futures and
// bonds quoted by price, give false.
bool looks_off_by_a_power_of_ten(const QuoteFields& fields, double value, std::optional<double> fx_spot) {
    switch (fields.kind) {
        case QuoteKind::FxForward:
            if (fields.fx_forward_strategy == FxForwardCalibrationStrategy::AnchorOutrightPrice) return false;
            // With a spot of 1.10 the limit is 0.55: points of 85 are flagged and 0.0085 is not.
            // Without a spot there is nothing to compare with, and the answer is false.
            return fx_spot && std::fabs(value) >= max_points_to_spot * std::fabs(*fx_spot);
        case QuoteKind::FixedRateDeposit:
        case QuoteKind::OIS:
        case QuoteKind::Swap:
        case QuoteKind::BasisSwap:
        case QuoteKind::FixFloatCrossCurrencySwap:
        case QuoteKind::FloatFloatCrossCurrencySwap: return std::fabs(value) >= max_decimal_rate;
        case QuoteKind::FixedRateBond: return reads_bond_yield(fields) && std::fabs(value) >= max_decimal_rate;
        default: return false;
    }
}

namespace {

// A curve as the calibration instruments read it, through the memo of its
// look-ups. A traced reader records the partials of its look-ups in the curve's
// nodes against the Jacobian columns from `first_input` on.
class CurveReader final : public CalibrationCurve {
public:
    // Called anew for each evaluation. The column must be passed every time, since it replaces the
    // one of the evaluation before.
    void attach(const BootstrappedCurve& curve, std::uint32_t first_input) {
        memo_.attach(curve);
        first_input_ = first_input;
    }

    Result<double> discount_factor(Date date) const override { return memo_.discount_factor(date); }
    // Derives the rate from two discount factors by the formula that the traced version also uses,
    // so that plain and traced residuals agree.
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        const double df_start = CORVANE_TRY(memo_.discount_factor(start));
        const double df_end = CORVANE_TRY(memo_.discount_factor(end));
        return BootstrappedCurve::forward_rate_from(df_start, df_end, start, end, definition);
    }

    Result<Traced> traced_discount_factor(Date date) const override {
        // A curve that is not traced enters as a constant without partials, so it adds nothing to
        // the Jacobian.
        if (first_input_ == PartialsTape::none) return Traced(CORVANE_TRY(memo_.discount_factor(date)));
        return memo_.traced_discount_factor(date, first_input_);
    }
    Result<Traced> traced_forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        const Traced df_start = CORVANE_TRY(traced_discount_factor(start));
        const Traced df_end = CORVANE_TRY(traced_discount_factor(end));
        return BootstrappedCurve::forward_rate_from(df_start, df_end, start, end, definition);
    }

    CurveLookupMemo& memo() const { return memo_; }
    std::uint32_t first_input() const { return first_input_; }

private:
    // Mutable because the const look-ups work through it and memo() hands it out for writing.
    mutable CurveLookupMemo memo_;
    std::uint32_t first_input_ = PartialsTape::none;
};

// Holds the entries and the context by reference, so both must outlive it. The const methods write
// to shared working tables, so one object must not be evaluated from two threads at once.
class EntryTargets final : public CalibrationTargets {
public:
    EntryTargets(const std::vector<CalibrationEntry>& entries, const BootstrapContext& context)
        : entries_(entries), context_(context) {}

    std::size_t size() const override { return entries_.size(); }
    const std::string& label(std::size_t k) const override { return entries_[k].quote.identifier(); }
    double value(std::size_t k) const override { return entries_[k].value; }
    std::string unit_hint(std::size_t k) const override {
        const QuoteFields& fields = entries_[k].quote.fields;
        // An empty hint means that the value looks plausible in its unit, or that it could not be
        // judged.
        if (!looks_off_by_a_power_of_ten(fields, entries_[k].value, fx_spot(fields))) return {};
        return quote_unit(fields);
    }

    double residual_scale(std::size_t k) const override {
        return entries_[k].instrument.residual_scale(fx_spot(entries_[k].quote.fields));
    }

    Result<std::vector<double>> residuals(const CurveSetView& curves, Date reference_date) const override {
        // No curve is traced here, so the readers give plain values and no Jacobian columns.
        const CalibrationCurveSet set = curve_set(curves, reference_date, {});
        std::vector<double> values;
        values.reserve(entries_.size());
        for (const CalibrationEntry& entry : entries_) {
            Result<double> r = entry.instrument.residual(set);
            // The first entry that cannot be priced ends the evaluation; no partial list of
            // residuals is returned.
            if (!r) return failed(entry, std::move(r).error());
            values.push_back(*r);
        }
        return values;
    }

    Result<std::vector<double>> quote_sensitivities(const CurveSetView& curves, Date reference_date) const override {
        const CalibrationCurveSet set = curve_set(curves, reference_date, {});
        std::vector<double> values;
        values.reserve(entries_.size());
        for (const CalibrationEntry& entry : entries_)
            values.push_back(CORVANE_TRY(entry.instrument.quote_sensitivity(set)));
        return values;
    }

    // Each entry is priced on Traced numbers and swept back by itself: its nodes on
    // the partials tape begin after the inputs and read nothing of other entries.
    std::vector<FxInput> fx_inputs() const override {
        // The order of stored_pairs is the order of the FX columns: residuals_and_jacobian numbers
        // its inputs by walking the same list.
        std::vector<FxInput> inputs;
        for (const auto& [base, quote] : context_.fx_store.stored_pairs())
            inputs.push_back(FxInput{fx_rate_label(base, quote),
                                     context_.fx_store.rate(base, quote).take().v()});
        return inputs;
    }

    Result<bool> residuals_and_jacobian(const CurveSetView& curves, Date reference_date,
                                        std::span<const TracedCurve> traced, std::size_t fx_first_column,
                                        std::size_t columns, std::vector<double>& residuals,
                                        std::vector<std::vector<double>>& jacobian) const override {
        // This has to come first: it attaches the readers to the curves of this evaluation, and
        // both the plans and their look-ups go through those readers.
        CalibrationCurveSet set = curve_set(curves, reference_date, traced);
        // FX spots take consecutive columns from fx_first_column on: with 10 as the first, the
        // third stored pair gets column 12. `npos` leaves them untraced.
        if (fx_first_column != npos) {
            std::uint32_t input = static_cast<std::uint32_t>(fx_first_column);
            for (const auto& [base, quote] : context_.fx_store.stored_pairs()) set.trace_fx_rate(base, quote, input++);
        }
        const std::size_t n = entries_.size();
        residuals.assign(n, 0.0);
        jacobian.resize(n);
        // Rows are cleared because both routes add their derivatives into them.
        for (std::vector<double>& row : jacobian) row.assign(columns, 0.0);
        if (!planned_) plan(set);
        // The values change with the curves, so the look-ups are read again at each evaluation,
        // while the plans themselves are kept.
        const bool every_read = read_planned();
        const PartialsRecording recording(tape_);
        for (std::size_t k = 0; k < n; ++k) {
            // When some look-up failed, only the entries that use it lose the fast route; the
            // others are still evaluated from their plans.
            if (plans_[k].plan && (every_read || reads_all(plans_[k]))) {
                residuals[k] = evaluate(plans_[k], jacobian[k]);
                // NaN tells that the plan gave no usable residual. The row may already hold some
                // derivatives by then, so it is cleared before the entry is priced again by
                // tracing.
                if (!std::isnan(residuals[k])) continue;
                std::fill(jacobian[k].begin(), jacobian[k].end(), 0.0);
            }
            // Priced on Traced numbers and swept back.
            tape_.reset(columns);
            const CalibrationEntry& entry = entries_[k];
            Result<Traced> r = entry.instrument.traced_residual(set);
            if (!r) return failed(entry, std::move(r).error());
            residuals[k] = r->v;
            // Sweeps this entry's residual with weight 1 into its own row, over the first
            // `columns` inputs of the tape.
            Result<void> swept = tape_.add_gradient(*r, static_cast<std::uint32_t>(columns), 1.0, jacobian[k]);
            if (!swept) return failed(entry, std::move(swept).error());
        }
        return true;
    }

private:
    // The stored spot of an FX quote's pair, when the store has a path to it.
    std::optional<double> fx_spot(const QuoteFields& fields) const {
        // Quotes that are not about a currency pair have no spot, which callers take as unknown
        // and not as an error.
        if (!fields.base_currency || !fields.quote_currency) return std::nullopt;
        Result<DualFwd> rate = context_.fx_store.rate(*fields.base_currency, *fields.quote_currency);
        if (!rate) return std::nullopt;
        return rate->v();
    }

    CoreError failed(const CalibrationEntry& entry, CoreError error) const {
        const QuoteFields& fields = entry.quote.fields;
        // Only a quote with both currencies can have failed for want of a spot of its own pair, so
        // only then is that explanation tried.
        if (fields.base_currency && fields.quote_currency)
            error = with_spot_to_give(std::move(error), context_.fx_store, *fields.base_currency,
                                      *fields.quote_currency);
        return CoreError::with_context(std::move(error),
                                       "pricing calibration instrument '" +
                                               readable_text(entry.quote.identifier()) + "'");
    }

    // The set of one evaluation over the kept readers; the readers of the traced
    // curves record their partials.
    CalibrationCurveSet curve_set(const CurveSetView& curves, Date reference_date,
                                  std::span<const TracedCurve> traced) const {
        CalibrationCurveSet set(reference_date, context_.discount_policies.collateral,
                                context_.discount_policies.fixed_income, context_.fx_store, context_.fixing_store);
        for (const auto& [index, curve] : curves) {
            // Readers are kept per index and live on the heap, so their addresses stay the same
            // when the map grows. The planned look-ups point at them across evaluations.
            std::unique_ptr<CurveReader>* reader = readers_.find(index);
            if (reader == nullptr) reader = &readers_.insert_or_assign(index, std::make_unique<CurveReader>());
            // Starts from none so that a curve traced in an earlier evaluation, but not in this
            // one, loses its old columns.
            std::uint32_t first_input = PartialsTape::none;
            for (const TracedCurve& t : traced)
                if (t.index == index) first_input = static_cast<std::uint32_t>(t.first_column);
            (*reader)->attach(*curve, first_input);
            set.insert(index, **reader);
        }
        return set;
    }

    // An entry's plan with, per read of the plan, its distinct look-up.
    struct EntryPlan {
        // Without a value, the entry takes the traced route at each evaluation of the solve.
        std::optional<CalibrationPlan> plan;
        std::vector<std::uint32_t> reads;
    };
    // One distinct discount factor the plans read, and what it was last found to be.
    struct PlannedLookup {
        // Not owned: the reader belongs to readers_.
        CurveReader* reader;
        Date date;
        bool ok = false;
        double value = 0.0;
        std::uint32_t column_a = PartialsTape::none;  // Jacobian columns of its nodes
        std::uint32_t column_b = PartialsTape::none;
        double da = 0.0;
        double db = 0.0;
    };

    // Compiles every entry that can be against the readers of `set` (once per solve:
    // the curves of its evaluations keep their indices and knots), sharing each
    // distinct discount factor among them. The readers of spline curves are read
    // the traced way.
    void plan(const CalibrationCurveSet& set) const {
        planned_ = true;
        plans_.assign(entries_.size(), {});
        // For each reader, in the order of readers_, the position in lookups_ of each date number,
        // or none while that date is unplanned.
        std::vector<std::vector<std::uint32_t>> by_date(readers_.size());
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            EntryPlan& entry = plans_[k];
            entry.plan = entries_[k].instrument.plan(set);
            if (!entry.plan) continue;
            entry.reads.reserve(entry.plan->lookups.size());
            std::size_t r = 0;
            CurveReader* reader = nullptr;
            for (const CalibrationPlan::Lookup& lookup : entry.plan->lookups) {
                // Look-ups of the same curve often follow one another in a plan, so the reader and
                // its position r are searched for only when the curve changes.
                if (reader != lookup.curve) {
                    r = 0;
                    reader = nullptr;
                    for (const auto& [index, candidate] : readers_) {
                        if (candidate.get() == lookup.curve) {
                            reader = candidate.get();
                            break;
                        }
                        ++r;
                    }
                }
                // One look-up that cannot be served drops the whole plan. Reads already noted for
                // the entry stay behind unused, because users test the plan first.
                if (reader == nullptr || !reader->memo().local()) {
                    entry.plan.reset();
                    break;
                }
                const std::uint32_t number = reader->memo().date_number(lookup.date);
                std::vector<std::uint32_t>& positions = by_date[r];
                if (positions.size() <= number) positions.resize(number + 1, PartialsTape::none);
                // Two entries that need the same curve on the same date share one element of
                // lookups_, so that factor is read once per evaluation.
                if (positions[number] == PartialsTape::none) {
                    positions[number] = static_cast<std::uint32_t>(lookups_.size());
                    lookups_.push_back({reader, lookup.date});
                }
                // Pushed in the order of the plan's look-ups, so read i here is position i when
                // the plan is evaluated.
                entry.reads.push_back(positions[number]);
            }
        }
    }

    // Reads every planned look-up on the attached curves; whether all succeeded.
    bool read_planned() const {
        bool all = true;
        for (PlannedLookup& lookup : lookups_) {
            const Result<CurveLookupMemo::NodeRead> read = lookup.reader->memo().node_read(lookup.date);
            lookup.ok = read.ok();
            all = all && lookup.ok;
            // The value and columns of a failed look-up are left from before; `ok` keeps them from
            // being used.
            if (!lookup.ok) continue;
            const std::uint32_t first = lookup.reader->first_input();
            auto column = [&](std::uint32_t node) {
                // Node 0 is not an unknown of the solve and has no column, so node 1 takes the
                // curve's first one: with first = 5, node 3 is column 7.
                return first == PartialsTape::none || node == 0 ? PartialsTape::none : first + node - 1;
            };
            lookup.value = read->value;
            // A zero partial is given no column, which saves the addition in `evaluate`.
            lookup.column_a = read->da == 0.0 ? PartialsTape::none : column(read->a);
            lookup.column_b = read->db == 0.0 ? PartialsTape::none : column(read->b);
            lookup.da = read->da;
            lookup.db = read->db;
        }
        return all;
    }
    bool reads_all(const EntryPlan& entry) const {
        for (std::uint32_t g : entry.reads)
            if (!lookups_[g].ok) return false;
        return true;
    }

    // The residual of a planned entry, its derivatives added into `row`.
    double evaluate(const EntryPlan& entry, std::vector<double>& row) const {
        values_.resize(entry.reads.size());
        // Gathers the shared values into the order the plan expects; values_ is reused to avoid an
        // allocation per entry.
        for (std::size_t i = 0; i < entry.reads.size(); ++i) values_[i] = lookups_[entry.reads[i]].value;
        return entry.plan->evaluate(values_, [&](std::uint32_t position, double d) {
            const PlannedLookup& lookup = lookups_[entry.reads[position]];
            // The chain rule: the residual's derivative in the discount factor times that factor's
            // derivative in the node. With d = 2 and da = 0.5, column_a gains 1. It is added
            // because several look-ups of an entry can depend on the same node.
            if (lookup.column_a != PartialsTape::none) row[lookup.column_a] += d * lookup.da;
            if (lookup.column_b != PartialsTape::none) row[lookup.column_b] += d * lookup.db;
        });
    }

    const std::vector<CalibrationEntry>& entries_;
    const BootstrapContext& context_;
    // Working tables kept across the evaluations of the solve: one reader (with its
    // look-up memo) per curve index, and the partials tape.
    mutable IndexMap<std::unique_ptr<CurveReader>> readers_;
    // Reset for each entry priced by tracing, so it holds the record of one entry at a time.
    mutable PartialsTape tape_;
    // The entries' plans, made at the first traced evaluation, and their look-ups.
    mutable bool planned_ = false;
    // Parallel to entries_: plans_[k] belongs to entry k.
    mutable std::vector<EntryPlan> plans_;
    mutable std::vector<PlannedLookup> lookups_;
    mutable std::vector<double> values_;
};

}  // namespace

// The result refers to both arguments without copying them, so the caller must keep them alive and
// must not change the list of entries while it is in use.
std::unique_ptr<CalibrationTargets> make_entry_targets(const std::vector<CalibrationEntry>& entries,
                                                       const BootstrapContext& context) {
    return std::make_unique<EntryTargets>(entries, context);
}

}  // namespace corvane
