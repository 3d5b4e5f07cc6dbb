#include "rates/bootstrapping/entry_targets.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <span>

#include "quotes/calibration_instrument.hpp"
#include "rates/bootstrapping/curve_lookup_memo.hpp"

namespace corvane {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The curve times a cash flow read on the watched curve: the few distinct times
// themselves, and their range once there are more.
struct ReadTimes {
    static constexpr std::size_t kept = 3;

    double times[kept] = {0.0, 0.0, 0.0};
    std::uint8_t count = 0;  // distinct times kept, up to `kept`
    bool many = false;       // more than `kept`: only the range tells
    double first = infinity;
    double last = -infinity;

    void add(double t) {
        if (t < first) first = t;
        if (t > last) last = t;
        if (many) return;
        for (std::uint8_t i = 0; i < count; ++i)
            if (times[i] == t) return;
        if (count < kept) times[count++] = t;
        else many = true;
    }
    // Whether a read lies in (after, until].
    bool any_within(double after, double until) const {
        if (last <= after || first > until) return false;
        if (many) return true;
        for (std::uint8_t i = 0; i < count; ++i)
            if (times[i] > after && times[i] <= until) return true;
        return false;
    }
};

// The curve times read on the watched curve while one entry, or one cash flow of
// it, is priced.
struct ReadWindow {
    double* latest = nullptr;  // the entry's reach, when asked for
    bool open = false;         // a cash flow is being recorded
    ReadTimes read;

    void note(double t) {
        if (latest != nullptr && t > *latest) *latest = t;
        if (open) read.add(t);
    }
};

// A curve as the calibration instruments read it, through the memo of its
// look-ups; the reader of the watched curve reports the times it reads.
class CurveReader final : public CalibrationCurve {
public:
    void attach(const BootstrappedCurve& curve, ReadWindow* window) {
        memo_.attach(curve);
        window_ = window;
    }

    Result<double> discount_factor(Date date) const override {
        if (window_ == nullptr) return memo_.discount_factor(date);
        return memo_.discount_factor(date, [this](double t) { window_->note(t); });
    }
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        if (window_ != nullptr) {
            window_->note(memo_.time(start));
            window_->note(memo_.time(end));
        }
        const double df_start = CORVANE_TRY(memo_.discount_factor(start));
        const double df_end = CORVANE_TRY(memo_.discount_factor(end));
        return BootstrappedCurve::forward_rate_from(df_start, df_end, start, end, definition);
    }

private:
    mutable CurveLookupMemo memo_;
    ReadWindow* window_ = nullptr;
};

// Cash-flow values at a base point, with the watched-curve times each read.
// The records of an entry are kept leg by leg in the order its pricing valued its
// legs; a replay meets the legs again in that order, so each recall compares with
// the entry's next leg record (and has every cash flow valued afresh should the
// order differ).
class CashflowRecords final : public CashflowValueMemo {
public:
    using Reuse = CalibrationTargets::SelectivePricing::Reuse;

    // `readers` are the readers of this evaluation: only legs read through them are
    // recorded or reused.
    void start(Reuse reuse, double changed_after, double changed_until, ReadWindow* window,
               const std::vector<const CalibrationCurve*>* readers, std::size_t entries) {
        if (reuse == Reuse::Record) {
            legs_.clear();
            flows_.clear();
            values_.clear();
            entry_start_.assign(entries + 1, 0);
        }
        reuse_ = reuse;
        changed_after_ = changed_after;
        changed_until_ = changed_until;
        window_ = window;
        readers_ = readers;
        recording_ = nullptr;
    }

    // Entry k is priced next.
    void enter(std::size_t k) {
        if (reuse_ == Reuse::Record) {
            entry_start_[k] = legs_.size();
        } else if (k + 1 < entry_start_.size()) {
            next_ = entry_start_[k];
            end_ = entry_start_[k + 1];
        } else {
            next_ = end_ = 0;  // nothing recorded
        }
    }
    // Entry k has been priced.
    void leave(std::size_t k) {
        if (reuse_ == Reuse::Record) entry_start_[k + 1] = legs_.size();
        recording_ = nullptr;
        window_->open = false;
    }

