"""The command-line tool, run as `python -m vorlith` in a child process."""

from __future__ import annotations

import csv
import io
import json
import os
import subprocess
import sys
from collections.abc import Callable
from pathlib import Path
from typing import Any

import pytest

import vorlith._core as vc
from vorlith import _cli_io
from vorlith._cli_io import Progress
from vorlith._cli_ops import split_operations
from vorlith.cli import build_parser

NAMES = ["Jonathan Smith", "", "Jon Smyth", "Maria Garcia", "SMITH, JOHN", "Mario Garcia"]
CANDIDATES = ["Jonathan Smith", "Jon Smyth", "Maria Garcia", "Marie Garcia", "Smith, John"]
has_coders = pytest.mark.skipif(not hasattr(vc, "soundex"), reason="phonetic coders not built")


def run(*args: str | bytes, stdin: bytes | str = b"") -> subprocess.CompletedProcess[str]:
    data = stdin.encode() if isinstance(stdin, str) else stdin
    limit = _limit_memory if "/dev/zero" in args else None
    proc = subprocess.run(
        [sys.executable, "-m", "vorlith", *args], input=data, capture_output=True, timeout=60,
        preexec_fn=limit,
    )  # fmt: skip
    return subprocess.CompletedProcess(
        proc.args, proc.returncode, proc.stdout.decode(), proc.stderr.decode()
    )


@pytest.fixture
def files(tmp_path: Path) -> dict[str, str]:
    paths = {}
    for name, lines in (("names", NAMES), ("candidates", CANDIDATES)):
        path = tmp_path / f"{name}.txt"
        path.write_text("\n".join(lines) + "\n", encoding="utf-8")
        paths[name] = str(path)
    bad = tmp_path / "bad.txt"
    bad.write_bytes(b"fine\nalso fine\nbad \xff byte\n")
    paths["bad"] = str(bad)
    paths["dir"] = str(tmp_path)
    paths["missing"] = str(tmp_path / "missing.txt")
    return paths


# --- match ---------------------------------------------------------------------------------


def test_match_ranks_lines_with_their_numbers(files: dict[str, str]) -> None:
    res = run("match", "Jon Smith", files["names"], "--limit", "3")
    assert res.returncode == 0 and res.stderr == ""
    header, *rows = res.stdout.splitlines()
    assert header.split() == ["score", "line", "text"]
    expected = vc.match_batch("Jon Smith", [n for n in NAMES if n], limit=3)
    numbers = {text: i for i, text in enumerate(NAMES, start=1)}  # the blank line counts
    assert [r.split(None, 2) for r in rows] == [
        [f"{score:.4f}", str(numbers[text]), text] for text, score, _ in expected
    ]


@pytest.mark.parametrize("source", [(), ("-",)])
def test_match_reads_standard_input(source: tuple[str, ...]) -> None:
    res = run("match", "Maria Garcia", *source, "--json", stdin="\n".join(NAMES))
    assert res.returncode == 0
    rows = json.loads(res.stdout)
    assert rows[0] == {"score": 1.0, "line": 4, "text": "Maria Garcia"}
    assert len(rows) == 5  # all non-blank lines, fewer than the default limit


@pytest.mark.parametrize(
    ("options", "check"),
    [
        (["--threshold", "0.9"], lambda rows: all(r["score"] >= 0.9 for r in rows)),
        (["--limit", "0"], lambda rows: len(rows) == 5),
        (["--limit", "2"], lambda rows: len(rows) == 2),
        (["--scorer", "levenshtein"], lambda rows: rows[0]["score"] == 1.0),
        (["--preprocess", "fold_case,strip_punctuation"], lambda rows: rows[0]["line"] == 5),
    ],
)
def test_match_options(
    files: dict[str, str], options: list[str], check: Callable[[list[dict[str, Any]]], bool]
) -> None:
    query = "smith john" if "--preprocess" in options else "Maria Garcia"
    res = run("match", query, files["names"], "--json", *options)
    assert res.returncode == 0, res.stderr
    assert check(json.loads(res.stdout))


def test_match_preprocessing_scores_keys_but_prints_lines(files: dict[str, str]) -> None:
    res = run("match", "smith john", files["names"], "-p", "fold_case,strip_punctuation", "-n1")
    assert res.stdout.splitlines()[1].split(None, 2) == ["1.0000", "5", "SMITH, JOHN"]


