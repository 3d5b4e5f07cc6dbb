// Damaged documents: whatever bytes arrive, reading ends in a record or in a
// positioned error, and text that is not JSON is never accepted as a record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/json/json_value.hpp"
#include "records/descriptions/fixings.hpp"
#include "records/descriptions/market_data.hpp"

namespace corvane::records {
namespace {

TEST(MalformedInput, MutatedDocumentsFailCleanly) {
    const std::string documents[] = {
        R"({"reference_date": "2025-11-11", "x": {"y": [1, -2.5e3, "\u00e9\\"]},
            "quotes": [{"identifier": "OIS_USD_SOFR_1Y", "mid": 0.0392}, ["OIS_USD_SOFR_2Y", 0.0375, null, 1]]})",
        R"({"values": {"SOFR": {"2025-11-07": 0.0392, "2025-11-10": 0.0391}, "ESTR": {}}})",
    };
    // The last two characters are bytes placed one at a time, so an edit can leave invalid UTF-8.
    // sizeof counts the closing zero, hence the - 1 below.
    const char alphabet[] = "{}[]\",:\\ nulltruefalse0123456789-+.eE\xC3\x80";
    // A fixed seed repeats the same edits on every run. The shift drops the low bits, which repeat
    // with short periods when the arithmetic wraps at 2^64.
    std::uint64_t state = 7;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 33;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string text = documents[round % 2];
        for (int edits = 1 + static_cast<int>(next() % 3); edits > 0; --edits) {
            const std::size_t at = next() % text.size();
            switch (next() % 3) {
                // erase stops at the end of the text, so up to three bytes may be asked for even
                // at the last position.
                case 0: text.erase(at, 1 + next() % 3); break;
                case 1: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), alphabet[next() % (sizeof alphabet - 1)]); break;
                default: text[at] = alphabet[next() % (sizeof alphabet - 1)];
            }
            // Keeps the next edit from taking a remainder by zero.
            if (text.empty()) text.push_back('{');
        }
        const bool is_json = json::parse_json_value_json_document(text).ok();
        auto quotes = parse_quote_store_records_json_document(text);
        auto fixings = parse_fixing_store_json_document(text);
        if (!quotes.ok()) {
            EXPECT_TRUE(quotes.error().has_position()) << text;
        }
        if (!fixings.ok()) {
            EXPECT_TRUE(fixings.error().has_position()) << text;
        }
        // The check goes one way: valid JSON may still be refused as a record, but text the plain
        // parser rejects must fail in both readers.
        if (!is_json) {
            EXPECT_FALSE(quotes.ok()) << text;
            EXPECT_FALSE(fixings.ok()) << text;
        }
    }
}

}  // namespace
}  // namespace corvane::records
