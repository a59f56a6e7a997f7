"""The ``--report`` page of ``vorlith dedup`` and ``vorlith link``: one self-contained HTML
file whose charts are inline SVG (no script, no style sheet or font from the network).

Charts, each an ``<svg>`` with a fixed id: ``chart-scores`` (histogram of the classifier
score of every candidate pair, by class), ``chart-comparators`` (m and u of each
comparator when the classifier has them, else its mean score among matches and among the
other pairs), ``chart-blockers`` (candidate pairs per blocker) and ``chart-clusters``
(number of clusters by size).
"""

from __future__ import annotations

import math
from collections import Counter
from collections.abc import Sequence
from html import escape
from typing import Any

from vorlith._cli_io import UsageError

CHART_IDS = ("chart-scores", "chart-comparators", "chart-blockers", "chart-clusters")

_COLORS = {"match": "#2b8a3e", "possible": "#e8a317", "non_match": "#868e96",
           "m": "#1971c2", "u": "#e03131", "other": "#868e96"}  # fmt: skip
_W, _H, _PAD_L, _PAD_B, _PAD_T = 720, 260, 56, 64, 16


def _fmt(v: float) -> str:
    if abs(v) >= 100 or v == int(v):
        return f"{v:,.0f}"
    return f"{v:.3g}"


