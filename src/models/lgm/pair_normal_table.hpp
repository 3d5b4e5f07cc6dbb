// The normals of each antithetic path pair, kept for the length of a run so that
// the runs of several netting sets on the same paths draw them once: per pair, the
// step normal of every ordinal below steps x factors (the table's width), then the
// own normal of each, at the sign of the pair's first path, in the places
// normal_keys.hpp gives them. A model of at most that many factors reads its
// normals there, its ordinals being below the table's. A row is filled by the first
// thread that asks for it; a thread that finds it being filled draws its normals
// itself, which gives the same numbers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "models/lgm/normal_keys.hpp"

namespace corvane {

class PairNormalTable {
public:
    // Rows above this many bytes in all are not kept: the paths draw their normals.
    static constexpr std::uint64_t max_bytes = std::uint64_t{128} << 20;

    PairNormalTable(std::uint64_t pairs, std::size_t steps);

    // Makes the rows for models of at most `factors` factors, once (the first call's
    // width counts): whether they are made for that many (a table above max_bytes
    // has none).
    bool bind(std::size_t factors);

    std::uint64_t pairs() const { return pairs_; }
    std::size_t steps() const { return steps_; }
    std::size_t factors() const { return factors_; }
    std::size_t row_size() const { return lgm_normals::row_size(steps_, factors_); }

    // The row of `pair`, filled by `fill(double* row)` if no thread has started it;
    // null while another thread fills it.
    template <class Fill>
    const double* row(std::uint64_t pair, const Fill& fill) const {
        std::atomic<std::uint8_t>& state = states_[pair];
        double* values = values_.get() + pair * row_size();
        std::uint8_t seen = state.load(std::memory_order_acquire);
        if (seen == ready) return values;
        if (seen != empty || !state.compare_exchange_strong(seen, filling, std::memory_order_acq_rel)) return nullptr;
        fill(values);
        state.store(ready, std::memory_order_release);
        return values;
    }

private:
    static constexpr std::uint8_t empty = 0;
    static constexpr std::uint8_t filling = 1;
    static constexpr std::uint8_t ready = 2;

    std::uint64_t pairs_;
    std::size_t steps_;
    std::size_t factors_ = 0;
    std::once_flag made_;
    std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
    std::unique_ptr<double[]> values_;
};

}  // namespace corvane
