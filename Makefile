# make run   - set everything up and run the main job
# make test  - set everything up and run all tests (C++ core tests, then pytest)
.PHONY: run test setup dev cpp-test pytest sanitize test-asan fuzz bench examples clean

JOBS ?= 2
PY := .venv/bin/python
CPP_BUILD := build/cpp
# One sanitized tree serves the core tests and the extension of the sanitized pytest run.
ASAN_BUILD := build/asan
# Every build names the compiler alike, so the compiler cache shares the core's objects
# between the package build and the core tests.
export CXX ?= g++
# pytest runs in one process per core (pytest-xdist).
PYTEST_WORKERS ?= 2

# The examples are person and company names with typos, abbreviations and transpositions;
# folding case and punctuation first and comparing sorted tokens copes with "Smith, John".
EXAMPLE_OPTS := --scorer token_sort --threshold 0.85 \
	--preprocess fold_case,strip_punctuation,normalize_whitespace

# Person records with duplicates (entity_id is the truth): the pipeline of the shipped
# configuration, pairs kept when their posterior match probability is at least 0.9.
PERSONS_OPTS := examples/persons.csv --config examples/persons.json --classify fs-posterior:0.9 \
	--pairs --all-pairs --report build/persons_report.html

run: setup
	@mkdir -p build
	@for set in people companies; do \
	    a=examples/$${set}_a.txt; b=examples/$${set}_b.txt; out=build/$${set}_pairs.csv; \
	    echo "\$$ vorlith best $$a $$b $(EXAMPLE_OPTS)"; \
	    .venv/bin/vorlith best $$a $$b $(EXAMPLE_OPTS) > $$out || exit 1; \
	    head -20 $$out; \
	    echo "... $$(($$(wc -l < $$out) - 1)) pairs for $$(wc -l < $$a) lines, all in $$out"; \
	    echo; \
	done
	@echo '$$ vorlith match "Katherine Gordon" examples/people_b.txt --limit 5 --scorer token_sort -p ...'
	@.venv/bin/vorlith match "Katherine Gordon" examples/people_b.txt --limit 5 --scorer token_sort \
	    --preprocess fold_case,strip_punctuation,normalize_whitespace
	@echo
	@echo '$$ vorlith dedup $(PERSONS_OPTS) -o build/persons_pairs.csv'
	@.venv/bin/vorlith dedup $(PERSONS_OPTS) -o build/persons_pairs.csv
	@echo '$$ vorlith evaluate build/persons_pairs.csv --truth examples/persons.csv --entity-column entity_id'
	@.venv/bin/vorlith evaluate build/persons_pairs.csv --truth examples/persons.csv \
	    --entity-column entity_id
	@echo "(report: build/persons_report.html)"

# Regenerates examples/ (fixed seed: the files only change when the script does).
examples:
	$(PY) scripts/make_examples.py examples

test: setup cpp-test pytest

setup:
	@scripts/setup.sh

# Rebuild and reinstall the package only (no system checks).
dev:
	@scripts/install.sh

cpp-test:
	cmake -S . -B $(CPP_BUILD) -G Ninja -DVORLITH_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(CPP_BUILD) -j $(JOBS)
	ctest --test-dir $(CPP_BUILD) -j $(JOBS) --output-on-failure --no-tests=error

pytest:
	$(PY) -m pytest -q -n $(PYTEST_WORKERS) tests/python

# Core and its tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: setup
	scripts/configure_asan.sh $(ASAN_BUILD)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target vorlith_core_tests
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure --no-tests=error

# The pytest suite against the extension built with ASan and UBSan.
test-asan: setup
	scripts/test_asan.sh -n $(PYTEST_WORKERS)

# Every libFuzzer target for FUZZ_SECONDS, from the seed corpus in fuzz/corpus/.
FUZZ_SECONDS ?= 30
fuzz:
	scripts/fuzz.sh $(FUZZ_SECONDS)

# The peers we measure against (the "bench" extra of pyproject.toml).
BENCH_PEERS := rapidfuzz>=3 jellyfish>=1 anyascii>=0.3 unidecode>=1.3 recordlinkage==0.16 \
	scikit-learn>=1.3 splink==5.0.0 pybktree>=1.1 datasketch>=1.6 rbloom>=1.5

bench: setup
	$(PY) -m pip install -q $(BENCH_PEERS)
	@for f in bench/python/bench_*.py; do $(PY) $$f || exit 1; done

clean:
	rm -rf build