def test_match_operation_with_a_comma(files: dict[str, str]) -> None:
    res = run("match", "SMITH JOHN", files["names"], "-p", "regex_replace:,:,fold_case", "-n1")
    assert res.returncode == 0, res.stderr
    assert res.stdout.splitlines()[1].split(None, 2) == ["1.0000", "5", "SMITH, JOHN"]


@pytest.mark.parametrize("json_flag", [[], ["--json"]])
def test_match_nothing_found_exits_1(files: dict[str, str], json_flag: list[str]) -> None:
    res = run("match", "zzzz", files["names"], "--threshold", "0.99", *json_flag)
    assert res.returncode == 1 and res.stderr == ""
    assert res.stdout == ("[]\n" if json_flag else "")


# --- best ----------------------------------------------------------------------------------


def read_csv(text: str) -> list[list[str]]:
    return list(csv.reader(io.StringIO(text)))


def test_best_writes_one_row_per_matched_line(files: dict[str, str]) -> None:
    res = run("best", files["names"], files["candidates"])
    assert res.returncode == 0 and res.stderr == ""  # no progress bar off a terminal
    header, *rows = read_csv(res.stdout)
    assert header == ["a_line", "b_line", "score", "b_index"]
    expected = []
    for text in (n for n in NAMES if n):
        best = vc.match_best(text, CANDIDATES)
        assert best is not None
        b_text, score, index = best
        expected.append([text, b_text, f"{score:.6f}", str(index)])
    assert rows == expected


def test_best_threshold_preprocess_workers_and_stdin(files: dict[str, str]) -> None:
    options = ["-t", "0.99", "-p", "fold_case,strip_punctuation", "-w", "2", "-s", "token_sort"]
    res = run("best", "-", files["candidates"], *options, stdin="\n".join(NAMES))
    assert res.returncode == 0, res.stderr
    rows = read_csv(res.stdout)[1:]
    assert ["SMITH, JOHN", "Smith, John", "1.000000", "4"] in rows
    assert all(float(score) >= 0.99 for _, _, score, _ in rows)
    assert len(rows) == 4  # Jonathan Smith, Jon Smyth, Maria Garcia, SMITH, JOHN


def test_best_b_index_counts_blank_lines(tmp_path: Path, files: dict[str, str]) -> None:
    b = tmp_path / "b.txt"
    b.write_text("\n\nMaria Garcia\n")
    res = run("best", files["names"], str(b), "-t", "1")
    assert read_csv(res.stdout)[1:] == [["Maria Garcia", "Maria Garcia", "1.000000", "2"]]


def test_best_top_k_writes_the_k_best_of_every_line_best_first(files: dict[str, str]) -> None:
    res = run("best", files["names"], files["candidates"], "--top-k", "3", "-s", "levenshtein")
    assert res.returncode == 0 and res.stderr == ""
    expected = []
    for text in (n for n in NAMES if n):
        found = vc.match_batch(text, CANDIDATES, scorer="levenshtein", limit=3)
        expected += [[text, b_text, f"{score:.6f}", str(index)] for b_text, score, index in found]
    assert read_csv(res.stdout)[1:] == expected


def test_best_over_several_chunks_equals_a_match_best_per_line(tmp_path: Path) -> None:
    a_lines = [f"{NAMES[i % len(NAMES)]} {i % 7}".strip() for i in range(300)]
    b_lines = [f"{c} {i}" for i, c in enumerate(CANDIDATES * 20)]
    a, b = tmp_path / "a.txt", tmp_path / "b.txt"
    a.write_text("\n".join(a_lines) + "\n")
    b.write_text("\n".join(b_lines) + "\n")
    res = run("best", str(a), str(b), "-t", "0.8")
    assert res.returncode == 0, res.stderr
    expected = []
    for text in a_lines:
        best = vc.match_best(text, b_lines, threshold=0.8)
        if best is not None:
            expected.append([text, best[0], f"{best[1]:.6f}", str(best[2])])
    assert read_csv(res.stdout)[1:] == expected


