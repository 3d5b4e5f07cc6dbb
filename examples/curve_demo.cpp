// corvane native demo: the payment schedule of a 5-year swap on a joint calendar,
// then a SOFR discount curve and a TermSOFR3m projection curve bootstrapped from
// the bundled quotes, with the sensitivities of a discount factor to every quote
// from one reverse sweep.
//
//   curve_demo examples/data/usd_quotes.csv
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "ad/forward.hpp"
#include "ad/tape.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/quote_identifier.hpp"
#include "quotes/quote_store.hpp"
#include "rates/bootstrapping/bootstrap_curves.hpp"
#include "time/calendar.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/schedule.hpp"

using namespace corvane;

namespace {

// Errors go to stderr so the tables on stdout stay apart from them; the returned 1 becomes main's
// exit status.
int fail(const CoreError& error) {
    std::cerr << "error: " << error.to_string() << '\n';
    return 1;
}

// Fills the store and, in file order, appends the text of each stored identifier to the caller's
// vector. main needs that text because it later picks each curve's quotes by searching it. If a
// row stops the read early, the vector keeps the identifiers of the rows before it.
Result<QuoteStore> read_quotes(const std::string& path, Date reference, std::vector<std::string>& identifiers) {
    std::ifstream in(path);
    if (!in) return CoreError::not_found("Cannot open quote file " + path);
    QuoteStore store(reference);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // The split is at the first comma, and std::stod stops at the first character that cannot
        // belong to a number, so further columns after the value are ignored. The value must
        // therefore be the second column.
        const auto comma = line.find(',');
        const std::string identifier = line.substr(0, comma);
        QuoteFields fields = CORVANE_TRY(parse_quote_identifier(identifier, '_'));
        store.insert(Quote{std::move(fields), std::stod(line.substr(comma + 1)), std::nullopt, std::nullopt});
        identifiers.push_back(identifier);
    }
    return store;
}

void print_swap_schedule() {
    const Calendar calendar =
        Calendar::joint({Calendar::target(), Calendar::united_states(UnitedStatesMarket::Settlement)},
                        JointCalendarRule::JoinHolidays)
            .take();
    MakeSchedule make(Date::from_ymd(2025, 1, 6), Date::from_ymd(2030, 1, 6));
    make.with_frequency(Frequency::Quarterly).with_calendar(calendar);
    make.convention = make.termination_date_convention = BusinessDayConvention::ModifiedFollowing;
    const Schedule schedule = make.build().take();
    std::printf("5Y quarterly swap schedule on %s, ModifiedFollowing, Actual360\n", calendar.name().c_str());
    // Rows are periods between neighbouring dates, so n dates give n - 1 rows. Testing i + 1 <
    // size() also copes with an empty schedule, where size() - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < schedule.dates.size(); ++i) {
        const Date start = schedule.dates[i], end = schedule.dates[i + 1];
        std::printf("  %s  %s  %.6f\n", start.to_string().c_str(), end.to_string().c_str(),
                    year_fraction(DayCounter::Actual360, start, end));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "examples/data/usd_quotes.csv";
    const Date reference = Date::from_ymd(2025, 1, 2);
    print_swap_schedule();

    std::vector<std::string> identifiers;
    auto store = read_quotes(path, reference, identifiers);
    if (!store) return fail(store.error());

    const MarketIndex sofr(MarketIndex::Tag::SOFR), term(MarketIndex::Tag::TermSOFR3m);
    // No curve is configured at this point; the loop below appends one configuration per index,
    // SOFR before the term index.
    BootstrapContext context{
        quote_calibration_instruments(), {}, {SingleCurveCSADiscountPolicy(sofr, Currency::USD), {}}, FxStore(), nullptr};
    for (const MarketIndex& index : {sofr, term}) {
        CurveConfiguration configuration{.quotes = {},
                                         .calibration_instruments = std::nullopt,
                                         .market_index = index,
                                         .reference_date = std::nullopt};
        // The underscores on both sides make the match cover a whole field of the identifier:
        // "_SOFR_" does not occur in "_TermSOFR3m_", although "SOFR" alone would. Quotes that
        // match neither index stay in the store but enter no configuration.
        for (const std::string& id : identifiers)
            if (id.find("_" + index.to_string() + "_") != std::string::npos) configuration.quotes.push_back(id);
        context.curve_configurations.push_back(std::move(configuration));
    }

    // Recording makes the quotes tape variables and links every curve node to them.
    start_recording();
    auto curves = bootstrap_curves(context, *store, Level::Mid);
    if (!curves) return fail(curves.error());

    for (const auto& [index, element] : *curves) {
        std::printf("\n%s curve (%zu pillars): date, discount factor, zero rate (continuous, Act/365)\n",
                    index.to_string().c_str(), element.borrow()->pillars().size());
        for (const auto& [date, df] : element.borrow()->pillars()) {
            const double t = year_fraction(DayCounter::Actual365, reference, date);
            // The zero rate is -ln(df) / t in percent: df 0.96 at t = 1 gives 4.082199, cut (not
            // rounded) to "4.08219%". A pillar on the reference date has t = 0 and gets a blank
            // instead of a division by zero. The temporary string lives until printf returns, so
            // its c_str() stays valid.
            std::printf("  %s  %.10f  %s\n", date.to_string().c_str(), df.v(),
                        t > 0 ? (std::to_string(-std::log(df.v()) / t * 100).substr(0, 7) + "%").c_str() : "");
        }
    }

    const Date maturity = Date::from_ymd(2032, 1, 2);
    // The guard needs a name of its own because projection is a reference obtained through it and
    // is used until the end of main.
    const CurveReadGuard projection_guard = curves->find(term)->borrow();
    const auto& projection = *projection_guard;
    auto df = projection.discount_factor(maturity);
    if (!df) return fail(df.error());
    // The sweep has to finish before the loop below reads the adjoints of the quotes.
    if (auto swept = df->backward(); !swept) return fail(swept.error());
    std::printf("\nTermSOFR3m discount factor at %s = %.10f; change per +1bp in each quote:\n",
                maturity.to_string().c_str(), df->v());
    const auto quotes = projection.labelled_pillars();
    for (const auto& [label, quote] : *quotes) {
        const double adjoint = quote->adjoint().value();
        // The adjoint is the derivative per unit of quote, so 1e-4 scales it to one basis point of
        // a quote held as a decimal: -6.5 prints as -6.500e-04. This is a first-order estimate,
        // with no second bootstrap. Quotes with no effect on this discount factor are left out.
        if (adjoint != 0.0) std::printf("  %-30s %+.3e\n", label.c_str(), adjoint * 1e-4);
    }
    stop_recording();
    return 0;
}
