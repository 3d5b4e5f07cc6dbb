import importlib.util
import pathlib
import subprocess
import sys

import corvane

ROOT = pathlib.Path(__file__).resolve().parents[2]


def load_generator():
    spec = importlib.util.spec_from_file_location("gen_stubs", ROOT / "scripts" / "gen_stubs.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_committed_stub_is_what_the_module_generates():
    # Regenerate with `python3 scripts/gen_stubs.py --write` after changing the API.
    assert load_generator().generate() == (ROOT / "bindings" / "python" / "corvane.pyi").read_text()


def test_installed_stub_matches_the_module():
    installed = pathlib.Path(corvane.__file__).parent / "corvane-stubs"
    assert (installed / "py.typed").exists()
    assert (installed / "__init__.pyi").read_text() == (ROOT / "bindings" / "python" / "corvane.pyi").read_text()
    run = subprocess.run([sys.executable, "-m", "mypy.stubtest", "corvane"], capture_output=True, text=True,
                         cwd=installed.parent.parent)
    assert run.returncode == 0, run.stdout + run.stderr


def test_type_checker_sees_the_types(tmp_path):
    user = tmp_path / "user.py"
    user.write_text(
        "import corvane\n"
        "d: corvane.Date = corvane.Date(2025, 1, 15)\n"
        "n: int = d.year\n"
        "wrong: str = corvane.Date(2025, 1, 15).advance(1, 'M')\n")
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", str(user)], capture_output=True,
                         text=True, cwd=tmp_path)
    assert run.returncode == 1
    assert 'user.py:4: error: Incompatible types in assignment (expression has type "Date", variable has type ' \
           '"str")' in run.stdout
    assert run.stdout.count("error:") == 1