def test_match_top_k_equals_the_limited_ranking(files: dict[str, str]) -> None:
    res = run("match", "Jon Smith", files["names"], "--top-k", "2", "-t", "0.5")
    assert res.returncode == 0 and res.stderr == ""
    plain = run("match", "Jon Smith", files["names"], "--limit", "2", "-t", "0.5")
    assert res.stdout == plain.stdout


def test_best_nothing_found_exits_1(files: dict[str, str]) -> None:
    res = run("best", files["names"], files["candidates"], "-t", "1.5")
    assert res.returncode == 1 and res.stderr == ""
    assert read_csv(res.stdout) == [["a_line", "b_line", "score", "b_index"]]


def test_best_stops_quietly_when_the_reader_goes_away(files: dict[str, str]) -> None:
    big = Path(files["dir"]) / "big.txt"
    big.write_text("\n".join(f"name number {i}" for i in range(20000)) + "\n")
    cmd = f"'{sys.executable}' -m vorlith best '{big}' '{files['candidates']}' | head -1"
    res = subprocess.run(["sh", "-c", cmd], capture_output=True, text=True, timeout=60)
    assert res.stdout == "a_line,b_line,score,b_index\n"
    assert res.stderr == ""


# --- compare, phonetic, clean ----------------------------------------------------------------


def test_compare_lists_every_metric() -> None:
    res = run("compare", "Jonathan Smith", "Jon Smyth")
    assert res.returncode == 0
    lines = res.stdout.splitlines()
    scores = vc.explain("Jonathan Smith", "Jon Smyth")
    table = dict(line.split() for line in lines[1 : 1 + len(scores)])
    assert lines[0].split() == ["metric", "score"]
    assert table == {name: f"{score:.4f}" for name, score in scores.items()}
    assert next(iter(table)) == "levenshtein"


@has_coders
def test_compare_lists_phonetic_codes() -> None:
    res = run("compare", "Smith", "Smyth")
    assert "soundex  " in res.stdout
    row = next(line for line in res.stdout.splitlines() if line.startswith("soundex "))
    assert row.split() == ["soundex", "yes", "S530", "S530"]


@has_coders
@pytest.mark.parametrize(
    ("args", "stdin", "expected"),
    [
        (["Robert", "Tymczak", "-a", "soundex"], "", ["Robert   R163", "Tymczak  T522"]),
        (["-a", "soundex"], "Robert\n\nAshcraft\n", ["Robert    R163", "Ashcraft  A261"]),
        (["Byrne", "--algorithm", "match_rating_approach"], "", ["Byrne  BYRN"]),
    ],
)
def test_phonetic(args: list[str], stdin: str, expected: list[str]) -> None:
    res = run("phonetic", *args, stdin=stdin)
    assert res.returncode == 0, res.stderr
    assert res.stdout.splitlines() == expected


@has_coders
def test_phonetic_all_algorithms() -> None:
    res = run("phonetic", "Smith")
    rows = [line.split(None, 2) for line in res.stdout.splitlines()]
    assert [r[1] for r in rows][:3] == ["soundex", "metaphone", "double_metaphone"]
    assert len(rows) == 10 and rows[0] == ["Smith", "soundex", "S530"]


CLEAN_CASES = [
    ("name", "Dr. Smith, John Jr.", vc.clean_name),
    ("company", "ACME Widgets & Co, Inc.", vc.clean_company),
    ("address", "12 N Main St Ste 4", vc.clean_address),
    ("email", "John.Doe+news@GMail.com", vc.normalize_email),
    ("url", "HTTP://www.Example.com:80/a/?b=2&a=1#top", vc.normalize_url),
]


@pytest.mark.parametrize(("kind", "text", "clean"), CLEAN_CASES)
def test_clean(kind: str, text: str, clean: Callable[[str], str]) -> None:
    res = run("clean", kind, text, text)
    assert res.returncode == 0, res.stderr
    assert res.stdout == f"{clean(text)}\n" * 2


def test_clean_filters_standard_input_line_by_line() -> None:
    res = run("clean", "company", stdin="Foo Inc\n\nBar GmbH\n")
    expected = [vc.clean_company("Foo Inc"), "", vc.clean_company("Bar GmbH")]
    assert res.stdout.splitlines() == expected


# --- usage ---------------------------------------------------------------------------------


