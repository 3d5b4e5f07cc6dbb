/*
 * Checks the conversion of a priced amount into a reporting currency, from the FX pairs it asks
 * for to the sensitivities it adds. A conversion works on a price already recorded on the tape: it
 * replaces the price by the converted one, and a backward sweep from there reaches the pricer's
 * inputs as well as the stored FX rates. The adjoints of the rates used are then appended to the
 * pricer's own sensitivities. The helper runs this sequence once, and the main test compares its
 * results with bumped conversions.
 */
#include "pricers/reporting_currency.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/forward.hpp"

namespace corvane {
namespace {

// A response whose FX store holds EUR/USD and GBP/USD: EUR reaches GBP through USD.
MarketDataResponse::Slot response_with(double eur_usd, double gbp_usd) {
    MarketDataResponse response;
    // The store is optional in a response and has to be created before rates can be inserted.
    response.fx.emplace();
    response.fx->insert(Currency::EUR, Currency::USD, DualFwd(eur_usd));
    response.fx->insert(Currency::GBP, Currency::USD, DualFwd(gbp_usd));
    return response;
}

TEST(ReportingCurrency, AsksForEachConversionOnce) {
    const ReportingCurrency usd(Currency::USD);
    MarketDataRequest request;
    // Converting a currency into itself needs no rate, so even the list of pairs stays unset.
    usd.request_conversion(request, Currency::USD);
    EXPECT_FALSE(request.fx_pairs);
    EXPECT_TRUE(usd.conversion_pairs(Currency::USD).empty());

    // The list starts with a pair asked for by someone else, which must survive. EUR is requested
    // twice but added once, GBP is added after it, and USD adds nothing.
    request.fx_pairs = std::vector<CurrencyPair>{{Currency::EUR, Currency::GBP}};
    for (const Currency from : {Currency::EUR, Currency::GBP, Currency::EUR, Currency::USD})
        usd.request_conversion(request, from);
    EXPECT_EQ(*request.fx_pairs, (std::vector<CurrencyPair>{{Currency::EUR, Currency::GBP},
                                                           {Currency::EUR, Currency::USD},
                                                           {Currency::GBP, Currency::USD}}));
    EXPECT_EQ(usd.conversion_pairs(Currency::EUR), (std::vector<CurrencyPair>{{Currency::EUR, Currency::USD}}));
}

// The outcome of one conversion; labels and sensitivities are parallel.
struct Reported {
    double value;
    std::vector<std::string> labels;
    std::vector<double> sensitivities;
};

// 40 x (a value in EUR) reported in GBP, swept from the reported value; the
// pricer's sensitivities list the amount's own adjoint and, with `listed`, the
// stored rates of EUR/USD.
Reported report_in_gbp(double eur_usd, double gbp_usd, const std::vector<CurrencyPair>& listed) {
    MarketDataResponse::Slot response = response_with(eur_usd, gbp_usd);
    const ReportingCurrency gbp(Currency::GBP);
    // Recording has to be on before the amount and the stored rates become tape inputs, because
    // both need nodes for their adjoints to be read after the sweep.
    start_recording();
    set_tape_mark();
    const DualFwd amount = DualFwd::variable(2.5);
    response->fx->register_ad_inputs();
    std::optional<DualFwd> price = amount * 40.0;
    // The pricer's part ends with recording off. The conversion must still put its own steps on
    // the tape, as the rates would otherwise get no derivative, and it leaves recording off again,
    // as checked below.
    stop_recording();
    const double value = gbp.convert(price, response, Currency::EUR, TapeUse::WithSensitivities).take();
    // The price is updated in place, so the sweep below starts from the GBP amount and not the EUR
    // one.
    EXPECT_EQ(value, price->v());
    EXPECT_FALSE(is_recording());
    EXPECT_TRUE(price->backward().ok());
    std::vector<std::string> labels{"amount"};
    std::vector<double> values{amount.adjoint().take()};
    // Stands in for a pricer that already reports some rates itself; with an empty list only the
    // amount is reported before the conversion adds its rates.
    for (const auto& [label, rate] : labelled_fx_rates(*response->fx, listed)) {
        labels.push_back(label);
        values.push_back(rate.adjoint().take());
    }
    const Sensitivities swept = Sensitivities().set_labels(labels).set_values(values).build();
    const Sensitivities reported = gbp.with_conversion_adjoints(swept, response, listed, Currency::EUR);
    return {value, reported.labels(), reported.values()};
}

// The reported value is the amount at the chained spot, and each rate's adjoint
// is a central bump of that stored rate; rates the pricer listed are not listed
// again.
TEST(ReportingCurrency, ConvertsOnTheTapeAsABumpedRateReprices) {
    // 2.5 x 40 = 100 EUR becomes 100 x 1.1 / 1.25 = 88 GBP. The derivatives are 35.2 for the
    // amount, 80 for EUR/USD and -70.4 for GBP/USD, negative because that rate is divided by.
    const double eur_usd = 1.1, gbp_usd = 1.25, h = 1e-6;
    // Both runs must end with the same three labels: EUR/USD is either added by the conversion or
    // already there, but not doubled.
    for (const std::vector<CurrencyPair>& listed :
         {std::vector<CurrencyPair>{}, std::vector<CurrencyPair>{{Currency::EUR, Currency::USD}}}) {
        const Reported reported = report_in_gbp(eur_usd, gbp_usd, listed);
        EXPECT_DOUBLE_EQ(reported.value, 100.0 * eur_usd / gbp_usd);
        EXPECT_EQ(reported.labels, (std::vector<std::string>{"amount", "EUR/USD", "GBP/USD"}));
        const double bumped[] = {
            (report_in_gbp(eur_usd + h, gbp_usd, {}).value - report_in_gbp(eur_usd - h, gbp_usd, {}).value) / (2 * h),
            (report_in_gbp(eur_usd, gbp_usd + h, {}).value - report_in_gbp(eur_usd, gbp_usd - h, {}).value) / (2 * h),
        };
        EXPECT_DOUBLE_EQ(reported.sensitivities[0], 40.0 * eur_usd / gbp_usd);
        EXPECT_NEAR(reported.sensitivities[1], bumped[0], 1e-6);
        EXPECT_NEAR(reported.sensitivities[2], bumped[1], 1e-6);
    }
}

// With equal currencies the value, the price and the sensitivity labels pass through unchanged.
// Without a price the conversion returns an error instead of a number.
TEST(ReportingCurrency, LeavesItsOwnCurrencyAndRefusesNothingRecorded) {
    MarketDataResponse::Slot response = response_with(1.1, 1.25);
    const ReportingCurrency eur(Currency::EUR);
    std::optional<DualFwd> price = DualFwd(7.0);
    EXPECT_EQ(eur.convert(price, response, Currency::EUR, TapeUse::WithSensitivities).take(), 7.0);
    EXPECT_EQ(price->v(), 7.0);
    const Sensitivities none = Sensitivities().set_labels({"a"}).set_values({1.0}).build();
    EXPECT_EQ(eur.with_conversion_adjoints(none, response, {}, Currency::EUR).labels(),
              std::vector<std::string>{"a"});

    // An empty optional is a price that was never recorded. The currencies differ here, so the
    // call cannot end early as a conversion into the same currency.
    std::optional<DualFwd> nothing;
    const Result<double> refused = eur.convert(nothing, response, Currency::USD, TapeUse::WithSensitivities);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().to_string().find("No value recorded to convert into EUR"), std::string::npos);
}

}  // namespace
}  // namespace corvane
