#!/usr/bin/env bash
# Renders the HTML report of a `vorlith dedup` run in headless Chromium and fails when the
# page does not load or one of its charts is missing or empty. Installs Debian's chromium
# package when no Chromium is on the PATH.
set -euo pipefail
cd "$(dirname "$0")/.."

browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
    echo "check_report: installing chromium"
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get install -y -q --no-install-recommends chromium >/dev/null \
        || { $sudo apt-get update -q >/dev/null && $sudo apt-get install -y -q --no-install-recommends chromium >/dev/null; }
    browser=$(command -v chromium)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
.venv/bin/vorlith dedup examples/persons.csv --config examples/persons.json \
    --classify fs-posterior:0.9 -o "$work/rows.csv" --report "$work/report.html" -q

# --dump-dom prints the document as the browser built it once the page had loaded.
timeout 120 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$work/profile" --dump-dom "file://$work/report.html" \
    >"$work/dom.html" 2>"$work/browser.log" || {
    echo "check_report: the browser failed to load the report" >&2
    tail -5 "$work/browser.log" >&2
    exit 1
}
.venv/bin/python - "$work/dom.html" <<'PY'
import re
import sys

dom = open(sys.argv[1], encoding="utf-8").read()
if "<h1>vorlith dedup</h1>" not in dom:
    sys.exit("check_report: the page did not load (no heading in the rendered document)")
missing = []
for chart in ("chart-scores", "chart-comparators", "chart-blockers", "chart-clusters"):
    m = re.search(r'<svg id="%s".*?</svg>' % chart, dom, re.S)
    if m is None or 'class="bar"' not in m.group(0):
        missing.append(chart)
if missing:
    sys.exit("check_report: chart missing or empty: " + ", ".join(missing))
print("check_report: the report loads and shows its four charts")
PY
