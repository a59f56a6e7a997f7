#!/usr/bin/env bash
# Builds the package (incrementally, in build/) and installs it into .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
export CXX="${CXX:-g++}"  # the compiler every build names, so the compiler cache is shared
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}"
.venv/bin/python -m pip install -q --no-build-isolation --no-deps .