def bars(
    chart_id: str,
    labels: Sequence[str],
    series: Sequence[tuple[str, str, Sequence[float]]],
    stacked: bool = False,
    title: str = "",
) -> str:
    """A bar chart as inline SVG: one group of bars per label, one bar per series (or the
    series stacked), with a y axis from 0 and a legend."""
    n = max(1, len(labels))
    if stacked:
        top = max([sum(s[2][i] for s in series) for i in range(len(labels))] or [0.0])
    else:
        top = max([v for s in series for v in s[2]] or [0.0])
    top = top if top > 0 else 1.0
    plot_w, plot_h = _W - _PAD_L - 10, _H - _PAD_B - _PAD_T
    group = plot_w / n
    per = 1 if stacked else max(1, len(series))
    bar = max(1.0, group * 0.8 / per)
    out = [f'<svg id="{chart_id}" xmlns="http://www.w3.org/2000/svg" width="{_W}" '
           f'height="{_H + 20}" viewBox="0 0 {_W} {_H + 20}" role="img" '
           f'aria-label="{escape(title)}">']  # fmt: skip
    for k in range(5):  # y grid and ticks
        value = top * k / 4
        y = _PAD_T + plot_h - plot_h * k / 4
        out.append(f'<line x1="{_PAD_L}" y1="{y:.1f}" x2="{_W - 10}" y2="{y:.1f}" stroke="#dee2e6"/>')
        out.append(f'<text x="{_PAD_L - 4}" y="{y + 4:.1f}" text-anchor="end" '
                   f'font-size="11">{_fmt(value)}</text>')  # fmt: skip
    for i, label in enumerate(labels):
        x0 = _PAD_L + group * i + group * 0.1
        base: float = _PAD_T + plot_h
        for j, (name, color, values) in enumerate(series):
            v = values[i]
            h = plot_h * v / top if math.isfinite(v) and v > 0 else 0.0
            x = x0 if stacked else x0 + j * bar
            out.append(f'<rect class="bar" x="{x:.1f}" y="{base - h:.1f}" width="{bar:.1f}" '
                       f'height="{h:.1f}" fill="{color}"><title>{escape(label)} {escape(name)}: '
                       f'{_fmt(v)}</title></rect>')  # fmt: skip
            if stacked:
                base -= h
        if n <= 40 or i % max(1, n // 20) == 0:
            cx = _PAD_L + group * (i + 0.5)
            out.append(f'<text x="{cx:.1f}" y="{_PAD_T + plot_h + 14}" font-size="10" '
                       f'text-anchor="end" transform="rotate(-35 {cx:.1f} {_PAD_T + plot_h + 14})">'
                       f'{escape(label)}</text>')  # fmt: skip
    x = _PAD_L
    for name, color, _ in series:
        out.append(f'<rect x="{x}" y="{_H + 6}" width="10" height="10" fill="{color}"/>')
        out.append(f'<text x="{x + 14}" y="{_H + 15}" font-size="11">{escape(name)}</text>')
        x += 24 + 7 * len(name)
    out.append("</svg>")
    return "\n".join(out)


def score_histogram(scores: Sequence[float], classes: Sequence[str], bins: int = 30) -> str:
    finite = [s for s in scores if math.isfinite(s)]
    lo, hi = (min(finite), max(finite)) if finite else (0.0, 1.0)
    if hi <= lo:
        hi = lo + 1.0
    width = (hi - lo) / bins
    counts = {c: [0.0] * bins for c in ("match", "possible", "non_match")}
    for s, c in zip(scores, classes, strict=True):
        if math.isfinite(s):
            counts[c][min(bins - 1, int((s - lo) / width))] += 1
    labels = [f"{lo + width * k:.2f}" for k in range(bins)]
    series = [(c, _COLORS[c], counts[c]) for c in counts if any(counts[c])]
    return bars("chart-scores", labels, series or [("pairs", _COLORS["other"], [0.0] * bins)],
                stacked=True, title="score histogram")  # fmt: skip


def comparator_chart(outcome: Any) -> tuple[str, str]:
    labels = outcome.labels
    m_u = outcome.classified.m_u
    if m_u is not None:
        m = [m_u[0][i] if i < len(m_u[0]) else 0.9 for i in range(len(labels))]
        u = [m_u[1][i] if i < len(m_u[1]) else 0.1 for i in range(len(labels))]
        series = [("m", _COLORS["m"], m), ("u", _COLORS["u"], u)]
        return "m and u: chance of agreement (score >= 0.5) among matches and non-matches", bars(
            "chart-comparators", labels, series, title="m and u")
    sums = {"match": [0.0] * len(labels), "other": [0.0] * len(labels)}
    counts = {"match": 0, "other": 0}
    kept = set(outcome.kept)
    for i, c in enumerate(outcome.candidates):
        key = "match" if i in kept else "other"
        counts[key] += 1
        for k, s in enumerate(c.scores):
            if math.isfinite(s):
                sums[key][k] += s
    series = [(f"mean score, {'kept pairs' if k == 'match' else 'other pairs'}", _COLORS[k],
               [v / counts[k] if counts[k] else 0.0 for v in sums[k]]) for k in sums]  # fmt: skip
    return "mean comparator score by class", bars("chart-comparators", labels, series,
                                                  title="mean score by class")


def write(path: str, command: str, outcome: Any, size: int | tuple[int, int]) -> None:
    cls = outcome.classified
    sizes = Counter(len(g) for g in outcome.groups or [])
    size_labels = [str(s) for s in sorted(sizes)] or ["-"]
    size_values = [float(sizes[int(s)]) for s in size_labels] if sizes else [0.0]
    blockers = outcome.per_blocker or []
    comp_title, comp_svg = comparator_chart(outcome)
    kept_classes = Counter(cls.classes[i] for i in outcome.kept)
    records = f"{size} records" if isinstance(size, int) else f"{size[0]} + {size[1]} records"
    facts = [
        ("records", records),
        ("candidate pairs", str(len(outcome.candidates))),
        ("matches", str(kept_classes.get("match", 0))),
        ("possible matches kept", str(kept_classes.get("possible", 0))),
        ("clusters (two or more records)", str(len(outcome.groups or []))),
        ("classifier", cls.description),
    ]
    if cls.p_match is not None and math.isfinite(cls.p_match):
        facts.append(("estimated match proportion", f"{cls.p_match:.3g}"))
    sections = [
        ("Classifier score of every candidate pair", score_histogram(cls.scores, cls.classes)),
        (comp_title, comp_svg),
        ("Candidate pairs per blocker",
         bars("chart-blockers", [b for b, _ in blockers] or ["-"],
              [("candidate pairs", _COLORS["m"], [float(c) for _, c in blockers] or [0.0])],
              title="candidate pairs per blocker")),
        ("Clusters by size (records per cluster)",
         bars("chart-clusters", size_labels, [("clusters", _COLORS["match"], size_values)],
              title="cluster sizes")),
    ]  # fmt: skip
    rows = "\n".join(f"<tr><th>{escape(k)}</th><td>{escape(v)}</td></tr>" for k, v in facts)
    body = "\n".join(f"<section><h2>{escape(t)}</h2>\n{svg}\n</section>" for t, svg in sections)
    page = f"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<title>vorlith {escape(command)} report</title>
<style>
body {{ font-family: sans-serif; margin: 2em; color: #212529; }}
table {{ border-collapse: collapse; }}
th, td {{ text-align: left; padding: 2px 12px 2px 0; }}
section {{ margin-top: 2em; }}
</style>
</head>
<body>
<h1>vorlith {escape(command)}</h1>
<table>
{rows}
</table>
{body}
</body>
</html>
"""
    try:
        with open(path, "w", encoding="utf-8") as f:
            f.write(page)
    except OSError as exc:
        raise UsageError(f"{path}: {exc.strerror or exc}") from None
