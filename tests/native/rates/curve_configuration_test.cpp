/*
 * Runs lists of quote identifiers through build_calibration_instruments and checks what it leaves
 * on the CurveConfiguration it is given. A quote store dated at the reference date supplies the
 * values, and the chosen level picks the side of the quote to read. A successful build fills
 * calibration_instruments, which pillar_dates and pillar_labels then reflect; a failed one leaves
 * it unset but still resolves the reference date. The second test repeats builds through a
 * CalibrationEntryCache and compares them with builds that have none, so a kept entry may not
 * outlive a change in its inputs.
 */
#include "rates/bootstrapping/curve_configuration.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve_test_support.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/quote_identifier.hpp"
#include "quotes/quote_store.hpp"

namespace corvane {
namespace {

using testing::error_text;

const Date reference = Date::from_ymd(2025, 1, 2);

// Splits the identifier at '-', so it cannot serve identifiers that contain a hyphenated date. The
// last side of the quote stays unset, and take() relies on the identifier being parseable.
Quote make_quote(const std::string& identifier, std::optional<double> mid, std::optional<double> bid) {
    Quote quote{parse_quote_identifier(identifier, '-').take(), mid, bid, std::nullopt};
    return quote;
}

// Fixes everything but the quote list, so differences between cases come from the quotes, the
// store or the level.
CurveConfiguration sofr_configuration(std::vector<std::string> quotes) {
    return CurveConfiguration{std::move(quotes), std::nullopt, MarketIndex(MarketIndex::Tag::SOFR), std::nullopt,
                              true, Interpolator::LogLinear, DayCounter::Actual360};
}

TEST(CurveConfiguration, BuildingEntriesFromTheQuoteStore) {
    QuoteStore quotes(reference);
    const std::string ois = "OIS-USD-SOFR-1Y";
    quotes.insert(make_quote(ois, 0.04, std::nullopt));
    quotes.insert(make_quote("OIS-USD-SOFR-2Y", 0.039, std::nullopt));
    // Same value as the 1Y quote under a different identifier: 12M and 1Y end on one pillar date,
    // which the duplicate case below needs.
    quotes.insert(make_quote("OIS-USD-SOFR-12M", 0.04, std::nullopt));
    // Stored so that the look-up succeeds and the failure comes from building the instrument, not
    // from a missing quote.
    quotes.insert(make_quote("Cds-ACME-USD-5Y", 0.01, std::nullopt));
    // A custom pillar years after the swap's last date cannot be resolved.
    const std::string far_pillar = "OIS_USD_SOFR_1Y" + std::string(23, '_') + "CustomDate(2030-01-02)";
    // Parsed with '_' because the custom date holds hyphens: splitting at '-' would cut 2030-01-02
    // into three pieces. The run of 23 underscores leaves 22 empty fields between the tenor and
    // the custom date.
    quotes.insert(Quote{parse_quote_identifier(far_pillar, '_').take(), 0.04, std::nullopt, std::nullopt});

    // No quotes: an empty entry list, no error.
    CurveConfiguration empty = sofr_configuration({});
    // The optional must hold an empty list afterwards, which tells "built from nothing" apart from
    // "never built".
    ASSERT_TRUE(build_calibration_instruments(quote_calibration_instruments(), empty, quotes, Level::Mid, std::nullopt).ok());
    EXPECT_TRUE(empty.calibration_instruments->empty());
    EXPECT_EQ(*empty.resolved_reference_date(), reference);

    struct Case {
        const char* name;
        std::vector<std::string> identifiers;
        Level level;
        // Only the start of the message is compared, so the refusal's own wording and the shared
        // pillar date can vary without breaking a case.
        std::string error_prefix;
    };
    const Case cases[] = {
        {"missing quote", {ois, "OIS-USD-SOFR-3Y"}, Level::Mid, "Not found error: Quote OIS-USD-SOFR-3Y not found in quotes."},
        {"missing side", {ois}, Level::Bid,
         "reading Bid quote 'OIS-USD-SOFR-1Y' for curve SOFR: Not found error: No bid quote available"},
        {"instrument refused", {ois, "Cds-ACME-USD-5Y"}, Level::Mid,
         "building calibration instrument 'Cds-ACME-USD-5Y' for curve SOFR: "},
        {"pillar date refused", {ois, far_pillar}, Level::Mid,
         "resolving pillar date for quote '" + far_pillar +
             "' on curve SOFR: Invalid value error: Custom OIS pillar must lie between effective and last relevant "
             "dates"},
        // Two nodes on one date would make a zero-width curve segment.
        {"duplicate pillar date", {"OIS-USD-SOFR-12M", ois}, Level::Mid,
         "Invalid value error: Quotes 'OIS-USD-SOFR-12M' and 'OIS-USD-SOFR-1Y' of curve SOFR share the pillar date "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new configuration for each case, so neither a reference date nor entries can carry
        // over from an earlier one.
        CurveConfiguration configuration = sofr_configuration(c.identifiers);
        const std::string text = error_text(build_calibration_instruments(quote_calibration_instruments(), configuration, quotes, c.level, std::nullopt));
        EXPECT_EQ(text.substr(0, c.error_prefix.size()), c.error_prefix);
        EXPECT_EQ(*configuration.resolved_reference_date(), reference) << "set before any quote is read";
        // Several cases put a good quote before the bad one, so entries stored one by one would
        // show up here as a partial list.
        EXPECT_FALSE(configuration.calibration_instruments.has_value());
    }

    // Entries come out sorted by pillar date, labelled by their identifiers.
    CurveConfiguration sorted = sofr_configuration({"OIS-USD-SOFR-2Y", ois});
    // The 2Y quote is listed first on purpose: input order would pass unnoticed if the list were
    // already sorted.
    ASSERT_TRUE(build_calibration_instruments(quote_calibration_instruments(), sorted, quotes, Level::Mid, std::nullopt).ok());
    EXPECT_EQ(sorted.pillar_labels(), (std::vector<std::string>{ois, "OIS-USD-SOFR-2Y"}));
    const std::vector<Date> pillars = sorted.pillar_dates();
    ASSERT_EQ(pillars.size(), 2u);
    EXPECT_LT(pillars[0], pillars[1]);
    // 0.04 is the 1Y mid and 0.039 the 2Y mid, so this shows that the value moved together with
    // its label during the sort.
    EXPECT_EQ(sorted.calibration_instruments->front().value, 0.04);

    // Without a build the reference date is an error, while the pillar accessors just return empty
    // lists.
    const CurveConfiguration unresolved = sofr_configuration({ois});
    EXPECT_EQ(error_text(unresolved.resolved_reference_date()),
              "Value not set error: Curve SOFR configuration not resolved");
    EXPECT_TRUE(unresolved.pillar_dates().empty());
    EXPECT_TRUE(unresolved.pillar_labels().empty());
}

// A build through a cache gives the entries a build without one gives, whatever
// moved since the entries were kept; a cache holds only the entries built through it.
TEST(CurveConfiguration, CachedEntriesFollowTheirInputs) {
    const std::vector<std::string> identifiers{"OIS-USD-SOFR-1Y", "OIS-USD-SOFR-2Y"};
    // Both sides are set and differ, so a Bid build succeeds and cannot pass with kept Mid values.
    // With mid 0.04 the 1Y quote is 0.04 mid and 0.039 bid, the 2Y quote 0.041 and 0.04.
    auto store_of = [&](Date date, double mid) {
        QuoteStore quotes(date);
        quotes.insert(make_quote(identifiers[0], mid, mid - 0.001));
        quotes.insert(make_quote(identifiers[1], mid + 0.001, mid));
        return quotes;
    };
    // Uses EXPECT because a fatal ASSERT cannot return from a lambda that yields a value; a failed
    // build gives an empty list instead. A null cache means a build without one.
    auto entries_of = [&](const QuoteStore& quotes, Level level, CalibrationEntryCache* cache) {
        CurveConfiguration configuration = sofr_configuration(identifiers);
        EXPECT_TRUE(build_calibration_instruments(quote_calibration_instruments(), configuration, quotes, level, std::nullopt, cache).ok());
        return configuration.calibration_instruments.value_or(std::vector<CalibrationEntry>{});
    };

    struct Case {
        const char* name;
        double kept_mid;  // the quotes the cache was filled from, on the reference date
        Date date;
        double mid;
        Level level;
    };
    const Case cases[] = {
        {"nothing moved", 0.04, reference, 0.04, Level::Mid},
        {"quotes moved", 0.04, reference, 0.041, Level::Mid},
        {"sign of a zero quote", 0.0, reference, -0.0, Level::Mid},
        {"reference date moved", 0.04, reference.add_days(7), 0.04, Level::Mid},
        {"other level", 0.04, reference, 0.04, Level::Bid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationEntryCache cache;
        // Fills the cache at Mid on the reference date; the returned entries are not needed. The
        // next build through the same cache then meets the case's changed date, quotes or level.
        entries_of(store_of(reference, c.kept_mid), Level::Mid, &cache);
        const QuoteStore quotes = store_of(c.date, c.mid);
        const std::vector<CalibrationEntry> cached = entries_of(quotes, c.level, &cache);
        const std::vector<CalibrationEntry> fresh = entries_of(quotes, c.level, nullptr);
        // Must stop the test on a mismatch, since the loop indexes both lists by the same counter.
        ASSERT_EQ(cached.size(), fresh.size());
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            EXPECT_EQ(cached[i].quote.identifier(), fresh[i].quote.identifier());
            // 0.0 == -0.0 holds, so the value comparison alone would miss a stale zero. In the
            // signed zero case only the 1Y mid changes sign; the 2Y mid is 0.001 both times.
            EXPECT_EQ(std::signbit(cached[i].value), std::signbit(fresh[i].value));
            EXPECT_EQ(cached[i].value, fresh[i].value);
            EXPECT_EQ(cached[i].pillar_date, fresh[i].pillar_date);
            EXPECT_EQ(cached[i].level, fresh[i].level);
        }
    }

    CalibrationEntryCache first, second;
    entries_of(store_of(reference, 0.04), Level::Mid, &first);
    // One kept entry per quote, two here.
    EXPECT_EQ(first.size(), identifiers.size());
    EXPECT_EQ(second.size(), 0u) << "one cache's builds are not seen by another";
}

}  // namespace
}  // namespace corvane