@pytest.mark.parametrize("command", ["", "match", "best", "compare", "phonetic", "clean"])
def test_help(command: str) -> None:
    res = run(*filter(None, [command]), "--help")
    assert res.returncode == 0
    assert res.stdout.startswith(f"usage: vorlith {command}".rstrip())


def test_console_script_and_version() -> None:
    script = Path(sys.executable).with_name("vorlith")
    if not script.exists():
        pytest.skip("package not installed with its console script")
    res = subprocess.run([script, "--version"], capture_output=True, text=True, timeout=60)
    assert res.returncode == 0 and res.stdout.startswith("vorlith ")


# Every bad input: exit status 2 and one line on standard error, never a traceback.
ERROR_CASES = [
    (["match", "x", "{names}", "-s", "nope"],
     "invalid configuration: unknown metric: `nope`. Expected one of: levenshtein,"),
    (["best", "{names}", "{candidates}", "--scorer", "Jaro"], "unknown metric: `Jaro`"),
    (["match", "x", "{names}", "-p", "fold_case,Fold_Case"],
     "unknown operation: Fold_Case. Expected: fold_case, normalize_whitespace,"),
    (["best", "{names}", "{candidates}", "-p", "regex_replace:(:x"],
     "invalid configuration: invalid regex: "),
    (["match", "x", "{missing}"], "missing.txt: No such file or directory"),
    (["best", "{missing}", "{candidates}"], "missing.txt: No such file or directory"),
    (["best", "{names}", "{missing}"], "missing.txt: No such file or directory"),
    (["match", "x", "{dir}"], ": Is a directory"),
    (["match", "x", "{bad}"], "bad.txt: line 3, byte 5: invalid UTF-8 (0xff); use --errors"),
    (["best", "{names}", "{bad}"], "bad.txt: line 3, byte 5: invalid UTF-8"),
    (["best", "-", "-"], "A and B cannot both be standard input"),
    (["phonetic", "Smith", "-a", "Soundex"], "unknown phonetic algorithm: Soundex"),
    (["clean", "name", b"caf\xe9"], "TEXT is not valid UTF-8; use --errors replace"),
    (["match", b"\xff", "{names}"], "QUERY is not valid UTF-8"),
    (["match", "x", "{names}", "-n", "99999999999999999999999"],
     "-n/--limit: 99999999999999999999999 is too large (at most 18446744073709551615)"),
    (["best", "{names}", "{candidates}", "-w", "99999999999999999999"],
     "-w/--workers: 99999999999999999999 is too large"),
    (["compare", "a", "b", "--max-length", "18446744073709551616"], "--max-length: "),
    (["match", "x", "/dev/zero"], "/dev/zero: too large to read into memory"),
]  # fmt: skip


def _limit_memory() -> None:
    import resource

    # Reading an endless source must fail in one line, whatever memory there is.
    resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))


# An address-space limit leaves a sanitized interpreter no room for its shadow memory.
sanitized = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""), reason="ASan")


@pytest.mark.parametrize(
    ("args", "message"),
    [pytest.param(*case, marks=sanitized) if "/dev/zero" in case[0] else case
     for case in ERROR_CASES],
)  # fmt: skip
def test_bad_input(files: dict[str, str], args: list[str | bytes], message: str) -> None:
    res = run(*(a.format(**files) if isinstance(a, str) else a for a in args))
    assert res.returncode == 2, res.stdout
    assert res.stdout == ""
    assert res.stderr.count("\n") == 1 and "Traceback" not in res.stderr
    assert res.stderr.startswith(f"vorlith {args[0]!s}: ")
    assert message in res.stderr


@pytest.mark.skipif(not hasattr(os, "geteuid") or os.geteuid() == 0, reason="root reads all")
def test_unreadable_file(tmp_path: Path) -> None:
    path = tmp_path / "secret.txt"
    path.write_text("x\n")
    path.chmod(0)
    res = run("match", "x", str(path))
    assert res.returncode == 2
    assert res.stderr == f"vorlith match: {path}: Permission denied\n"


