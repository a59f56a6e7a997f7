"""Valid arguments for any host function, derived from its signature (shared by the
property and leak tests)."""

import inspect

import vorlith._core as vc

LIST_PARAMS = {"candidates", "strings", "corpus", "queries", "choices"}
LIST_FUNCTIONS = {"cdist", "cdist_arrow", "pairwise_similarity"}
UINT_PARAMS = {"n", "max_distance", "limit", "workers", "offset", "buffer_size", "max_len"}
# Parameters of the clustering and training functions, with values that work for each.
CLUSTER_ARGS = {"num_nodes": 3, "similarities": [(0, 1, 0.9), (1, 2, 0.4)], "min_similarity": 0.5,
                "min_samples": 1, "extract_threshold": 0.5, "labels": [True, False],
                "vectors": [[0.9, 0.2], [0.1, 0.3]],
                "m_probs": [0.9, 0.9], "u_probs": [0.1, 0.1], "p_match": 0.1}

def _pipeline():
    p = vc.PyPipeline()
    p.block_exact("name")
    p.compare_string("name")
    return p


def _records():
    out = [vc.PyRecord(str(i)) for i in range(3)]
    for r in out:
        r.set_field("name", "Ann")
    return out


def _slots():
    import vorlith._ext as vx

    return vx.level_slots(_pipeline(), [0.5], _records())


# Parameters of the table helpers of vorlith._ext.
TABLE_ARGS = {"results": [], "ids": ["1", "2"], "columns": {"name": ["Ann", None]},
              "pipeline": _pipeline(), "bounds": [0.5], "left": _records(),
              "records": _records(), "slots": _slots(), "keep": [0, 1, 2]}
# Functions that change process-wide state; callers exercise them on their own.
STATEFUL = {"set_max_string_length", "register_metric", "unregister_metric"} | {
    f"{verb}_{kind}" for verb in ("register", "unregister")
    for kind in ("blocker", "comparator", "classifier", "preprocessor", "tokenizer")}


def is_list_param(fn_name, param_name):
    return param_name in LIST_PARAMS or (fn_name in LIST_FUNCTIONS and param_name in ("a", "b"))


def good_arguments(fn_name, fn):
    """Arguments for every required parameter of fn that make the call succeed."""
    good = {}
    for p in inspect.signature(fn).parameters.values():
        if p.default is not inspect.Parameter.empty:
            continue
        if p.name in CLUSTER_ARGS:
            good[p.name] = CLUSTER_ARGS[p.name]
        elif p.name in TABLE_ARGS:
            good[p.name] = TABLE_ARGS[p.name]
        elif is_list_param(fn_name, p.name):
            good[p.name] = ["abc", "Müller", "東京"]
        elif p.name in UINT_PARAMS:
            good[p.name] = 1
        elif p.name == "operations":
            good[p.name] = ["fold_case"]
        elif p.name == "vectors":
            good[p.name] = [[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]]
        elif p.name == "table":
            good[p.name] = {"st": "street"}
        else:
            good[p.name] = "abc"
    return good
