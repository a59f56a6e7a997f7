"""The ``vorlith`` command-line tool: fuzzy matching of lines of text from the shell.

Unix conventions: input from files or standard input (``-``), results on standard output,
messages on standard error; exit status 0 when something was found or done, 1 when nothing
was found, 2 for a usage or input error (reported in one line, never as a traceback).
"""

from __future__ import annotations

import argparse
import csv
import json
import os
import sys
from collections.abc import Callable, Iterator, Sequence
from typing import TYPE_CHECKING, Any, NoReturn

from vorlith import __version__, _cli_eval, _cli_link, _core
from vorlith._cli_io import (
    U64_MAX,
    Progress,
    UsageError,
    argument_text,
    count,
    number,
    positive_count,
    read_lines,
)
from vorlith._cli_ops import ALL_CODERS, CLEANERS, CODERS, METRICS, sparse_rows, split_operations
from vorlith._ext import match_sparse

if TYPE_CHECKING:
    from _typeshed import SupportsWrite

EXIT_OK, EXIT_NOTHING_FOUND, EXIT_USAGE = 0, 1, 2
EXIT_BROKEN_PIPE, EXIT_INTERRUPTED = 128 + 13, 128 + 2  # as if killed by SIGPIPE / SIGINT


def cmd_match(args: argparse.Namespace) -> int:
    query = argument_text(args.query, "QUERY", args.errors)
    operations = _check_names(args)
    lines = read_lines(args.file, args.errors)
    keys = _preprocess([query] + [line.text for line in lines], operations)
    if args.top_k is None:
        results = _core.match_batch(
            keys[0], keys[1:], scorer=args.scorer, threshold=args.threshold,
            limit=args.limit or None,
        )  # fmt: skip
        found = [(score, lines[index]) for _, score, index in results]
    else:
        pairs = match_sparse(
            keys[:1], keys[1:], scorer=args.scorer, threshold=_floor(args.threshold),
            top_k=args.top_k,
        )  # fmt: skip
        found = [(score, lines[index]) for score, index in next(sparse_rows(pairs, 1))]
    if args.json:
        rows = [{"score": score, "line": line.number, "text": line.text} for score, line in found]
        sys.stdout.write(json.dumps(rows, ensure_ascii=False, indent=2) + "\n")
    elif found:
        width = max(len("line"), len(str(max(line.number for _, line in found))))
        sys.stdout.write(f"{'score':<6}  {'line':>{width}}  text\n")
        for score, line in found:
            sys.stdout.write(f"{score:.4f}  {line.number:>{width}}  {line.text}\n")
    return EXIT_OK if found else EXIT_NOTHING_FOUND


def cmd_best(args: argparse.Namespace) -> int:
    operations = _check_names(args)
    if args.a == "-" and args.b == "-":
        raise UsageError("A and B cannot both be standard input")
    a_lines = read_lines(args.a, args.errors)
    b_lines = read_lines(args.b, args.errors)
    a_keys = _preprocess([line.text for line in a_lines], operations)
    b_keys = _preprocess([line.text for line in b_lines], operations)

    writer = csv.writer(sys.stdout, lineterminator="\n")
    writer.writerow(["a_line", "b_line", "score", "b_index"])
    # Rows and the bar would garble each other on a shared terminal: erase the bar first.
    shared_terminal = sys.stdout.isatty()
    progress = Progress(len(a_lines), "matching")
    found = 0
    # Every line of a chunk is scored in one job on the pool. Chunks only let the bar
    # move, and they grow, so B is handed over a few times at most; with no bar to move,
    # all of A is one chunk.
    chunks = _growing_chunks(len(a_lines)) if progress.enabled else iter([(0, len(a_lines))])
    try:
        for start, stop in chunks:
            pairs = match_sparse(
                a_keys[start:stop], b_keys, scorer=args.scorer,
                threshold=_floor(args.threshold), top_k=args.top_k, workers=args.workers or 0,
            )  # fmt: skip
            rows = sparse_rows(pairs, stop - start)
            for line, row in zip(a_lines[start:stop], rows, strict=True):
                if row and shared_terminal:
                    progress.close()
                for score, index in row:
                    b_line = b_lines[index]
                    writer.writerow([line.text, b_line.text, f"{score:.6f}", b_line.number - 1])
                    found += 1
            progress.update(stop)
    finally:
        progress.close()
    return EXIT_OK if found else EXIT_NOTHING_FOUND


