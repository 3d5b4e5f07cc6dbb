import sys

import pytest

from corvane import CorvaneError, Date, FixingStore, QuoteStore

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