    Recalled recall(const void* leg, std::size_t count, const CalibrationCurve* discount,
                    const CalibrationCurve* forward) override {
        if (reuse_ == Reuse::Record) {
            recording_ = nullptr;
            window_->open = false;
            if (!ours(discount) || (forward != nullptr && !ours(forward))) return {};
            legs_.push_back(LegRecord{leg, discount, forward, count, flows_.size()});
            flows_.resize(flows_.size() + count);
            values_.resize(values_.size() + count);
            recording_ = leg;
            open_window();
            return {};
        }
        if (next_ >= end_) return {};
        LegRecord& record = legs_[next_];
        // Records hold only this solve's readers, so a match is read through ours.
        if (record.leg != leg || record.discount != discount || record.forward != forward || record.count != count) {
            // A leg read through other curves is not recorded; any other mismatch
            // ends the replay of this entry.
            if (ours(discount) && (forward == nullptr || ours(forward))) next_ = end_;
            return {};
        }
        ++next_;
        // A cash flow is valued again when something it read lies where the curve has
        // changed; the leading run of the others is skipped with its recorded running
        // total. Both evaluations of a finite-difference pair share the span, so the
        // leg keeps what it found for the last span asked.
        const FlowRecord* flows = flows_.data() + record.first_flow;
        if (!(record.after == changed_after_ && record.until == changed_until_)) {
            record.after = changed_after_;
            record.until = changed_until_;
            record.open.clear();
            std::size_t start = 0;
            while (start < count && !flows[start].read.any_within(changed_after_, changed_until_)) ++start;
            record.start = start;
            for (std::size_t i = start; i < count; ++i)
                if (flows[i].read.any_within(changed_after_, changed_until_))
                    record.open.push_back(static_cast<std::uint32_t>(i));
        }
        Recalled recalled;
        recalled.start = record.start;
        recalled.total = record.start == 0 ? 0.0 : flows[record.start - 1].total;
        recalled.values = std::span<const double>(values_.data() + record.first_flow + record.start,
                                                  count - record.start);
        recalled.open = record.open;
        return recalled;
    }

    void remember(const void* leg, std::size_t i, double value, double total) override {
        if (recording_ == nullptr || recording_ != leg) return;
        const LegRecord& record = legs_.back();
        if (i >= record.count) return;
        flows_[record.first_flow + i] = FlowRecord{window_->read, total};
        values_[record.first_flow + i] = value;
        open_window();  // the next cash flow's reads
    }

private:
    struct LegRecord {
        const void* leg;
        const CalibrationCurve* discount;
        const CalibrationCurve* forward;
        std::size_t count;
        std::size_t first_flow;
        // The cash flows to value again for the span (after, until]: from `start`
        // on, those listed in `open`.
        double after = std::numeric_limits<double>::quiet_NaN();
        double until = std::numeric_limits<double>::quiet_NaN();
        std::size_t start = 0;
        std::vector<std::uint32_t> open;
    };
    struct FlowRecord {
        ReadTimes read;
        double total = 0.0;  // the leg's signed running total after this cash flow
    };

    void open_window() {
        window_->open = true;
        window_->read = ReadTimes{};
    }

    bool ours(const CalibrationCurve* curve) const {
        for (const CalibrationCurve* reader : *readers_)
            if (reader == curve) return true;
        return false;
    }

    Reuse reuse_ = Reuse::None;
    double changed_after_ = 0.0;
    double changed_until_ = 0.0;
    ReadWindow* window_ = nullptr;
    const std::vector<const CalibrationCurve*>* readers_ = nullptr;
    const void* recording_ = nullptr;  // the leg being recorded
    std::vector<LegRecord> legs_;
    std::vector<FlowRecord> flows_;
    std::vector<double> values_;  // the value of each recorded cash flow
    std::vector<std::size_t> entry_start_;  // first leg record of each entry, then the end
    std::size_t next_ = 0;                  // next leg record of the entry being replayed
    std::size_t end_ = 0;
};

class EntryTargets final : public CalibrationTargets {
public:
    EntryTargets(const std::vector<CalibrationEntry>& entries, const BootstrapContext& context)
        : entries_(entries), context_(context) {}

