import sys

import pytest

from corvane import CorvaneError, Date, EvaluationResults, FixingStore, QuoteStore, Trade
import market_data

pandas = pytest.importorskip("pandas")

MISSING = "pandas is required for DataFrame results (pip install pandas)"


def fixings():
    store = FixingStore()
    store.add("SOFR", "2025-01-02", 0.042)
    return store


def quotes(records):
    return QuoteStore.from_dict({"reference_date": "2025-01-02", "quotes": records})


def test_columns_keep_the_callers_order_and_values():
    store = quotes([{"identifier": "OIS_USD_SOFR_2Y", "mid": 0.041, "bid": 0.040},
                    {"identifier": "OIS_USD_SOFR_1Y", "mid": 0.042}])
    frame = store.to_dataframe()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == ["identifier", "mid", "bid", "ask"]
    assert list(frame.index) == [0, 1]
    assert frame["identifier"].tolist() == ["OIS_USD_SOFR_1Y", "OIS_USD_SOFR_2Y"]
    assert frame["mid"].tolist() == [0.042, 0.041]
    assert pandas.isna(frame["bid"][0]) and frame["bid"][1] == 0.040
    assert frame["ask"].isna().all()


def test_tables_without_rows_keep_their_columns():
    frame = quotes([]).to_dataframe()
    assert frame.empty
    assert list(frame.columns) == ["identifier", "mid", "bid", "ask"]


def test_fixing_table():
    store = FixingStore()
    store.add("SOFR", Date(2025, 1, 3), 0.043)
    store.add("SOFR", "2025-01-02", 0.042)
    frame = store.to_dataframe("SOFR")
    assert list(frame.columns) == ["date", "value"]
    assert frame["value"].tolist() == [0.042, 0.043]


@pytest.fixture
def without_pandas(monkeypatch):
    monkeypatch.setitem(sys.modules, "pandas", None)  # import raises ImportError


@pytest.mark.parametrize("call", [lambda: quotes([]).to_dataframe(),
                                  lambda: fixings().to_dataframe("SOFR")])
def test_missing_pandas_is_reported_every_time(without_pandas, call):
    for _ in range(2):
        with pytest.raises(CorvaneError) as info:
            call()
        assert str(info.value) == MISSING
        assert info.value.__cause__ is None
        assert info.value.__suppress_context__ is False and info.value.__context__ is None


def test_pandas_errors_pass_through(monkeypatch):
    class FakePandas:
        @staticmethod
        def DataFrame(columns):
            raise ValueError(f"columns {list(columns)}")

    monkeypatch.setitem(sys.modules, "pandas", FakePandas)
    with pytest.raises(ValueError, match=r"^columns \['identifier', 'mid', 'bid', 'ask'\]$"):
        quotes([]).to_dataframe()
    monkeypatch.setitem(sys.modules, "pandas", object())
    with pytest.raises(AttributeError):
        quotes([]).to_dataframe()


# ---- result frames: the frame pandas makes of the same values as lists, built once ----------

CASHFLOW_COLUMNS = ["payment_date", "type", "amount", "fixing", "accrual_period", "currency", "caplet_strike",
                    "floorlet_strike", "leg_index"]


def cashflow_row(amount=5.0, fixing=None, caplet=None, floorlet=None, leg=0):
    return {"payment_date": "2026-01-06", "type": "FloatingRateCoupon", "amount": amount, "fixing": fixing,
            "accrual_period": 0.25, "currency": "USD", "caplet_strike": caplet, "floorlet_strike": floorlet,
            "leg_index": leg}


def list_frame(rows, columns):
    return pandas.DataFrame({name: [row[name] for row in rows] for name in columns})


@pytest.mark.parametrize("rows", [
    [],
    [cashflow_row()],
    [cashflow_row(fixing=0.03, caplet=0.05), cashflow_row(fixing=None, floorlet=0.01, leg=1)],
    [cashflow_row(), cashflow_row(amount=2.0, leg=1)],
    [cashflow_row(leg=2**63 + 1), cashflow_row(leg=0)],
], ids=["empty", "one", "mixed", "no-fixings", "large-leg-index"])
def test_cashflow_frame_is_the_frame_of_its_values(rows):
    results = EvaluationResults("2025-01-02", "X", cashflows=rows)
    pandas.testing.assert_frame_equal(results.cashflows, list_frame(rows, CASHFLOW_COLUMNS))


@pytest.mark.parametrize("pairs, summed", [
    ([], []),
    ([("B", 1.0), ("A", 2.0), ("B", 3.0)], [("A", 2.0), ("B", 4.0)]),
])
def test_sensitivity_frame_is_the_frame_of_its_values(pairs, summed):
    results = EvaluationResults("2025-01-02", "X", sensitivities=pairs)
    expected = pandas.DataFrame({"pillar": [p for p, _ in summed], "value": [v for _, v in summed]})
    pandas.testing.assert_frame_equal(results.sensitivities, expected)


def evaluated():
    with market_data.context() as context:
        trade = Trade(market_data.swap(), "2025-01-02", "PayShort")
        return context.evaluate(trade, ["Value", "Sensitivities", "Cashflows"])


def test_an_evaluations_frames():
    results = evaluated()
    rows = [dict(zip(CASHFLOW_COLUMNS, values)) for values in results.cashflows.itertuples(index=False)]
    for row in rows:
        for name in ("fixing", "caplet_strike", "floorlet_strike"):
            row[name] = None if pandas.isna(row[name]) else row[name]
    pandas.testing.assert_frame_equal(results.cashflows, list_frame(rows, CASHFLOW_COLUMNS))
    assert results.cashflows["fixing"].notna().any() and results.cashflows["caplet_strike"].dtype == object
    sums = {}
    for label, value in results.raw_sensitivities:
        sums[label] = sums.get(label, 0.0) + value
    expected = pandas.DataFrame({"pillar": sorted(sums), "value": [sums[p] for p in sorted(sums)]})
    pandas.testing.assert_frame_equal(results.sensitivities, expected)


@pytest.mark.parametrize("read", [lambda r: r.cashflows, lambda r: r.sensitivities], ids=["cashflows", "sensitivities"])
def test_a_change_to_a_read_frame_never_reaches_the_next_read(read):
    results = evaluated()
    first = read(results)
    kept = first.copy(deep=True)
    first.iloc[0, first.columns.get_loc("value" if "value" in first else "amount")] = -1.0
    first["added"] = 1
    second = read(results)
    assert second is not first
    pandas.testing.assert_frame_equal(second, kept)


def test_a_result_frame_without_pandas_is_refused_on_each_read_then_built(monkeypatch):
    results = EvaluationResults("2025-01-02", "X", sensitivities=[("A", 1.0)], cashflows=[cashflow_row()])
    monkeypatch.setitem(sys.modules, "pandas", None)
    for _ in range(2):
        for name in ("sensitivities", "cashflows"):
            with pytest.raises(CorvaneError, match=MISSING.replace("(", r"\(").replace(")", r"\)")):
                getattr(results, name)
    monkeypatch.undo()
    assert results.sensitivities["value"].tolist() == [1.0] and len(results.cashflows) == 1
