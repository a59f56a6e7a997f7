#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each for a bounded time, starting from the seed corpus in fuzz/corpus/.
# Usage: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET="${1:-30}"

missing=()
for p in clang-14 libfuzzer-14-dev libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi

BUILD=build/fuzz
CC=clang-14 CXX=clang++-14 CXXFLAGS="-fsanitize=fuzzer-no-link" \
    cmake -S . -B "$BUILD" -G Ninja -DVORLITH_BUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORLITH_SANITIZE=address,undefined >/dev/null
cmake --build "$BUILD" -j 2

status=0
for exe in "$BUILD"/fuzz/*_fuzz; do
    name=$(basename "$exe" _fuzz)
    work="$BUILD/corpus/$name"
    mkdir -p "$work"
    echo "fuzz: $name for ${SECONDS_PER_TARGET}s"
    if ! "$exe" -max_total_time="$SECONDS_PER_TARGET" -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$BUILD/$name-" "$work" "fuzz/corpus/$name" 2> "$BUILD/$name.log"; then
        echo "fuzz: $name FAILED (see $BUILD/$name.log)"
        tail -30 "$BUILD/$name.log"
        status=1
    fi
    grep -E "stat::number_of_executed_units" "$BUILD/$name.log" | sed "s/^/fuzz: $name /" || true
done
exit $status