    std::size_t size() const override { return entries_.size(); }
    const std::string& label(std::size_t k) const override { return entries_[k].quote.identifier(); }
    double value(std::size_t k) const override { return entries_[k].value; }

    Result<std::vector<double>> residuals(const CurveSetView& curves, Date reference_date) const override {
        std::vector<double> values(entries_.size());
        SelectivePricing request;
        request.residuals = &values;
        CORVANE_TRY(price(curves, reference_date, request));
        return values;
    }
    Result<std::vector<double>> quote_sensitivities(const CurveSetView& curves, Date reference_date) const override {
        const CalibrationCurveSet set = curve_set(curves, reference_date, nullptr);
        std::vector<double> values;
        values.reserve(entries_.size());
        for (const CalibrationEntry& entry : entries_)
            values.push_back(CORVANE_TRY(entry.instrument.quote_sensitivity(set)));
        return values;
    }
    Result<bool> price_selected(const CurveSetView& curves, Date reference_date,
                                const SelectivePricing& request) const override {
        CORVANE_TRY(price(curves, reference_date, request));
        return true;
    }

private:
    // The set of one evaluation over the kept readers; the reader of `watched`
    // reports to the window.
    CalibrationCurveSet curve_set(const CurveSetView& curves, Date reference_date,
                                  const MarketIndex* watched) const {
        CalibrationCurveSet set(reference_date, context_.discount_policies.collateral,
                                context_.discount_policies.fixed_income, context_.fx_store, context_.fixing_store);
        in_use_.clear();
        for (const auto& [index, curve] : curves) {
            std::unique_ptr<CurveReader>* reader = readers_.find(index);
            if (reader == nullptr) reader = &readers_.insert_or_assign(index, std::make_unique<CurveReader>());
            (*reader)->attach(*curve, watched != nullptr && index == *watched ? &window_ : nullptr);
            set.insert(index, **reader);
            in_use_.push_back(reader->get());
        }
        return set;
    }

    // The residuals of the selected entries, in entry order; the first failure stops
    // the evaluation.
    Result<void> price(const CurveSetView& curves, Date reference_date, const SelectivePricing& request) const {
        const bool watching = request.reach != nullptr || request.reuse != SelectivePricing::Reuse::None;
        CalibrationCurveSet set = curve_set(curves, reference_date, watching ? request.watched : nullptr);
        window_ = ReadWindow{};
        if (request.reuse != SelectivePricing::Reuse::None) {
            records_.start(request.reuse, request.changed_after, request.changed_until, &window_, &in_use_,
                           entries_.size());
            set.attach_cashflow_memo(&records_);
        }
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            if (request.selected != nullptr && !(*request.selected)[k]) continue;
            if (request.reach != nullptr) {
                (*request.reach)[k] = -infinity;
                window_.latest = &(*request.reach)[k];
            }
            const bool reusing = request.reuse != SelectivePricing::Reuse::None;
            if (reusing) records_.enter(k);
            const CalibrationEntry& entry = entries_[k];
            Result<double> r = entry.instrument.residual(set);
            if (!r)
                return CoreError::with_context(std::move(r).error(),
                                               "pricing calibration instrument '" + entry.quote.identifier() + "'");
            if (reusing) records_.leave(k);
            (*request.residuals)[k] = *r;
        }
        return {};
    }

    const std::vector<CalibrationEntry>& entries_;
    const BootstrapContext& context_;
    // Working tables kept across the evaluations of the solve: one reader (with its
    // look-up memo) per curve index, the readers of the current evaluation, the
    // window of watched-curve reads and the recorded cash-flow values.
    mutable IndexMap<std::unique_ptr<CurveReader>> readers_;
    mutable std::vector<const CalibrationCurve*> in_use_;
    mutable ReadWindow window_;
    mutable CashflowRecords records_;
};

}  // namespace

std::unique_ptr<CalibrationTargets> make_entry_targets(const std::vector<CalibrationEntry>& entries,
                                                       const BootstrapContext& context) {
    return std::make_unique<EntryTargets>(entries, context);
}

}  // namespace corvane
