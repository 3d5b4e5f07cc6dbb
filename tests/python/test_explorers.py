"""The explorer classes DiscountCurve, VolatilitySurface, VolatilityCube and
Simulation over a built context: their look-ups, conversions and refusals, their
tables, and their life after the context's `with` block."""
import datetime
import math
import pathlib
import subprocess
import sys
import textwrap
import threading

import pytest

import corvane
from corvane import (Compounding, CorvaneError, DayCounter, Frequency, Period, SmileType, VolatilityType)
from explore_market import HULL_WHITE, OIS, REFERENCE, context, simulation_configuration


@pytest.fixture(scope="module")
def explorers():
    ctx = context()
    with ctx:
        yield {"curve": ctx.curve("SOFR"), "surface": ctx.volatility_surface("SOFR"),
               "cube": ctx.volatility_cube("SOFR"), "simulation": ctx.simulation("SOFR"), "context": ctx}


@pytest.mark.parametrize("cls", [corvane.DiscountCurve, corvane.VolatilitySurface, corvane.VolatilityCube,
                                 corvane.Simulation])
def test_explorers_cannot_be_made_from_python(cls):
    with pytest.raises(TypeError):
        cls()


# ---- DiscountCurve ------------------------------------------------------------------

def test_curve_attributes_and_text(explorers):
    curve = explorers["curve"]
    assert repr(curve) == "DiscountCurve(market_index='SOFR')"
    assert curve.day_counter is DayCounter.Actual365
    first, second = curve.reference_date, curve.reference_date
    assert first == second == corvane.Date(2025, 1, 2) and first is not second
    index_a, index_b = curve.market_index, curve.market_index
    assert index_a == index_b == corvane.MarketIndex.SOFR and index_a is not index_b


@pytest.mark.parametrize("date", [REFERENCE, corvane.Date(2025, 1, 2), datetime.date(2025, 1, 2)])
def test_discount_factor_is_one_at_the_reference_date(explorers, date):
    assert explorers["curve"].discount_factor(date) == 1.0


