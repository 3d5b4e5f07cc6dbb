"""Inputs that drive memory or time are bounded before the work: each case runs in a child
interpreter whose address space is capped at 2 GB and whose CPU time is capped, and ends in a
result or a CorvaneError that names what is too large, never an internal fault."""
import os
import re
import signal
import subprocess
import sys
import textwrap

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))

PROLOGUE = """\
import json, os, resource, sys, tempfile, warnings
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
resource.setrlimit(resource.RLIMIT_CPU, ({cpu}, {cpu}))
sys.path.insert(0, {here!r})
import corvane
from corvane import (CsaTerms, CurveConfiguration, FixingStore, FxStore, NettingSet, PricingContext, QuoteStore,
                     ScriptedProduct, Swap, Trade, XvaConfig)

def outcome(make):
    try:
        make()
    except corvane.CorvaneError as error:
        return "refused: " + str(error)
    return "made"

def store(identifiers):
    return QuoteStore.from_dict({{"reference_date": "2025-01-02",
                                 "quotes": [{{"identifier": name, "mid": 0.04}} for name in identifiers]}})
"""


def run_child(body, cpu_seconds, **environment):
    """The lines the child printed; it must end by itself, within its CPU-seconds."""
    code = PROLOGUE.format(cpu=cpu_seconds, here=HERE) + textwrap.dedent(body)
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=10 * cpu_seconds,
                           env={**os.environ, **environment},
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    assert child.returncode == 0, child.stderr[-3000:]
    return child.stdout.splitlines()


def weekly_curve(index, currency, count):
    return (f"[f'OIS_{currency}_{index}_{{k}}W' for k in range(1, {count + 1})]", index)


# A curve's solve holds matrices of its pillars by its pillars: a curve of more pillars than
# the bound, or curves built together of more in all, are refused before a quote is read.
# 6,000 monthly or 100,000 daily pillars reach past the 200 years a quote may reach first.
@pytest.mark.parametrize("curves, expected", [
    ([weekly_curve("SOFR", "USD", 2001)],
     r"Curve SOFR lists 2001 quotes, more than the 2000 pillars a curve may have"),
    ([weekly_curve("SOFR", "USD", 1500), weekly_curve("ESTR", "EUR", 1500), weekly_curve("SONIA", "GBP", 1001)],
     r"The 3 curves built together list 4001 quotes, more than the 4000 pillars curves built together may have "
     r"\(.*\); the largest is SOFR with 1500: build them from fewer quotes"),
    ([("[f'OIS_USD_SOFR_{k}M' for k in range(1, 6001)]", "SOFR")],
     r"Quote 'OIS_USD_SOFR_2401M' at position 2400 of the store: tenor 2401M takes its dates from the reference "
     r"date 2025-01-02 to 2225-02-02, more than 200 years from it"),
    ([("[f'OIS_USD_SOFR_{k}D' for k in range(1, 100001)]", "SOFR")],
     r"Quote 'OIS_USD_SOFR_73049D' at position 73048 of the store: tenor 73049D takes its dates .* more than "
     r"200 years from it"),
])
def test_a_curve_of_too_many_pillars_is_refused_before_it_is_solved(curves, expected):
    lists = ", ".join(f"({quotes}, {index!r})" for quotes, index in curves)
    lines = run_child(f"""
        curves = [{lists}]
        def build():
            quotes = store([name for names, _ in curves for name in names])
            with PricingContext(quotes, [CurveConfiguration.from_dict({{"market_index": index, "quotes": names}})
                                         for names, index in curves]):
                pass
        print(outcome(build))
        """, cpu_seconds=20)
    assert re.search(expected, lines[-1]), lines


def test_a_scripted_product_is_bounded_as_a_whole():
    # Ten events each within the bound of one event's code: 40 MB of code in all.
    lines = run_child("""
        event = "v = 1;" + " " * (4194304 - 6)
        record = {"events": [{"date": f"2026-{m:02d}-02", "code": event} for m in range(1, 11)],
                  "currency": "USD", "models": []}
        print(outcome(lambda: ScriptedProduct.from_dict(record)))
        record["events"] = record["events"][:1]
        print(outcome(lambda: ScriptedProduct.from_dict(record)))
        """, cpu_seconds=20)
    assert lines == ["refused: Parsing error: code of 10 events of 41943040 bytes in all is longer than the "
                     "4194304 bytes a product's code may hold", "made"]


# Tenors a Date holds but that no curve can be built to are refused where the store is read.
@pytest.mark.parametrize("identifier, tenor", [
    ("OIS_USD_SOFR_260116Y", "260116Y"), ("OIS_USD_SOFR_3000000M", "3000000M"), ("OIS_USD_SOFR_100000Y", "100000Y"),
    ("Swap_USD_TermSOFR3m_260116Y", "260116Y"), ("FixedRateDeposit_USD_SOFR_260116Y", "260116Y"),
    ("Swaption_USD_SOFR_150Y_60Y_ATM_Normal", "60Y"), ("OIS_USD_SOFR_-201Y", "-201Y"),
])
def test_a_tenor_past_the_reach_of_a_quote_is_refused_where_the_store_is_read(identifier, tenor):
    lines = run_child(f"print(outcome(lambda: store([{identifier!r}])))", cpu_seconds=5)
    assert re.fullmatch(rf"refused: Invalid value error: Quote '{identifier}' at position 0 of the store: "
                        rf"(tenor|accrual period) {tenor} takes its dates from the reference date 2025-01-02 to "
                        rf"[-+]?\d+-\d\d-\d\d, more than 200 years from it, the furthest a quote may reach; give a "
                        rf"shorter (tenor|accrual period)", lines[-1]), lines


