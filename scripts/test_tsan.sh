#!/usr/bin/env bash
# The core tests that run work on the pool (the pool itself, stop tokens, channels,
# the access gate, batch matching, blocking, the pipeline engine and the registries)
# under ThreadSanitizer. Only the core and its tests are built: an uninstrumented
# interpreter's own locking is invisible to the sanitizer, so the extension is not run.
# The core has no oneTBB: its pool is its own (vorlith/parallel/pool.hpp).
# Usage: scripts/test_tsan.sh [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/tsan
FILTER="${1:-Pool_*:Stop_*:Channel_*:AccessGate_*:Batch_*:*Blocking*:CustomBlocker*:Canopy*:SortedNeighborhood*:DedupPairs*:VorlithPipeline*:PipelineBuilder*:RegisteredComponents*:NamedRegistry*:MatchHash*:Config*}"

cmake -S . -B "$BUILD" -G Ninja -DVORLITH_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORLITH_SANITIZE=thread >/dev/null
cmake --build "$BUILD" -j 2 --target vorlith_core_tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:history_size=4:suppressions=$PWD/scripts/tsan.supp"
exec "$BUILD/tests/cpp/vorlith_core_tests" --gtest_filter="$FILTER"
