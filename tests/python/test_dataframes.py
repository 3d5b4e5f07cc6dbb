import contextlib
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


# ---- every read of a kept frame is the caller's own, under every pandas the package accepts --

XVA_CONFIG = {"model_configs": [{"market_index": "SOFR", "lambda": 0.03, "parameter_source": {"Fixed": {"sigma": 0.01}}}],
              "n_paths": 16, "seed": 7, "frequency": "Quarterly"}


@pytest.fixture(scope="module")
def xva_context():
    with market_data.context() as context:
        yield context


def xva_run(context):
    from corvane import CsaTerms, NettingSet, XvaConfig
    trade = Trade(market_data.swap(), "2025-01-02", "PayShort")
    csa = CsaTerms("SOFR", "USD", 0.01, 0.4)
    return context.run_xva(XvaConfig.from_dict(XVA_CONFIG), [NettingSet("client", [trade], csa)])


def numeric(frame):
    return [name for name in frame.columns if frame[name].dtype.kind == "f"][0]


def text(frame):
    return [name for name in frame.columns if frame[name].dtype.kind not in "fiu"][0]


# Each reader gives a function that reads the same kept frame again and again.
READERS = {
    "EvaluationResults.sensitivities": lambda xva: (lambda r: lambda: r.sensitivities)(evaluated()),
    "EvaluationResults.cashflows": lambda xva: (lambda r: lambda: r.cashflows)(evaluated()),
    "XvaResult.xva_values": lambda xva: (lambda r: lambda: r.xva_values)(xva_run(xva)),
    "XvaResult.sensitivities": lambda xva: (lambda r: lambda: r.sensitivities)(xva_run(xva)),
    "ExposureProfile.to_dataframe()": lambda xva: xva_run(xva).exposures[0].to_dataframe,
}


def set_first_value(frame):
    frame.iloc[0, frame.columns.get_loc(numeric(frame))] = -1.0


def divide_in_place(frame):
    frame[numeric(frame)] /= 1e4


def zero_in_place(frame):
    frame[numeric(frame)] *= 0


def set_first_text(frame):
    frame.loc[frame.index[0], text(frame)] = "changed"


def fill_in_place(frame):
    frame.fillna(0.0, inplace=True)


def add_column(frame):
    frame["added"] = 1


def delete_column(frame):
    del frame[numeric(frame)]


def name_index(frame):
    frame.index.name = "row"


def name_columns(frame):
    frame.columns.name = "column"


def name_index_levels(frame):
    frame.index.names = ["row"]


def rename_columns_in_place(frame):
    frame.rename(columns={name: name.upper() for name in frame.columns}, inplace=True)


def rename_axis_in_place(frame):
    frame.rename_axis(index="row", columns="column", inplace=True)


def replace_index(frame):
    frame.index = [f"r{i}" for i in range(len(frame))]


def replace_columns(frame):
    frame.columns = [f"c{i}" for i in range(len(frame.columns))]


def sort_in_place(frame):
    frame.sort_values(numeric(frame), ascending=False, inplace=True)


def drop_row_in_place(frame):
    frame.drop(index=frame.index[0], inplace=True)


def set_index_in_place(frame):
    frame.set_index(text(frame), inplace=True)


# Writes into the label arrays: refused as read-only (pandas 3 refuses them too), or
# made on labels the frame owns.
def write_column_label(frame):
    with contextlib.suppress(ValueError):
        frame.columns.values[0] = "changed"


def write_index_label(frame):
    with contextlib.suppress(ValueError):
        frame.index.values[0] = 99


MUTATIONS = [set_first_value, divide_in_place, zero_in_place, set_first_text, fill_in_place, add_column,
             delete_column, name_index, name_columns, name_index_levels, rename_columns_in_place,
             rename_axis_in_place, replace_index, replace_columns, sort_in_place, drop_row_in_place,
             set_index_in_place, write_column_label, write_index_label]


# pandas 3 deprecates inplace and pandas 2 warns of fillna's downcasting: both are what a caller may do.
@pytest.mark.filterwarnings("ignore:The inplace keyword", "ignore:Downcasting object dtype")
@pytest.mark.parametrize("mutate", MUTATIONS, ids=[m.__name__ for m in MUTATIONS])
@pytest.mark.parametrize("reader", list(READERS), ids=list(READERS))
def test_nothing_done_to_a_read_frame_reaches_a_later_read(xva_context, reader, mutate):
    read = READERS[reader](xva_context)
    for _ in range(2):  # the first read, then a later one
        frame = read()
        kept = frame.copy(deep=True)
        # Under pandas 2 a deep copy shares the label arrays: the labels are kept apart.
        labels = list(frame.columns), list(frame.index.values)
        mutate(frame)
        again = read()
        assert again is not frame
        pandas.testing.assert_frame_equal(again, kept)
        assert again.index.name is None and again.columns.name is None
        assert (list(again.columns), list(again.index.values)) == labels