# A record with many keys it does not know reads in time in proportion to its text and warns
# once, naming the first keys with their places and counting them all (100,000 keys took 164
# CPU-seconds and gave 100,000 warnings).
@pytest.mark.parametrize("read, record, struct", [
    ("CsaTerms.from_json", {"collateral_index": "SOFR", "collateral_currency": "USD", "credit_spread": 0.01, "recovery": 0.4},
     "CsaTerms"),
    ("QuoteStore.from_json", {"reference_date": "2025-01-02", "quotes": []}, "QuoteStoreRecords"),
    ("FixingStore.from_json", {"values": {}}, "FixingStore"),
])
def test_a_record_of_many_unknown_keys_is_read_in_linear_time_with_one_warning(read, record, struct):
    lines = run_child(f"""
        record = {record!r}
        record.update({{f"unknown{{k}}": k for k in range(100000)}})
        path = os.path.join(tempfile.mkdtemp(), "record.json")
        with open(path, "w") as file:
            json.dump(record, file)
        with warnings.catch_warnings(record=True) as heard:
            warnings.simplefilter("always")
            {read}(path)
        print(len(heard))
        print(heard[0].message)
        """, cpu_seconds=10)
    assert lines[0] == "1"
    assert re.fullmatch(rf".*: unknown field `unknown0` of struct {struct} ignored at line 1 column \d+; unknown "
                        rf"field `unknown1` of struct {struct} ignored at line 1 column \d+; unknown field `unknown2` "
                        rf"of struct {struct} ignored at line 1 column \d+; 100000 unknown fields of struct {struct} "
                        rf"ignored in all", lines[1]), lines


def test_fx_records_of_many_unknown_keys_warn_once_each():
    lines = run_child("""
        records = [{"base": "EUR", "quote": "USD", "rate": 1.1, **{f"k{i}": i for i in range(50000)}},
                   {"base": "GBP", "quote": "USD", "rate": 1.3, "note": 1}]
        path = os.path.join(tempfile.mkdtemp(), "fx.json")
        with open(path, "w") as file:
            json.dump(records, file)
        with warnings.catch_warnings(record=True) as heard:
            warnings.simplefilter("always")
            FxStore.from_json(path)
        for warning in heard:
            print(warning.message)
        """, cpu_seconds=10)
    assert len(lines) == 2, lines
    assert lines[0].endswith("50000 unknown fields of struct FxRateRecord ignored in all"), lines
    assert re.fullmatch(r".*: unknown field `note` of struct FxRateRecord ignored at line 1 column \d+", lines[1])


def test_a_netting_set_that_runs_out_of_memory_is_refused_by_name():
    # 2,290 20-year swaps on a monthly grid on one worker: counted at about 3.7 GB, under the
    # bound, they take about 2.2 GB, more than the child may have. The allocation that fails
    # names the set, its count and what to change (it was an internal fault).
    lines = run_child("""
        from explore_market import context
        config = XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                                         "parameter_source": {"Fixed": {"sigma": 0.01}}}],
                                      "n_paths": 8, "seed": 7, "frequency": "Monthly"})
        starts = [f"{2025 + k // 336}-{2 + k // 28 % 11:02d}-{1 + k % 28:02d}" for k in range(2290)]
        trades = [Trade(Swap(f"B{k}", start, f"{int(start[:4]) + 20}{start[4:]}", 1e7, 0.035, "USD", "SOFR"),
                        "2025-01-02", "PayShort") for k, start in enumerate(starts)]
        ctx = context(simulations=[])
        def run():
            with ctx:
                ctx.run_xva(config, [NettingSet("big", trades, CsaTerms("SOFR", "USD", 0.01, 0.4))])
        print(outcome(run))
        """, cpu_seconds=90, CORVANE_XVA_WORKERS="1")
    assert re.fullmatch(r"refused: Evaluation error: Netting set 'big' ran out of memory on its workers \(its "
                        r"working memory was counted at about \d+ MB with 1 worker\); split it into smaller netting "
                        r"sets, use a coarser frequency or give the process more memory", lines[-1]), lines


def test_a_netting_set_of_bonds_is_counted_with_its_recorded_discounts():
    # 3,825 20-year bonds at a z-spread, monthly: counted at about 4 GB without the
    # discounts their spreads record at every date, they took more than 15 GB. Counted
    # with them, the set is refused before any of it is set up.
    lines = run_child("""
        from corvane import BondPricingAnchor, FixedRateBond
        from explore_market import context
        config = XvaConfig.from_dict({"model_configs": [{"market_index": "SOFR", "lambda": 0.03,
                                                         "parameter_source": {"Fixed": {"sigma": 0.01}}}],
                                      "n_paths": 8, "seed": 7, "frequency": "Monthly"})
        starts = [f"{2025 + k // 336}-{2 + k // 28 % 11:02d}-{1 + k % 28:02d}" for k in range(3825)]
        trades = [Trade(FixedRateBond(f"F{k}", start, f"{int(start[:4]) + 20}{start[4:]}", 1e7, 0.04, "USD"),
                        "2025-01-02", "LongReceive").with_pricing_anchor(BondPricingAnchor.z_spread(0.004))
                  for k, start in enumerate(starts)]
        ctx = context(simulations=[])
        def run():
            with ctx:
                ctx.run_xva(config, [NettingSet("bonds", trades, CsaTerms("SOFR", "USD", 0.01, 0.4))])
        print(outcome(run))
        """, cpu_seconds=30, CORVANE_XVA_WORKERS="1")
    assert re.fullmatch(r"refused: Invalid value error: Netting set 'bonds' needs about \d+ MB of working memory "
                        r"with 1 worker, above the bound of 4096 MB; .*", lines[-1]), lines
