// BusinessDayTable: the business days of one calendar over the years 1901 to 2199
// as a bitset with rank (business days before a day) and select (the k-th business
// day) arrays, so membership, counts and business-day steps are constant time.
#pragma once

#include <cstdint>
#include <vector>

#include "time/date.hpp"

namespace corvane {

class BusinessDayTable {
public:
    static constexpr std::int32_t first_year = 1901;
    static constexpr std::int32_t last_year = 2199;
    // Serials of 1901-01-01 and of the day after 2199-12-31.
    static std::int32_t begin_serial();
    static std::int32_t end_serial();

    // One bit per day from begin_serial(), set on business days.
    explicit BusinessDayTable(std::vector<std::uint64_t> bits);

    template <class IsBusinessDay>
    static BusinessDayTable from_rule(IsBusinessDay&& is_business_day) {
        std::vector<std::uint64_t> bits(word_count(), 0);
        const std::int32_t begin = begin_serial();
        for (std::int32_t s = begin; s < end_serial(); ++s) {
            if (is_business_day(Date::from_serial(s))) set_bit(bits, s - begin);
        }
        return BusinessDayTable(std::move(bits));
    }

    static bool covers(std::int32_t serial) { return serial >= begin_serial() && serial < end_serial(); }
    static std::size_t word_count();
    static void set_bit(std::vector<std::uint64_t>& bits, std::int32_t offset);
    static void clear_bit(std::vector<std::uint64_t>& bits, std::int32_t offset);

    const std::vector<std::uint64_t>& bits() const { return bits_; }

    // `serial` inside the table.
    bool is_business_day(std::int32_t serial) const {
        const std::int32_t offset = serial - begin_serial();
        return (bits_[offset >> 6] >> (offset & 63)) & 1u;
    }
    // Business days d with begin_serial() <= d < serial, for serial in
    // [begin_serial(), end_serial()].
    std::int64_t rank(std::int32_t serial) const;
    std::int64_t business_day_count() const { return static_cast<std::int64_t>(select_.size()); }
    // The serial of the k-th business day of the table (0-based, k < count).
    std::int32_t select(std::int64_t k) const { return begin_serial() + select_[static_cast<std::size_t>(k)]; }

private:
    std::vector<std::uint64_t> bits_;
    std::vector<std::uint32_t> word_rank_;  // business days before each word
    std::vector<std::int32_t> select_;      // offsets of the business days
};

}  // namespace corvane
