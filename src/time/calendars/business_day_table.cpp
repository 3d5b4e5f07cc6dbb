/*
 * Turns one bitset of business days into the arrays that make counting and stepping cheap. The
 * constructor first clears the unused tail, then derives a running count per word and a list of
 * set offsets, so both agree with the bits. Offsets count days from begin_serial() in all three.
 */
#include "time/calendars/business_day_table.hpp"

#include <bit>

namespace corvane {

std::int32_t BusinessDayTable::begin_serial() {
    static const std::int32_t serial = Date::from_ymd(first_year, 1, 1).serial();
    return serial;
}

std::int32_t BusinessDayTable::end_serial() {
    static const std::int32_t serial = Date::from_ymd(last_year + 1, 1, 1).serial();
    return serial;
}

std::size_t BusinessDayTable::word_count() {
    return static_cast<std::size_t>(end_serial() - begin_serial() + 63) / 64;
}

void BusinessDayTable::set_bit(std::vector<std::uint64_t>& bits, std::int32_t offset) {
    bits[offset >> 6] |= std::uint64_t{1} << (offset & 63);
}

void BusinessDayTable::clear_bit(std::vector<std::uint64_t>& bits, std::int32_t offset) {
    bits[offset >> 6] &= ~(std::uint64_t{1} << (offset & 63));
}

BusinessDayTable::BusinessDayTable(std::vector<std::uint64_t> bits) : bits_(std::move(bits)) {
    // Bits past the last day stay clear whatever the caller combined.
    const std::int32_t days = end_serial() - begin_serial();
    // The range holds 109208 days, which is 1706 full words and 24 bits, so only the low 24 bits
    // of the last word survive; a stray bit above them would be counted as a day.
    if (days % 64 != 0) bits_.back() &= (std::uint64_t{1} << (days % 64)) - 1;
    word_rank_.reserve(bits_.size() + 1);
    std::uint32_t total = 0;
    for (std::uint64_t word : bits_) {
        word_rank_.push_back(total);
        total += static_cast<std::uint32_t>(std::popcount(word));
    }
    word_rank_.push_back(total);
    select_.reserve(total);
    for (std::size_t w = 0; w < bits_.size(); ++w) {
        for (std::uint64_t word = bits_[w]; word != 0; word &= word - 1) {
            select_.push_back(static_cast<std::int32_t>(w * 64 + std::countr_zero(word)));
        }
    }
}

std::int64_t BusinessDayTable::rank(std::int32_t serial) const {
    const std::int32_t offset = serial - begin_serial();
    const std::size_t word = static_cast<std::size_t>(offset >> 6);
    const int bit = offset & 63;
    std::int64_t count = word_rank_[word];
    // On a word boundary the running count is already the answer; offset 130 gives word_rank_[2]
    // plus bits 0 and 1 of word 2.
    if (bit != 0) count += std::popcount(bits_[word] & ((std::uint64_t{1} << bit) - 1));
    return count;
}

}  // namespace corvane
