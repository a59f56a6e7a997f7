"""to_json / from_json round trip over random configurations.

Every builder method that can be written (all but the custom ones) is called in random
order with random arguments: awkward field names (quotes, backslashes, control and
non-ASCII characters), names the run would not resolve (stored as given), and finite
floats and integers at the edges of their ranges. Reading the text back must give a
pipeline that writes the same text.
"""

import json
import random
import sys

import pytest

import vorlith._core as vc

TEXTS = ["name", "", "a b", 'q"uote', "back\\slash", "tab\tnl\n", "\x01\x1f", "é", "名前", "🙂",
         "soundex", "jaro_winkler", "levenshtein", "year", "month", "day", "single", "average",
         "fold_case", "nope"]
FLOATS = [0.0, -0.0, 0.5, 1.0, -1.0, 0.1, 1 / 3, 1e-6, 1e-7, 2.5e-300, 5e-324, 1e22, 1e300,
          sys.float_info.max, -sys.float_info.max, 123456.789, 4.0, -4.0]
INTS = [0, 1, 2, 3, 100, 2**31, 2**53 + 1, 2**63 - 1, 2**64 - 1]


def random_call(rng):
    t = lambda: rng.choice(TEXTS)
    f = lambda: rng.choice(FLOATS) if rng.random() < 0.7 else rng.uniform(-10, 10)
    i = lambda: rng.choice(INTS)
    floats = lambda: [f() for _ in range(rng.randint(0, 4))]
    calls = [
        ("preprocess_lowercase", lambda: ([t() for _ in range(rng.randint(0, 3))],)),
        ("preprocess", lambda: (t(), [t() for _ in range(rng.randint(0, 3))])),
        ("block_exact", lambda: (t(),)),
        ("block_phonetic", lambda: (t(), t())),
        ("block_sorted_neighborhood", lambda: (t(), i())),
        ("block_qgram", lambda: (t(), i(), i())),
        ("block_lsh", lambda: (t(), i(), i())),
        ("block_canopy", lambda: (t(), f(), f(), t())),
        ("block_numeric", lambda: (t(), f())),
        ("block_trie", lambda: (t(), i(), i())),
        ("block_date", lambda: (t(), t())),
        ("compare_string", lambda: (t(), t())),
        ("compare_exact", lambda: (t(),)),
        ("compare_numeric", lambda: (t(), f())),
        ("compare_date", lambda: (t(),)),
        ("compare_phonetic", lambda: (t(), t())),
        ("classify_threshold", lambda: (f(),)),
        ("classify_weighted", lambda: (floats(), f())),
        ("classify_threshold_bands", lambda: (f(), f())),
        ("classify_weighted_bands", lambda: (floats(), f(), f())),
        ("classify_fellegi_sunter", lambda: (floats(), floats(), f(), f())),
        ("classify_fellegi_sunter_auto", lambda: (i(), f(), f())),
        ("cluster_connected_components", lambda: ()),
        ("cluster_hierarchical", lambda: (t(), f())),
        ("with_profiling", lambda: (rng.random() < 0.5,)),
    ]
    name, args = rng.choice(calls)
    return name, args()


@pytest.mark.parametrize("seed", range(200))
def test_random_configurations_round_trip(seed):
    rng = random.Random(seed)
    calls = [random_call(rng) for _ in range(rng.randint(0, 12))]
    p = vc.PyPipeline()
    for name, args in calls:
        getattr(p, name)(*args)
    text = p.to_json()
    json.loads(text)  # plain JSON
    q = vc.PyPipeline.from_json(text)
    assert q.to_json() == text, calls
    # The same calls again give the same text.
    r = vc.PyPipeline()
    for name, args in calls:
        getattr(r, name)(*args)
    assert r.to_json() == text