def _floor(threshold: float | None) -> float:
    """The threshold of match_sparse: without one every score counts."""
    return float("-inf") if threshold is None else threshold


def _growing_chunks(total: int, first: int = 64) -> Iterator[tuple[int, int]]:
    """[start, stop) ranges covering total items, each twice as long as the one before."""
    start, size = 0, first
    while start < total:
        stop = min(total, start + size)
        yield start, stop
        start, size = stop, size * 2


def cmd_compare(args: argparse.Namespace) -> int:
    a = argument_text(args.a, "A", args.errors)
    b = argument_text(args.b, "B", args.errors)
    limit = _core.get_max_string_length()
    over = [f"{what} has {len(text)}" for what, text in (("A", a), ("B", b)) if len(text) > limit]
    if limit and over:  # otherwise a column of zeros would be the only sign of the guard
        print(
            f"vorlith compare: note: {' and '.join(over)} characters, more than the limit of "
            f"{limit}, so every metric scores 0.0; --max-length 0 lifts the limit",
            file=sys.stderr,
        )
    scores = _core.explain(a, b)
    order = {name: i for i, name in enumerate(METRICS)}
    names = sorted(scores, key=lambda name: (order.get(name, len(order)), name))
    width = max(len(name) for name in names)
    out = [f"{'metric':<{width}}  score"]
    out += [f"{name:<{width}}  {scores[name]:.4f}" for name in names]

    coders = [(name, fn) for name in ALL_CODERS if (fn := _coder(name)) is not None]
    if coders:
        codes = [(name, fn(a), fn(b)) for name, fn in coders]
        width = max(len(name) for name, _ in coders)
        # A long code (Beider-Morse lists alternatives) overflows its column rather than
        # stretching every row.
        a_width = min(24, max(len("A"), *(len(code_a) for _, code_a, _ in codes)))
        out.append("")
        out.append(f"{'coder':<{width}}  same  {'A':<{a_width}}  B")
        for name, code_a, code_b in codes:
            same = "yes" if code_a == code_b else "no"
            out.append(f"{name:<{width}}  {same:<4}  {code_a:<{a_width}}  {code_b}")
    sys.stdout.write("\n".join(out) + "\n")
    return EXIT_OK


def cmd_phonetic(args: argparse.Namespace) -> int:
    if args.algorithm is None:
        algorithms: Sequence[str] = ALL_CODERS
    elif args.algorithm in CODERS:
        algorithms = [args.algorithm]
    else:
        raise UsageError(f"unknown phonetic algorithm: {args.algorithm}")
    coders = []
    for name in algorithms:
        fn = _coder(name)
        if fn is None:
            raise UsageError(f"phonetic algorithm {name} is not available in this build")
        coders.append((name, fn))
    names = _texts(args.names, "NAME", args.errors, keep_blank=False)
    if not names:
        return EXIT_OK
    name_width = min(30, max(len(name) for name in names))
    coder_width = max(len(coder) for coder, _ in coders)
    for name in names:
        for coder, fn in coders:
            if len(coders) == 1:
                sys.stdout.write(f"{name:<{name_width}}  {fn(name)}\n")
            else:
                sys.stdout.write(f"{name:<{name_width}}  {coder:<{coder_width}}  {fn(name)}\n")
    return EXIT_OK