def test_bad_input_on_standard_input_names_the_line() -> None:
    res = run("clean", "name", stdin=b"ok\n\xc3\n")
    assert res.returncode == 2
    assert res.stderr == (
        "vorlith clean: standard input: line 2, byte 1: invalid UTF-8 (0xc3); "
        "use --errors replace to substitute\n"
    )


@pytest.mark.parametrize(
    ("args", "message"),
    [("match Smith {names} >&-", "vorlith match: standard output is closed\n"),
     ("match Smith {names} > /dev/full",
      "vorlith match: standard output: No space left on device\n"),
     ("--help > /dev/full", "vorlith: standard output: No space left on device\n")],
)  # fmt: skip
def test_standard_output_that_cannot_be_written(
    files: dict[str, str], args: str, message: str
) -> None:
    if "/dev/full" in args and not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    cmd = f"'{sys.executable}' -m vorlith " + args.format(names=files["names"])
    res = subprocess.run(["sh", "-c", cmd], capture_output=True, text=True, timeout=60)
    assert res.returncode == 2
    assert res.stderr == message


def test_closed_standard_input() -> None:
    cmd = f"'{sys.executable}' -m vorlith match x <&-"
    res = subprocess.run(["sh", "-c", cmd], capture_output=True, text=True, timeout=60)
    assert res.returncode == 2
    assert res.stderr == "vorlith match: standard input is closed\n"


@pytest.mark.parametrize(
    "args",
    [
        ["match", "x", "--limit", "-1"],
        ["match", "x", "--threshold", "nan"],
        ["best", "a", "b", "--workers", "0"],
        ["clean", "phone", "x"],
        ["nosuchcommand"],
        [],
    ],
)
def test_usage_errors(args: list[str]) -> None:
    res = run(*args)
    assert res.returncode == 2 and res.stdout == ""
    assert "usage: vorlith" in res.stderr and "Traceback" not in res.stderr


def test_options_end_at_double_dash(files: dict[str, str]) -> None:
    res = run("match", "-n", "1", "--", "-Smith", files["names"])
    assert res.returncode == 0 and res.stderr == ""
    [(text, score, _)] = vc.match_batch("-Smith", [n for n in NAMES if n], limit=1)
    assert res.stdout.splitlines()[1].split(None, 2) == [f"{score:.4f}", "3", text]
    assert run("clean", "--", "name", "-x").stdout == vc.clean_name("-x") + "\n"
    assert run("clean", "name", "a", "--errors", "replace", "--", "-b", "--errors").stdout == (
        "".join(vc.clean_name(t) + "\n" for t in ["a", "-b", "--errors"])
    )
    res = run("match", "--", "-Smith", files["names"], "-n", "1")  # one text too many
    assert res.returncode == 2 and "unrecognized arguments: -n 1\n" in res.stderr
    res = run("match", "-s", "--", "x", files["names"])  # a text is no option's value
    assert res.returncode == 2 and "argument -s/--scorer: expected one argument" in res.stderr


def test_compare_says_when_the_length_limit_zeroes_the_metrics() -> None:
    long = "a" * 10001
    res = run("compare", long, "a")
    assert res.returncode == 0
    assert res.stderr == (
        "vorlith compare: note: A has 10001 characters, more than the limit of 10000, "
        "so every metric scores 0.0; --max-length 0 lifts the limit\n"
    )
    assert res.stdout.splitlines()[1].split() == ["levenshtein", "0.0000"]
    res = run("compare", long, long, "--max-length", "0")
    assert res.returncode == 0 and res.stderr == ""
    assert res.stdout.splitlines()[1].split() == ["levenshtein", "1.0000"]
    res = run("compare", "abcd", "abcd", "--max-length", "3")
    assert "A has 4 and B has 4 characters, more than the limit of 3" in res.stderr


def _documented_examples() -> list[str]:
    """The command lines of the README and of every command's --help."""
    root = Path(__file__).resolve().parents[2]
    readme = (root / "README.md").read_text(encoding="utf-8")
    block = readme.split("## Command-line tool", 1)[1].split("```sh\n", 1)[1].split("```", 1)[0]
    lines = [line.split("#")[0].strip() for line in block.splitlines()]
    for parser in build_parser()[1].values():
        lines.append((parser.epilog or "").split("example:\n", 1)[-1].strip())
    return [line for line in lines if line.startswith("vorlith ")]


