/*
 * Builds the texts that record readers report, by joining short phrases. Lists of accepted names
 * go through expected_names, and hints for misspelt names rest on edit_distance, which near_miss
 * uses with a limit and variant_ignoring_case with a distance of zero. The found_ functions render
 * an offending value for invalid_type and invalid_value to place after their prefix. Nothing is
 * kept between calls, but near_miss and variant_ignoring_case return views into the caller's
 * names, so those names must outlive the result.
 */
#include "foundation/errors/record_messages.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/text/debug_text.hpp"
#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"

namespace corvane::records {

std::string expected_names(std::span<const std::string_view> names) {
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1) return quoted(names[0]);
    if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
    // An empty list would give a bare "one of ", so unknown_field and unknown_variant answer that
    // case before calling.
    std::string text = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted(names[i]);
    }
    return text;
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + readable_text(key) + "`"; }

std::string unknown_field(std::string_view key, std::span<const std::string_view> accepted) {
    std::string text = "unknown field `" + readable_text(key) + "`, ";
    if (accepted.empty()) return text + "there are no fields";
    return text + "expected " + expected_names(accepted);
}

namespace {

// Edits (insertions, deletions, substitutions, adjacent swaps) from `a` to `b`,
// letters compared without case.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // d[i][j] is the fewest edits turning the first i letters of a into the first j of b. Row 0
    // and column 0 compare with an empty text, so they count pure insertions or deletions, and
    // later cells read only cells filled before them.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two adjacent letters in swapped order cost one edit instead of two substitutions:
            // "adn" against "and" gives 1. The i > 1 and j > 1 tests keep the indexes i - 2 and j
            // - 2 in range.
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::optional<std::string_view> near_miss(std::string_view key, std::span<const std::string_view> names) {
    // A key of 17 letters may differ by 17 / 3 = 5 edits, one of 4 letters by 1; the floor of 1
    // keeps keys under three letters from needing an exact match.
    const std::size_t allowed = std::max<std::size_t>(1, key.size() / 3);
    std::optional<std::string_view> nearest;
    // Starting one above the limit lets the strict comparison below accept a distance equal to
    // allowed; on a tie the earlier name stays.
    std::size_t best = allowed + 1;
    for (std::string_view name : names) {
        // The lengths alone take more edits than allowed: a key longer than half as
        // long again as every name is compared with none, whatever its length.
        const std::size_t apart = key.size() > name.size() ? key.size() - name.size() : name.size() - key.size();
        if (apart > allowed) continue;
        const std::size_t distance = edit_distance(key, name);
        if (distance < best) nearest = name, best = distance;
    }
    return nearest;
}

std::string skipped_field(std::string_view key, std::string_view record, std::span<const std::string_view> accepted) {
    std::string text = "unknown field `" + readable_text(key) + "` of struct " + std::string(record) + " ignored";
    if (accepted.empty()) return text + " (it has no fields)";
    if (const std::optional<std::string_view> nearest = near_miss(key, accepted))
        return text + "; the nearest field is `" + std::string(*nearest) + "`";
    return text;
}

std::optional<std::string_view> variant_ignoring_case(std::string_view name,
                                                      std::span<const std::string_view> variants) {
    // Distance zero means equal letters but for ASCII case; the size test only spares building the
    // table for names that cannot match.
    for (std::string_view variant : variants)
        if (variant.size() == name.size() && edit_distance(name, variant) == 0) return variant;
    return std::nullopt;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
    std::string text = "unknown variant `" + readable_text(name) + "`, ";
    if (variants.empty()) return text + "there are no variants";
    return text + "expected " + expected_names(variants);
}

std::string unknown_currency_code(std::string_view name, std::span<const std::string_view> codes) {
    std::string text = unknown_variant(name, codes);
    if (const auto code = variant_ignoring_case(name, codes))
        text += "; a currency code is written in capitals here: `" + std::string(*code) + "`";
    return text;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string with_elements(std::string_view expected, std::size_t count) {
    return std::string(expected) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string found_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string found_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string found_float(double value) {
    // JSON number layout ("48.0", "1e21"); the non-finite values only reach here from
    // Python data and keep their debug names.
    return "floating point `" + (std::isfinite(value) ? json_number(value) : debug_float(value)) + "`";
}
std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
std::string found_string(std::string_view text) {
    // The quoted part is the head, while the length is taken from the whole text.
    return "string " + debug_string(readable_head(text)) + length_said(text_length(text));
}

std::string u64_range(std::string_view kind) {
    return kind == kind_u64 ? "; give an integer from 0 to 2**64-1" : "";
}

}  // namespace corvane::records