@pytest.mark.parametrize("call, error, message", [
    (lambda c: c.discount_factor("2024-12-31"), CorvaneError,
     "DiscountCurve 'SOFR' (reference date 2025-01-02) at 2024-12-31: Invalid value error: Date needs to be "
     "greater than reference date"),
    (lambda c: c.forward_rate("2024-12-31", "2025-06-02"), CorvaneError,
     "DiscountCurve 'SOFR' (reference date 2025-01-02) from 2024-12-31 to 2025-06-02: Invalid value error: Date "
     "needs to be greater than reference date"),
    (lambda c: c.discount_factor(Period(1, corvane.TimeUnit.Years)), CorvaneError,
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got Period"),
    (lambda c: c.forward_rate("2026-01-02", "2025-06-02"), CorvaneError,
     "DiscountCurve 'SOFR' (reference date 2025-01-02) from 2026-01-02 to 2025-06-02: Invalid value error: "
     "Positive time required"),
    (lambda c: c.forward_rate(1, "2026-01-02", compounding=3.5), CorvaneError,
     "invalid compounding: expected a compounding enum or string, got float"),
    (lambda c: c.forward_rate(1, 2, frequency=[]), CorvaneError,
     "invalid frequency: expected a frequency enum or string, got list"),
    (lambda c: c.forward_rate(1, "2026-01-02"), CorvaneError,
     "invalid date: expected a Date, 'YYYY-MM-DD' string or datetime.date, got int"),
    (lambda c: c.discount_factor(), TypeError, None),
    (lambda c: c.forward_rate(REFERENCE, REFERENCE, day=1), TypeError, None),
])
def test_curve_refusals(explorers, call, error, message):
    with pytest.raises(error) as raised:
        call(explorers["curve"])
    if message is not None:
        assert str(raised.value) == message


def test_forward_rate_defaults_and_equal_dates(explorers):
    curve = explorers["curve"]
    start, end = "2025-07-02", "2026-07-02"
    simple = curve.forward_rate(start, end)
    assert simple == curve.forward_rate(start, end, Compounding.Simple, Frequency.Annual)
    assert simple == curve.forward_rate(start, end, None, None) == curve.forward_rate(start, end, "Simple", "Annual")
    expected = curve.discount_factor(start) / curve.discount_factor(end) - 1  # 365 days on Actual365
    assert simple == pytest.approx(expected, rel=1e-12)
    continuous = curve.forward_rate(start, end, "Continuous")
    assert continuous == pytest.approx(math.log(curve.discount_factor(start) / curve.discount_factor(end)))
    assert curve.forward_rate(start, start) == 0.0


def test_nodes_and_pillars(explorers):
    curve = explorers["curve"]
    nodes = curve.nodes()
    assert list(nodes.columns) == ["date", "discount_factor"]
    dates = list(nodes["date"])
    assert dates[0] == REFERENCE and dates == sorted(dates) and len(dates) == len(OIS) + 1
    assert all(isinstance(d, str) for d in dates)
    assert abs(nodes["discount_factor"][0] - 1.0) < 1e-12
    assert list(nodes["discount_factor"][1:]) == [curve.discount_factor(d) for d in dates[1:]]
    pillars = curve.pillars()
    assert list(pillars.columns) == ["label", "value"]
    assert list(pillars["label"]) == [f"OIS_USD_SOFR_{t}" for t, _ in OIS]
    assert list(pillars["value"]) == [r for _, r in OIS]


# ---- VolatilitySurface and VolatilityCube -------------------------------------------

@pytest.mark.parametrize("expiry", ["12M", Period(1, corvane.TimeUnit.Years), "2026-01-02",
                                    datetime.date(2026, 1, 2), corvane.Date(2026, 1, 2)])
def test_surface_expiry_forms_agree(explorers, expiry):
    surface = explorers["surface"]
    assert surface.volatility(expiry, 0.035) == surface.volatility("1Y", 0.035)


def test_surface_interpolates_and_shows_its_fields(explorers):
    surface = explorers["surface"]
    # Nodes: 1Y at 0.03 -> 0.22, 0.04 -> 0.23; 2Y -> 0.24, 0.25.
    assert surface.volatility("1Y", 0.03) == pytest.approx(0.22)
    # 18M expires on 2026-07-02, 181 of the 365 days from the 1Y to the 2Y expiry.
    assert surface.volatility("18M", 0.035) == pytest.approx(0.225 + 0.02 * 181 / 365)
    assert surface.volatility_type is VolatilityType.Black and surface.smile_type is SmileType.Strike
    assert surface.reference_date == corvane.Date(2025, 1, 2)
    assert repr(surface) == "VolatilitySurface(market_index='SOFR')"
    pillars = surface.pillars()
    assert list(pillars.columns) == ["label", "value"] and len(pillars) == 6
    cube = explorers["cube"]
    assert cube.volatility_type is VolatilityType.Normal
    assert repr(cube) == "VolatilityCube(market_index='SOFR')"
    assert cube.volatility("1Y", "1Y", 0.0) == pytest.approx(0.01)
    assert cube.volatility("2026-01-02", "12M", 0.0) == cube.volatility("1Y", "1Y", 0.0)
    assert list(cube.pillars()["value"]) == pytest.approx([0.01, 0.011, 0.012, 0.013])


SURFACE_EXTENT = ("volatility surface SOFR has expiries 6M (2025-07-02) to 2Y (2027-01-02) and keys 0.03 to 0.04; it "
                  "refuses look-ups outside them under extrapolation_policy \"Reject\", and \"Flat\" clamps them to "
                  "the nearest node: ")


@pytest.mark.parametrize("which, arguments, error, message", [
    ("surface", (1, 0.03), CorvaneError, "invalid period: expected a Period or string like '5Y', got int"),
    ("surface", ("1Y", math.nan), CorvaneError, SURFACE_EXTENT +
     "Interpolation error: Could not bilinearly interpolate volatility for expiry 1Y and key NaN on SOFR"),
    ("surface", ("2026-01-02", 100.0), CorvaneError, SURFACE_EXTENT +
     "Interpolation error: Could not bilinearly interpolate volatility for expiry 365D and key 100 on SOFR"),
    ("surface", ("1Y", "ATM"), TypeError, "while processing 'key'"),
    ("cube", ("1Y", corvane.Date(2026, 1, 2), 0.0), CorvaneError,
     "invalid period: expected a Period or string like '5Y', got Date"),
    ("cube", (1, corvane.Date(2026, 1, 2), 0.0), CorvaneError,
     "invalid period: expected a Period or string like '5Y', got Date"),
    ("cube", ("6M", "10Y", -math.inf), CorvaneError,
     "Interpolation error: Could not trilinearly interpolate volatility for expiry 6M, maturity 10Y and key -inf "
     "on SOFR"),
])
def test_volatility_refusals(explorers, which, arguments, error, message):
    with pytest.raises(error) as raised:
        explorers[which].volatility(*arguments)
    text = str(raised.value) if error is CorvaneError else " ".join(getattr(raised.value, "__notes__", []))
    assert text == message


# ---- Simulation -----------------------------------------------------------------------

def test_simulation_grid_and_paths(explorers):
    simulation = explorers["simulation"]
    dates = simulation.dates()
    assert [d.to_str() for d in dates] == ["2025-04-02", "2025-07-02", "2025-10-02", "2026-01-02"]
    paths = simulation.paths()
    assert paths.shape == (simulation.n_paths, len(dates)) == (5, 4)
    assert list(paths.columns) == [d.to_str() for d in dates]
    again = simulation.paths()
    assert again.equals(paths)
    assert simulation.dt == pytest.approx((365 / 365) / 4)
    assert repr(simulation) == "Simulation(market_index='SOFR', n_paths=5)"
    assert simulation.market_index == corvane.MarketIndex.SOFR


def test_calibration_diagnostics(explorers):
    diagnostics = explorers["simulation"].calibration_diagnostics()
    assert list(diagnostics.columns) == ["identifier", "expiry", "t", "big_t", "market_vol", "market_price",
                                         "model_price", "calibrated_sigma", "forward_rate", "effective_strike",
                                         "price_error"]
    assert list(diagnostics["identifier"]) == ["Swaption_USD_SOFR_1Y_1Y_ATM_Normal",
                                               "Swaption_USD_SOFR_2Y_1Y_ATM_Normal"]
    assert list(diagnostics["expiry"]) == ["1Y", "2Y"]
    assert list(diagnostics["price_error"]) == list(diagnostics["model_price"] - diagnostics["market_price"])


def test_a_simulation_without_paths_keeps_its_grid():
    # No paths is a valid, empty simulation: its frame keeps the grid's columns.
    with context(simulations=[simulation_configuration("SOFR", HULL_WHITE, n_paths=0)]) as ctx:
        simulation = ctx.simulation("SOFR")
    paths = simulation.paths()
    assert paths.shape == (0, 4) and list(paths.columns) == [d.to_str() for d in simulation.dates()]
    assert simulation.n_paths == 0 and simulation.dt == pytest.approx((365 / 365) / 4)


def test_uncalibrated_simulation_has_no_diagnostics():
    ctx = context(simulations=[simulation_configuration("SOFR", HULL_WHITE, n_paths=1000)])
    with ctx:
        simulation = ctx.simulation("SOFR")
    assert simulation.calibration_diagnostics() is None
    assert repr(simulation).endswith("n_paths=1000)")


# ---- life after the block, threads ----------------------------------------------------

def test_explorers_outlive_the_block_and_keep_their_objects():
    ctx = context()
    with ctx:
        curve = ctx.curve("SOFR")
        surface = ctx.volatility_surface("SOFR")
        simulation = ctx.simulation("SOFR")
        inside = (curve.discount_factor("2027-01-02"), surface.volatility("18M", 0.035), simulation.paths())
    after = (curve.discount_factor("2027-01-02"), surface.volatility("18M", 0.035), simulation.paths())
    assert after[:2] == inside[:2] and after[2].equals(inside[2])
    with ctx:
        assert curve.discount_factor("2027-01-02") == inside[0]
        assert ctx.curve("SOFR").discount_factor("2027-01-02") == inside[0]
    del ctx
    assert curve.nodes().shape == (len(OIS) + 1, 2)


@pytest.mark.parametrize("name, use", [
    ("DiscountCurve", lambda e: e["curve"].discount_factor(REFERENCE)),
    ("VolatilitySurface", lambda e: e["surface"].market_index),
    ("VolatilityCube", lambda e: repr(e["cube"])),
    ("Simulation", lambda e: e["simulation"].dates()),
])
def test_explorers_refuse_other_threads(explorers, name, use):
    failures = []

    def run():
        try:
            use(explorers)
        except CorvaneError as error:
            failures.append(error)

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    assert len(failures) == 1
    assert str(failures[0]).startswith(f"corvane.{name} is unsendable, but sent to another thread")


@pytest.mark.parametrize("look_up", [
    "curve.discount_factor('2027-01-02')",
    "curve.forward_rate('2026-01-02', '2027-01-02')",
    "surface.volatility('18M', 0.035)",
    "cube.volatility('2Y', '5Y', 0.0)",
])
def test_look_ups_from_python_leave_nothing_on_the_tape(look_up):
    # Many look-ups in a block, before any native evaluation, must not hold memory: their
    # floats can never be differentiated. Measured in a child for a clean peak.
    script = textwrap.dedent(f"""
        import resource
        from explore_market import context
        ctx = context()
        with ctx:
            curve, surface, cube = ctx.curve("SOFR"), ctx.volatility_surface("SOFR"), ctx.volatility_cube("SOFR")
            for _ in range(2_000):
                {look_up}
            before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
            for _ in range(400_000):
                {look_up}
            print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
    """)
    run = subprocess.run([sys.executable, "-c", script], cwd=pathlib.Path(__file__).resolve().parent,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr[-2000:]
    assert int(run.stdout) < 4_000  # kilobytes; recording every look-up held about 25 MB
