#!/usr/bin/env bash
# Installs what corvane needs to build and test: Debian packages (when missing) and Python packages.
set -euo pipefail

apt_packages=(cmake ninja-build g++ libeigen3-dev libtbb-dev libgtest-dev libbenchmark-dev ccache)
missing=()
for p in "${apt_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# cmake and ninja may come from pip instead of Debian.
if command -v cmake >/dev/null && command -v ninja >/dev/null; then
    missing=("${missing[@]/cmake/}"); missing=("${missing[@]/ninja-build/}")
fi
missing=(${missing[@]+"${missing[@]}"})
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing Debian packages: ${missing[*]} (a minute or two)"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python_missing=$(python3 - <<'PY'
import importlib.util
names = {"nanobind": "nanobind", "scikit_build_core": "scikit-build-core", "pytest": "pytest",
         "numpy": "numpy", "pandas": "pandas", "hypothesis": "hypothesis", "mypy": "mypy", "dask": "dask",
         "distributed": "distributed"}
print(" ".join(package for module, package in names.items() if importlib.util.find_spec(module) is None))
PY
)
if [ -n "$python_missing" ]; then
    echo "Installing Python packages: $python_missing (about a minute)"
    python3 -m pip install -q $python_missing
fi
