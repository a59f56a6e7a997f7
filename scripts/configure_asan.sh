#!/usr/bin/env bash
# Configures the tree built with AddressSanitizer and UndefinedBehaviorSanitizer: the core
# tests (make sanitize) and the extension modules of the sanitized pytest run
# (scripts/test_asan.sh) share it, so the core is compiled once for both.
# Usage: scripts/configure_asan.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
export CXX="${CXX:-g++}"
cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLITH_SANITIZE=address,undefined \
    -DVORLITH_BUILD_TESTS=ON -DVORLITH_BUILD_MODULE=ON -DPython_EXECUTABLE="$PWD/.venv/bin/python" \
    >/dev/null
