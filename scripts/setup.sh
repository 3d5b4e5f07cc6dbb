#!/usr/bin/env bash
# Installs what corvane needs to build and test: Debian packages (when missing) and Python packages.
set -euo pipefail

# The library needs Eigen alone; oneTBB (libtbb-dev) is for the XVA tests and the XVA benchmark.
apt_packages=(cmake ninja-build g++ libeigen3-dev libtbb-dev libgtest-dev libbenchmark-dev ccache locales)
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

# A comma-decimal locale: the tests read and write numbers under it to show that the
# process locale never changes a number.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
    echo "Generating the de_DE.UTF-8 locale"
    SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi

python_missing=$(python3 - <<'PY'
import importlib.util
names = {"nanobind": "nanobind", "scikit_build_core": "scikit-build-core", "pytest": "pytest",
         "xdist": "pytest-xdist", "numpy": "numpy", "scipy": "scipy", "pandas": "pandas", "hypothesis": "hypothesis",
         "mypy": "mypy", "dask": "dask", "distributed": "distributed"}
print(" ".join(package for module, package in names.items() if importlib.util.find_spec(module) is None))
PY
)
if [ -n "$python_missing" ]; then
    echo "Installing Python packages: $python_missing (about a minute)"
    python3 -m pip install -q $python_missing
fi
