"""The guide stays true to the code: the README's Python blocks run, in order, from
the repository root."""
import os
import pathlib
import re
import subprocess
import sys

import corvane

ROOT = pathlib.Path(__file__).resolve().parents[2]


def python_blocks(path):
    return re.findall(r"^```python\n(.*?)^```", path.read_text(), re.S | re.M)


def run_python(code, cwd):
    environment = dict(os.environ)
    module_directory = str(pathlib.Path(corvane.__file__).resolve().parent)
    environment["PYTHONPATH"] = os.pathsep.join(filter(None, [module_directory, environment.get("PYTHONPATH")]))
    return subprocess.run([sys.executable, "-c", code], cwd=cwd, env=environment, capture_output=True, text=True,
                          timeout=300)


def test_readme_python_blocks_run_in_order():
    blocks = python_blocks(ROOT / "README.md")
    assert blocks
    completed = run_python("\n".join(blocks), ROOT)
    assert completed.returncode == 0, completed.stderr
