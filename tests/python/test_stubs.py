import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import corvane

ROOT = pathlib.Path(__file__).resolve().parents[2]
STUB = ROOT / "bindings" / "python" / "corvane.pyi"


def load_generator():
    found = importlib.util.spec_from_file_location("gen_stubs", ROOT / "scripts" / "gen_stubs.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def run_mypy(arguments, tmp_path, more_stubs=None):
    """mypy with the committed stub first on its search path (as a development build
    that is not pip-installed has no stub package beside the module), and any stubs
    `more_stubs` gives by module name."""
    stubs = tmp_path / "stubs"
    stubs.mkdir()
    shutil.copy(STUB, stubs / "corvane.pyi")
    for name, text in (more_stubs or {}).items():
        (stubs / f"{name}.pyi").write_text(text)
    environment = dict(os.environ, MYPYPATH=str(stubs))
    return subprocess.run([sys.executable, "-m", *arguments], capture_output=True, text=True, cwd=tmp_path,
                          env=environment)


def test_committed_stub_is_what_the_module_generates():
    # Regenerate with `python3 scripts/gen_stubs.py --write` after changing the API.
    assert load_generator().generate() == STUB.read_text()


def test_installed_package_carries_the_stub():
    installed = pathlib.Path(corvane.__file__).parent / "corvane-stubs"
    if not installed.exists():
        pytest.skip("corvane is not pip-installed here")
    assert (installed / "py.typed").exists()
    assert (installed / "__init__.pyi").read_text() == STUB.read_text()


def test_stub_matches_the_module(tmp_path):
    run = run_mypy(["mypy.stubtest", "corvane"], tmp_path)
    assert run.returncode == 0, run.stdout + run.stderr


def test_type_checker_sees_the_types(tmp_path):
    user = tmp_path / "user.py"
    user.write_text(
        "import corvane\n"
        "d: corvane.Date = corvane.Date(2025, 1, 15)\n"
        "n: int = d.year\n"
        "wrong: str = corvane.Date(2025, 1, 15).advance(1, 'Months')\n")
    run = run_mypy(["mypy", "--no-incremental", str(user)], tmp_path)
    assert run.returncode == 1
    assert 'user.py:4: error: Incompatible types in assignment (expression has type "Date", variable has type ' \
           '"str")' in run.stdout
    assert run.stdout.count("error:") == 1


def test_type_checker_takes_any_dict_read_as_a_mapping_and_sees_frames(tmp_path):
    # A dict's value type is invariant: the stub must not ask for dict[Currency | str, ...]. An index
    # may be given in its dict form, as the guides give collateral curves.
    user = tmp_path / "user.py"
    user.write_text(
        "import corvane\n"
        "names: dict[str, str] = {'USD': 'SOFR'}\n"
        "corvane.FixedIncomeDiscountPolicy(names)\n"
        "indices: dict[corvane.Currency, corvane.MarketIndex] = {}\n"
        "corvane.FixedIncomeDiscountPolicy(indices, prefer_instrument_index=False)\n"
        "anchor: dict[str, float] = {'CleanPrice': 99.0}\n"
        "pillars: dict[str, float] = {'A': 1.0}\n"
        "corvane.EvaluationResults('2025-01-02', 'X', sensitivities=pillars)\n"
        "def frames(result: corvane.XvaResult, results: corvane.EvaluationResults, t: corvane.Trade) -> None:\n"
        "    t.with_pricing_anchor(anchor)\n"
        "    reveal_type(result.xva_values)\n"
        "    reveal_type(results.cashflows)\n"
        "    reveal_type(result.exposures[0].to_dataframe())\n"
        "corvane.FixedIncomeDiscountPolicy({'USD': 1})\n"
        "def collateral(context: corvane.PricingContext) -> corvane.DiscountCurve:\n"
        "    return context.curve({'Collateral': ['EUR', 'USD']})\n")
    # pandas without its stubs is untyped: a stand-in makes the frames' type visible.
    run = run_mypy(["mypy", "--no-incremental", str(user)], tmp_path, {"pandas": "class DataFrame: ...\n"})
    lines = [line for line in run.stdout.splitlines() if line.startswith("user.py:")]
    assert lines[:3] == ['user.py:11: note: Revealed type is "pandas.DataFrame"',
                         'user.py:12: note: Revealed type is "pandas.DataFrame | None"',
                         'user.py:13: note: Revealed type is "pandas.DataFrame"'], run.stdout
    assert [line.split(": ")[0] for line in lines[3:]] == ["user.py:14"], run.stdout
