"""A pricer and an instrument of one's own, registered on a PricingContext:
a zero-coupon note priced from the SOFR curve, and a swap booked with an upfront
fee whose pricer reaches the native swap value and adds the fee.

    python3 examples/custom_pricer.py
"""
import corvane as cv
from _market import DATA, curve_configurations, quote_store, read_quotes

rows = read_quotes(DATA / "usd_quotes.csv")
quotes = quote_store(rows)
curves = curve_configurations(rows, ["SOFR"])


class ZeroCouponNote(cv.Instrument):
    """Pays `notional` on `maturity`. The base class keeps the identifier; the
    subclass keeps whatever else it needs as plain attributes."""

    def __init__(self, identifier, maturity, notional):
        super().__init__(identifier)
        self.maturity = maturity
        self.notional = notional


class ZeroCouponNotePricer(cv.Pricer):
    def __init__(self, curve_index):
        # Pricer passes the arguments through to the subclass's own __init__.
        self.curve_index = curve_index

    def evaluate(self, trade, requests, context):
        # Requests arrive as Request members: compare with them, not with texts
        # ("Value" in requests is always False).
        note = trade.instrument
        price = None
        if cv.Request.Value in requests:
            curve = context.curve(self.curve_index)
            price = note.notional * curve.discount_factor(note.maturity)
        return cv.EvaluationResults(context.evaluation_date, note.identifier, price=price)


class FeeTrade(cv.Trade):
    """A position that carries an upfront fee next to its native instrument."""

    fee = 0.0


class FeePricer(cv.Pricer):
    def evaluate(self, trade, requests, context):
        # A plain Trade of the same instrument has no registration (FeeTrade is
        # registered, Swap is not), so this evaluate takes the native pricers.
        native = context.evaluate(cv.Trade(trade.instrument, trade.trade_date, trade.side,
                                           notional=trade.notional), requests)
        return cv.EvaluationResults(native.evaluation_date, trade.instrument.identifier,
                                    price=native.price + trade.fee)


note = cv.Trade(ZeroCouponNote("ZCN-2030", "2030-01-02", 1_000_000.0), "2025-01-02")
swap = cv.Swap("IRS-5Y", "2025-01-06", "2030-01-06", 10_000_000.0, 0.04, "USD", "SOFR")
with_fee = FeeTrade(swap, "2025-01-02")
with_fee.fee = -25_000.0

context = cv.PricingContext(quotes, curves)
context.register_pricer(ZeroCouponNote, ZeroCouponNotePricer("SOFR"))
context.register_pricer(FeeTrade, FeePricer())
with context:
    # A Trade has no registration of its own: it is looked up by its instrument's class.
    note_value = context.evaluate(note).price
    native_value = context.evaluate(cv.Trade(swap, "2025-01-02")).price
    fee_value = context.evaluate(with_fee).price

print(f"Zero-coupon note, 1,000,000 in 2030: {note_value:,.2f}")
print(f"Swap, native value: {native_value:,.2f}; with a fee of {with_fee.fee:,.0f}: {fee_value:,.2f}")
assert abs(fee_value - (native_value + with_fee.fee)) < 1e-6
