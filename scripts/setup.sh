#!/usr/bin/env bash
# Idempotent set-up of a development machine: Debian packages, a Python 3.13,
# .venv with the build and test tools, and the package built and installed into it.
# Usage: scripts/setup.sh [--no-install]   (--no-install stops before building)
set -euo pipefail
cd "$(dirname "$0")/.."

DEB_PACKAGES=(g++ cmake ninja-build pkg-config libicu-dev libre2-dev
              nlohmann-json3-dev robin-map-dev libgtest-dev libgmock-dev
              ccache)

missing=()
for p in "${DEB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing Debian packages: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

find_python() {
    if command -v python3.13 >/dev/null 2>&1 && python3.13 -c 'import sys' >/dev/null 2>&1; then
        command -v python3.13
        return
    fi
    if command -v pyenv >/dev/null 2>&1; then
        local root
        root=$(pyenv root)
        for v in "$root"/versions/3.13*; do
            [ -x "$v/bin/python3.13" ] && { echo "$v/bin/python3.13"; return; }
        done
        echo "setup: installing Python 3.13 with pyenv" >&2
        pyenv install -s 3.13 >&2
        for v in "$root"/versions/3.13*; do
            [ -x "$v/bin/python3.13" ] && { echo "$v/bin/python3.13"; return; }
        done
    fi
    echo "setup: no Python 3.13 found (install python3.13 or pyenv)" >&2
    exit 1
}

if [ ! -x .venv/bin/python ] || ! .venv/bin/python -c 'import sys; assert sys.version_info[:2] == (3, 13)' 2>/dev/null; then
    PY=$(find_python)
    echo "setup: creating .venv with $PY"
    rm -rf .venv
    "$PY" -m venv .venv
fi

# Build and test tools; the stamp keeps repeated runs quick.
TOOLS="pip>=24 scikit-build-core>=0.10 cmake>=3.21 ninja pytest>=8 pytest-xdist>=3 hypothesis>=6 mypy>=1.11 numpy>=2 pandas>=2 scipy>=1.11 dask[dataframe,distributed]>=2024.1"
stamp=.venv/.vorlith-tools
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$TOOLS" ]; then
    echo "setup: installing build and test tools into .venv"
    # shellcheck disable=SC2086
    .venv/bin/python -m pip install -q $TOOLS
    echo "$TOOLS" > "$stamp"
fi

if [ "${1:-}" != "--no-install" ]; then
    scripts/install.sh
fi