def cmd_clean(args: argparse.Namespace) -> int:
    clean: Callable[[str], str] = getattr(_core, CLEANERS[args.kind])
    for text in _texts(args.texts, "TEXT", args.errors, keep_blank=True):
        sys.stdout.write(clean(text) + "\n")
    return EXIT_OK


# Options whose value the module takes as an unsigned 64-bit count.
_COUNT_OPTIONS = {
    "limit": "-n/--limit", "workers": "-w/--workers", "max_length": "--max-length",
    "top_k": "--top-k",
}  # fmt: skip


def _check_counts(args: argparse.Namespace) -> None:
    for dest, option in _COUNT_OPTIONS.items():
        value = getattr(args, dest, None)
        if value is not None and value > U64_MAX:
            raise UsageError(f"{option}: {value} is too large (at most {U64_MAX})")


def _check_names(args: argparse.Namespace) -> list[str]:
    """Resolves the scorer and the operations before any input is read, so that a misspelt
    name fails at once (with the module's own message) rather than after a long read."""
    _core.explain("", "", [args.scorer])
    operations = split_operations(args.preprocess or [])
    if operations:
        _core.preprocess_batch([], operations)
    return operations


def _preprocess(texts: list[str], operations: list[str]) -> list[str]:
    return _core.preprocess_batch(texts, operations) if operations else texts


def _coder(name: str) -> Callable[[str], str] | None:
    fn = getattr(_core, CODERS[name], None)
    if fn is None:
        return None
    if name == "double_metaphone":
        return lambda s: ",".join(fn(s))
    return fn  # type: ignore[no-any-return]


def _texts(values: list[str], what: str, errors: str, keep_blank: bool) -> list[str]:
    """Command-line arguments, or without any, the lines of standard input."""
    if values:
        return [argument_text(v, what, errors) for v in values]
    return [line.text for line in read_lines("-", errors, keep_blank=keep_blank)]


# --- command line ---------------------------------------------------------------------------


# Marks a text after `--` that starts with a dash while the options are read; no argument
# from the command line can hold a NUL.
_MASK = "\0"


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        super().error(message.replace(_MASK, ""))

    def _print_message(self, message: str, file: SupportsWrite[str] | None = None) -> None:
        # argparse swallows a failed write, which would lose --help on a full disk unseen.
        if message:
            (file or sys.stderr).write(message)


def _add_max_length(p: argparse.ArgumentParser) -> None:
    p.add_argument(
        "--max-length", type=count, metavar="N",
        help="every metric scores 0.0 for a text of more than N characters (default 10000; "
        "0 for no limit)",
    )  # fmt: skip


def _add_scoring(p: argparse.ArgumentParser) -> None:
    p.add_argument(
        "-s", "--scorer", default="jaro_winkler", metavar="METRIC",
        help="similarity metric (default jaro_winkler); one of: " + ", ".join(METRICS),
    )  # fmt: skip
    p.add_argument(
        "-t", "--threshold", type=number, metavar="SCORE",
        help="keep only scores of at least SCORE (0 to 1)",
    )  # fmt: skip
    p.add_argument(
        "-p", "--preprocess", action="append", metavar="OPS",
        help="comma-separated operations applied to every text before scoring, e.g. "
        "fold_case,strip_punctuation,normalize_whitespace or clean_company "
        "(repeatable; output shows the original lines)",
    )  # fmt: skip
    _add_max_length(p)


def _add_errors(p: argparse.ArgumentParser) -> None:
    p.add_argument(
        "--errors", choices=("strict", "replace"), default="strict",
        help="input that is not valid UTF-8: strict fails (default), replace substitutes U+FFFD",
    )  # fmt: skip