@pytest.mark.parametrize("line", _documented_examples())
def test_documented_examples_run_as_written(tmp_path: Path, line: str) -> None:
    root = Path(__file__).resolve().parents[2]
    (tmp_path / "examples").symlink_to(root / "examples")
    cmd = f"'{sys.executable}' -m " + line
    res = subprocess.run(["sh", "-c", cmd], capture_output=True, text=True, timeout=60,
                         cwd=tmp_path)  # fmt: skip
    assert res.returncode == 0, res.stderr
    assert res.stderr == ""


def test_errors_replace_substitutes(files: dict[str, str]) -> None:
    res = run("match", "bad byte", files["bad"], "--errors", "replace", "-n", "1")
    assert res.returncode == 0
    assert res.stdout.splitlines()[1].endswith("bad \ufffd byte")
    res = run("clean", "name", "--errors", "replace", b"caf\xe9")
    assert res.returncode == 0 and res.stdout == vc.clean_name("caf\ufffd") + "\n"


def test_examples_are_regenerated_identically(tmp_path: Path) -> None:
    root = Path(__file__).resolve().parents[2]
    script = root / "scripts" / "make_examples.py"
    subprocess.run([sys.executable, script, tmp_path], check=True, capture_output=True)
    for made in sorted(tmp_path.iterdir()):
        assert made.read_bytes() == (root / "examples" / made.name).read_bytes(), made.name
    assert len(list(tmp_path.iterdir())) == 5


# --- helpers -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    ("values", "expected"),
    [
        (["fold_case,strip_punctuation"], ["fold_case", "strip_punctuation"]),
        (["fold_case, strip_punctuation,,"], ["fold_case", "strip_punctuation"]),
        (["fold_case", "clean_name"], ["fold_case", "clean_name"]),
        (["regex_replace:a,b:c, d,fold_case"], ["regex_replace:a,b:c, d", "fold_case"]),
        (['synonym_expand:{"st":"street","rd":"road"},fold_case'],
         ['synonym_expand:{"st":"street","rd":"road"}', "fold_case"]),
        (["Fold_Case,fold_case"], ["Fold_Case", "fold_case"]),
        (["fold_case ,strip_punctuation\t", " , "], ["fold_case", "strip_punctuation"]),
        ([' synonym_expand:{"st": "street"} , fold_case'],
         ['synonym_expand:{"st": "street"}', "fold_case"]),
        # Blanks at the end of a replacement are part of it.
        (["regex_replace:-: ,fold_case "], ["regex_replace:-: ", "fold_case"]),
    ],
)  # fmt: skip
def test_split_operations(values: list[str], expected: list[str]) -> None:
    assert split_operations(values) == expected


def test_input_larger_than_half_the_available_memory_is_refused(
    monkeypatch: pytest.MonkeyPatch, files: dict[str, str]
) -> None:
    assert _cli_io._memory_cap() > 0
    monkeypatch.setattr(_cli_io, "_memory_cap", lambda: 63)
    assert len(_cli_io.read_lines(files["candidates"], "strict")) == len(CANDIDATES)  # 63 bytes
    monkeypatch.setattr(_cli_io, "_memory_cap", lambda: 20)
    with pytest.raises(_cli_io.UsageError, match="names.txt: too large to read into memory"):
        _cli_io.read_lines(files["names"], "strict")


class FakeTerminal(io.StringIO):
    def __init__(self, tty: bool) -> None:
        super().__init__()
        self.tty = tty

    def isatty(self) -> bool:
        return self.tty


@pytest.mark.parametrize(("tty", "delay", "drawn"), [(True, 0.0, True), (False, 0.0, False),
                                                     (True, 60.0, False)])  # fmt: skip
def test_progress_only_on_a_terminal_and_for_slow_work(
    tty: bool, delay: float, drawn: bool
) -> None:
    stream = FakeTerminal(tty)
    progress = Progress(4, "matching", stream=stream, delay=delay, interval=0.0)
    progress.update(2)
    assert ("50% 2/4" in stream.getvalue()) == drawn
    progress.close()
    assert stream.getvalue().endswith("\r\033[K") == drawn
    erased = stream.getvalue()
    progress.close()  # nothing left to erase
    assert stream.getvalue() == erased
