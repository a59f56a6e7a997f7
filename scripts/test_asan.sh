#!/usr/bin/env bash
# The whole pytest suite against an extension built with AddressSanitizer and
# UndefinedBehaviorSanitizer. The interpreter itself is not instrumented: the runtime
# is preloaded, and leak detection is off (the interpreter keeps memory at exit). Arguments
# go to pytest (make test-asan runs it in one process per core).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build/asan
STAGE="$BUILD/stage"
PY=.venv/bin/python

scripts/configure_asan.sh "$BUILD"
cmake --build "$BUILD" -j 2 --target _core _ext _testkit

rm -rf "$STAGE"
mkdir -p "$STAGE/vorlith"
cp python/vorlith/*.py python/vorlith/*.pyi python/vorlith/py.typed "$STAGE/vorlith/"
cp -r python/vorlith/dask "$STAGE/vorlith/"
cp "$BUILD"/bindings/*.so "$STAGE/vorlith/"

export PYTHONPATH="$(realpath "$STAGE")"
export LD_PRELOAD="$(g++ -print-file-name=libasan.so):$(g++ -print-file-name=libubsan.so)"
export ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$PY" -c "import vorlith._core as c, sys; assert c.__file__.startswith('$STAGE') or '$STAGE' in c.__file__, c.__file__"
exec "$PY" -m pytest -q -p no:cacheprovider tests/python "$@"