def build_parser() -> tuple[argparse.ArgumentParser, dict[str, _Parser]]:
    """The tool's parser and the parsers of its commands."""
    raw = argparse.RawDescriptionHelpFormatter
    parser = _Parser(
        prog="vorlith", formatter_class=raw,
        description="Fuzzy string matching and record linkage from the shell.",
        epilog="exit status: 0 done, 1 nothing found, 2 usage or input error\n"
        "Run 'vorlith COMMAND --help' for the options of a command.",
    )  # fmt: skip
    parser.add_argument("--version", action="version", version=f"vorlith {__version__}")
    sub = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    p = sub.add_parser(
        "match", formatter_class=raw, help="rank the lines of a file against a query",
        description="Rank the lines of FILE (or standard input) by similarity to QUERY and\n"
        "print score, line number and line, best first. Blank lines are skipped.",
        epilog="example:\n  vorlith match 'Sarah Smith' examples/people_b.txt --limit 5 "
        "--threshold 0.8",
    )  # fmt: skip
    p.add_argument("query", metavar="QUERY", help="the text to look for")
    p.add_argument("file", metavar="FILE", nargs="?", default="-",
                   help="file to search; - or nothing for standard input")  # fmt: skip
    _add_scoring(p)
    p.add_argument("-n", "--limit", type=count, default=10, metavar="N",
                   help="show at most N lines, 0 for all (default 10)")  # fmt: skip
    p.add_argument("-k", "--top-k", type=count, metavar="K",
                   help="show the K best lines (equal scores: earlier line first), scored "
                   "through the sparse path; replaces --limit")  # fmt: skip
    p.add_argument("--json", action="store_true",
                   help="print a JSON array of {score, line, text} instead of a table")  # fmt: skip
    _add_errors(p)
    p.set_defaults(run=cmd_match)

    p = sub.add_parser(
        "best", formatter_class=raw, help="best match in B for every line of A (CSV)",
        description="For every line of file A, find its best match (its K best with --top-k)\n"
        "among the lines of file B (in parallel) and write CSV: a_line, b_line, score,\n"
        "b_index (the 0-based line index in B), best first for each line of A. Lines\n"
        "of A without a match at or above the threshold are left out;\n"
        "blank lines are skipped. Either file may be - for standard input. A progress\n"
        "bar appears on standard error when it is a terminal and the work takes more\n"
        "than a second.",
        epilog="example:\n  vorlith best examples/people_a.txt examples/people_b.txt -t 0.85 "
        "-s token_sort -p fold_case > pairs.csv",
    )  # fmt: skip
    p.add_argument("a", metavar="A", help="file whose lines are looked up")
    p.add_argument("b", metavar="B", help="file whose lines are the candidates")
    _add_scoring(p)
    p.add_argument("-k", "--top-k", type=count, default=1, metavar="K",
                   help="write the K best matches of every line of A, best first (default 1; "
                   "equal scores: earlier line of B first)")  # fmt: skip
    p.add_argument("-w", "--workers", type=positive_count, metavar="N",
                   help="worker threads (default: one per core)")  # fmt: skip
    _add_errors(p)
    p.set_defaults(run=cmd_best)

    p = sub.add_parser(
        "compare", formatter_class=raw, help="every metric and phonetic code for two strings",
        description="Score two strings with every metric and show their codes under every\n"
        "phonetic algorithm.",
        epilog="example:\n  vorlith compare 'Jonathan Smith' 'Jon Smyth'",
    )  # fmt: skip
    p.add_argument("a", metavar="A", help="first string")
    p.add_argument("b", metavar="B", help="second string")
    _add_max_length(p)
    _add_errors(p)
    p.set_defaults(run=cmd_compare)

    p = sub.add_parser(
        "phonetic", formatter_class=raw, help="phonetic codes of names",
        description="Print the phonetic codes of names, one line per name and algorithm.\n"
        "Without NAME arguments the names are read from standard input, one per line.\n"
        "Double Metaphone shows its primary and alternate code, Daitch-Mokotoff and\n"
        "Beider-Morse all their alternatives.",
        epilog="example:\n  vorlith phonetic Smith Schmidt Smyth --algorithm soundex",
    )  # fmt: skip
    p.add_argument("names", metavar="NAME", nargs="*", help="names to encode")
    p.add_argument("-a", "--algorithm", metavar="ALGORITHM",
                   help="one algorithm instead of all: " + ", ".join(CODERS))  # fmt: skip
    _add_errors(p)
    p.set_defaults(run=cmd_phonetic)

    p = sub.add_parser(
        "clean", formatter_class=raw, help="clean names, companies, addresses, e-mails, URLs",
        description="Print each TEXT cleaned for matching, one per line. Without TEXT\n"
        "arguments the lines of standard input are cleaned, one output line per input\n"
        "line.",
        epilog="example:\n  vorlith clean company 'ACME Widgets, Inc.' 'Smith & Sons Ltd'",
    )  # fmt: skip
    p.add_argument("kind", metavar="KIND", choices=tuple(CLEANERS),
                   help="one of: " + ", ".join(CLEANERS))  # fmt: skip
    p.add_argument("texts", metavar="TEXT", nargs="*", help="texts to clean")
    _add_errors(p)
    p.set_defaults(run=cmd_clean)
    _add_linkage_commands(sub, raw)
    return parser, sub.choices


