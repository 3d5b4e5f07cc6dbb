"""Every Python script in examples/ runs to a clean exit on the bundled data, with
the module under test, in a scratch directory."""
import os
import pathlib
import subprocess
import sys

import pytest

import corvane

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
# A leading underscore marks a module the scripts share, not a script.
SCRIPTS = sorted(script for script in EXAMPLES.glob("*.py") if not script.name.startswith("_"))


def module_environment():
    """The environment of a child interpreter that imports the corvane this test imports."""
    environment = dict(os.environ)
    module_directory = str(pathlib.Path(corvane.__file__).resolve().parent)
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, [module_directory, environment.get("PYTHONPATH")]))
    return environment


def test_there_are_examples():
    assert {script.name for script in SCRIPTS} >= {"demo.py", "bond.py", "cap_and_swaption.py",
                                                    "scripted_products.py", "xva_netting_set.py",
                                                    "json_round_trip.py", "custom_pricer.py", "xva_dask.py"}


# Examples that need a package beyond the module's own (scripts/setup.sh installs it).
NEEDS = {"xva_dask.py": "distributed"}


@pytest.mark.parametrize("script", SCRIPTS, ids=lambda script: script.name)
def test_example_runs(script, tmp_path):
    if script.name in NEEDS:
        pytest.importorskip(NEEDS[script.name])
    completed = subprocess.run([sys.executable, str(script)], cwd=tmp_path, env=module_environment(),
                               capture_output=True, text=True, timeout=300)
    assert completed.returncode == 0, completed.stderr
    # A module object let go on a thread other than its own reports it there.
    assert "unsendable" not in completed.stderr
    assert completed.stdout.strip()
    assert "nan" not in completed.stdout.lower().split()
