"""Two scripted products valued by Monte Carlo under an LGM model of SOFR: a digital
that pays 1m USD when the 3-month TermSOFR rate fixing in one year is above 4%, and
a floating coupon of SOFR + 50 bp capped at 4.5% and floored at zero.

    python3 examples/scripted_products.py [quotes.csv]
"""
import sys

import corvane as cv
from _market import DATA, curve_configurations, quote_store, read_quotes

rows = read_quotes(sys.argv[1] if len(sys.argv) > 1 else DATA / "usd_quotes.csv")
quotes = quote_store(rows)
curves = curve_configurations(rows, ["SOFR", "TermSOFR3m"])

# One LGM model per index the script reads; payments are discounted on the
# product's discount index (SOFR, the context's base index, when none is given).
LGM = {"Lgm": {"lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}}
MODELS = [{"market_index": "SOFR", "model": LGM}, {"market_index": "TermSOFR3m", "model": LGM}]

DIGITAL_CODE = """
value = 0;
rate = RateIndex("TermSOFR3m", "2026-01-02", "2026-04-02");
if rate > 0.04 {
    value pays 1000000 on "2026-04-02";
}
"""

CAPPED_COUPON_CODE = """
fixing = RateIndex("SOFR", "2026-01-02", "2026-07-02");
coupon = min(max(fixing + 0.005, 0.0), 0.045);
accrual = cvg("2026-01-02", "2026-07-02", "Actual360");
value = 0;
value pays 10000000 * coupon * accrual on "2026-07-02";
"""

digital = cv.ScriptedProduct.from_dict({
    "name": "digital", "currency": "USD", "result_variable": "value", "models": MODELS,
    "events": [{"date": "2026-01-02", "code": DIGITAL_CODE}]})
capped_coupon = cv.ScriptedProduct.from_dict({
    "name": "capped coupon", "currency": "USD", "result_variable": "value", "models": MODELS,
    "events": [{"date": "2026-01-02", "code": CAPPED_COUPON_CODE}]})

with cv.PricingContext(quotes, curves) as context:
    for product in (digital, capped_coupon):
        # The mean over the paths of every variable that ends a path holding a number.
        means = context.evaluate_script(product, n_paths=4000, seed=7)
        print(f"{product.name}:")
        for name, mean in sorted(means.items()):
            print(f"  {name:8} {mean:,.6f}")
    sofr = context.curve("SOFR")
    print(f"\nSOFR discount factor to 2026-04-02: {sofr.discount_factor('2026-04-02'):.6f}, "
          f"to 2026-07-02: {sofr.discount_factor('2026-07-02'):.6f}")