def cmd_dedup(args: argparse.Namespace) -> int:
    return _cli_link.run(args, "dedup")


def cmd_link(args: argparse.Namespace) -> int:
    return _cli_link.run(args, "link")


def cmd_evaluate(args: argparse.Namespace) -> int:
    return _cli_eval.evaluate(args)


_PIPELINE_HELP = """pipeline (from --config, from the flags, or both: flags add to the file):
  --block KIND:FIELD[:PARAM[,PARAM]]   repeatable; KIND: exact, a phonetic algorithm
        (soundex, metaphone, nysiis, ...), sorted[:window], qgram[:q,threshold],
        trie[:min_prefix_len,max_frequency], lsh[:num_hashes,num_bands],
        numeric[:bucket_size], date[:year|month|day], canopy[:t_tight,t_loose,metric]
  --compare METRIC:FIELD               repeatable; any metric name (jaro_winkler, ...),
        exact, numeric[:max_diff] (numeric:FIELD:5), date, or a phonetic algorithm
  --classify RULE                      threshold:T (mean score >= T), bands:U:L,
        fs-auto (Fellegi-Sunter with EM, bands at +-4: weakly supported pairs come out
        "possible"), fs-posterior[:P] (u from random record pairs, m and the match
        proportion by EM, missing values neutral; a match when the posterior match
        probability is >= P, default 0.9; the score is that probability)
  --cluster components | hierarchical:LINKAGE[:T]   (dedup; LINKAGE single, complete, average)
--save-config FILE writes the pipeline as JSON (the format of PyPipeline.to_json). The
format has no posterior rule: with fs-posterior it can only write a plain Fellegi-Sunter
classifier with the estimated m and u (two levels: score >= 0.5 agrees) and both bands at
the weight of the posterior cut, which approximates the rule and estimates nothing anew.

A CSV input has a header row; the id column is the first unless --id-column names it;
every other column is a field, an empty cell a missing value. Files ending in .parquet
are read with pyarrow when it is installed. A summary (records, candidate pairs, reduction
ratio, matches, clusters, time per stage) goes to standard error; a progress line too, on
a terminal, for runs over a second."""


def _add_pipeline_options(p: argparse.ArgumentParser) -> None:
    p.add_argument("--config", metavar="FILE", help="pipeline configuration (JSON)")
    p.add_argument("--block", action="append", metavar="KIND:FIELD[:PARAM]",
                   help="add a blocker (repeatable)")  # fmt: skip
    p.add_argument("--compare", action="append", metavar="METRIC:FIELD",
                   help="add a comparator (repeatable)")  # fmt: skip
    p.add_argument("--classify", metavar="RULE",
                   help="threshold:T | bands:U:L | fs-auto | fs-posterior[:P]")  # fmt: skip
    p.add_argument("--save-config", metavar="FILE", help="write the pipeline as JSON")
    p.add_argument("--id-column", metavar="NAME", help="column of record ids (default: first)")
    p.add_argument("-o", "--output", metavar="FILE", help="output file (default standard output)")
    p.add_argument("--include-possible", action="store_true",
                   help="keep the pairs classed possible as well as the matches")  # fmt: skip
    p.add_argument("--all-pairs", action="store_true",
                   help="with pairs output, write every candidate pair (non-matches too), "
                   "for the blocking figures of evaluate")  # fmt: skip
    p.add_argument("--report", metavar="FILE.html",
                   help="write a self-contained HTML report with charts")  # fmt: skip
    p.add_argument("-q", "--quiet", action="store_true", help="no summary on standard error")
    _add_errors(p)


def _add_linkage_commands(sub: Any, raw: type[argparse.HelpFormatter]) -> None:
    p = sub.add_parser(
        "dedup", formatter_class=raw, help="find duplicate records in a CSV file",
        description="Find the records of FILE that describe the same entity: blocking,\n"
        "comparison, classification, clustering. Writes the input rows with a cluster_id\n"
        "column (a record in no cluster gets an id of its own), or with --pairs the\n"
        "matched pairs: left_id, right_id, score, class, one column per comparator.\n\n"
        + _PIPELINE_HELP,
        epilog="example:\n  vorlith dedup examples/persons.csv --config examples/persons.json "
        "--classify fs-posterior:0.9 --pairs -q",
    )  # fmt: skip
    p.add_argument("file", metavar="FILE", help="CSV or Parquet file; - for standard input")
    _add_pipeline_options(p)
    p.add_argument("--cluster", metavar="HOW",
                   help="components | hierarchical:LINKAGE[:T] (default components)")  # fmt: skip
    p.add_argument("--pairs", action="store_true", help="write the matched pairs, not rows")
    p.set_defaults(run=cmd_dedup)

    p = sub.add_parser(
        "link", formatter_class=raw, help="link the records of two CSV files",
        description="Find the pairs of records, one from A and one from B, that describe the\n"
        "same entity, and write them: left_id, right_id, score, class, one column per\n"
        "comparator.\n\n" + _PIPELINE_HELP,
        epilog="example:\n  vorlith link examples/persons.csv examples/persons.csv "
        "--block soundex:surname --compare jaro_winkler:first_name --compare exact:dob "
        "--classify fs-posterior --best -q",
    )  # fmt: skip
    p.add_argument("a", metavar="A", help="CSV or Parquet file (left records)")
    p.add_argument("b", metavar="B", help="CSV or Parquet file (right records)")
    _add_pipeline_options(p)
    p.add_argument("--best", action="store_true",
                   help="keep only the best right record of every left record")  # fmt: skip
    p.set_defaults(run=cmd_link, pairs=True)

    p = sub.add_parser(
        "evaluate", formatter_class=raw, help="precision, recall and F1 against the truth",
        description="Compare the output of dedup or link (pairs, or rows with cluster_id)\n"
        "with the truth: pairwise precision, recall and F1; with every candidate pair\n"
        "listed (--all-pairs) the pairs completeness and reduction ratio of the\n"
        "blocking; B-cubed precision and recall of the clusters.\n"
        "The truth is a CSV of true pairs (its first two columns), or with\n"
        "--entity-column a table whose column of entity ids groups the records.",
        epilog="examples (pairs with every candidate, then their evaluation):\n"
        "  vorlith dedup examples/persons.csv --config examples/persons.json "
        "--classify fs-posterior --pairs --all-pairs -o pairs.csv\n"
        "  vorlith evaluate pairs.csv --truth examples/persons.csv --entity-column entity_id",
    )  # fmt: skip
    p.add_argument("results", metavar="RESULTS", help="output of vorlith dedup or link")
    p.add_argument("--truth", required=True, metavar="FILE", help="true pairs, or entities")
    p.add_argument("--entity-column", metavar="NAME", help="column of entity ids in FILE")
    p.add_argument("--id-column", metavar="NAME",
                   help="column of record ids (default: the first)")  # fmt: skip
    p.add_argument("--records", type=count, metavar="N",
                   help="number of records, for the reduction ratio (default: the rows of "
                   "the truth table)")  # fmt: skip
    p.add_argument("--include-possible", action="store_true",
                   help="count pairs classed possible as predicted matches")  # fmt: skip
    p.add_argument("--json", action="store_true", help="print the figures as JSON")
    _add_errors(p)
    p.set_defaults(run=cmd_evaluate)


def _parse_command(parser: argparse.ArgumentParser, argv: list[str]) -> argparse.Namespace:
    """Options may stand between the texts of a command (`clean name -a x y`), which a parser
    that reads them intermixed allows; after `--` every argument is a text, even one that
    starts with a dash (`match -- -Smith file`), which that parser does not honour by itself.
    """
    if "--" not in argv:
        return parser.parse_intermixed_args(argv)
    cut = argv.index("--")
    head, texts = argv[:cut], argv[cut + 1 :]
    for action in parser._actions:  # `-s -- x`: a text is no option's value
        if head and head[-1] in action.option_strings and action.nargs != 0:
            parser.error(f"argument {'/'.join(action.option_strings)}: expected one argument")
    masked = [_MASK + t if t.startswith("-") else t for t in texts]
    args = parser.parse_intermixed_args(head + masked)
    for dest, value in vars(args).items():
        if isinstance(value, str):
            setattr(args, dest, value.removeprefix(_MASK))
        elif isinstance(value, list):
            setattr(args, dest, [v.removeprefix(_MASK) if isinstance(v, str) else v for v in value])
    return args


def _output_failed(who: str, exc: OSError) -> int:
    """Reports standard output failing, and points it at the null device, so that what is
    still buffered for it cannot fail again when the interpreter exits."""
    if not isinstance(exc, BrokenPipeError):  # the reader went away (`| head`): stop quietly
        # Input errors are UsageErrors already: this is standard output (a full disk).
        print(f"{who}: standard output: {exc.strerror or exc}", file=sys.stderr)
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.close(devnull)
    return EXIT_BROKEN_PIPE if isinstance(exc, BrokenPipeError) else EXIT_USAGE


def main(argv: list[str] | None = None) -> int:
    parser, commands = build_parser()
    argv = sys.argv[1:] if argv is None else list(argv)
    try:
        if argv and argv[0] in commands:
            args = _parse_command(commands[argv[0]], argv[1:])
            args.command = argv[0]
        else:
            args = parser.parse_args(argv)
    except SystemExit as exc:  # --help, --version and usage errors
        try:
            if sys.stdout is not None:
                sys.stdout.flush()
        except OSError as err:
            return _output_failed("vorlith", err)
        return exc.code if isinstance(exc.code, int) else EXIT_USAGE
    except OSError as exc:  # writing --help or --version
        return _output_failed("vorlith", exc)
    reconfigure = getattr(sys.stdout, "reconfigure", None)
    if reconfigure is not None:
        # Input is UTF-8, so is output, whatever the locale says.
        reconfigure(encoding="utf-8")
    try:
        if sys.stdout is None:  # started with standard output closed
            raise UsageError("standard output is closed")
        _check_counts(args)
        if getattr(args, "max_length", None) is not None:
            _core.set_max_string_length(args.max_length)
        status: int = args.run(args)
        sys.stdout.flush()
        return status
    except (UsageError, ValueError, OverflowError) as exc:
        # ValueError carries the module's own message: an unknown scorer or operation, or an
        # operation that fails on some text.
        print(f"vorlith {args.command}: {exc}", file=sys.stderr)
        return EXIT_USAGE
    except MemoryError:
        print(f"vorlith {args.command}: out of memory", file=sys.stderr)
        return EXIT_USAGE
    except OSError as exc:
        return _output_failed(f"vorlith {args.command}", exc)
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
