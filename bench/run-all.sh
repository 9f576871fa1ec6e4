#!/usr/bin/env bash
# Prints every benchmark figure: the Google Benchmark programs of this build, then the end-to-end
# measurements of the real application under Xvfb against the stand-in web app. Figures only.
#
#   bench/run-all.sh BUILD_DIR CERT_DIR PORT
set -euo pipefail

if [[ $# -lt 3 ]]; then
  echo "usage: $0 BUILD_DIR CERT_DIR PORT" >&2
  exit 2
fi
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$(realpath "$1")
CERT_DIR=$(realpath "$2")
PORT=$3
status=0

echo "== Google Benchmark programs"
found=0
while IFS= read -r program; do
  found=1
  echo "-- $(basename "$program")"
  "$program" --benchmark_counters_tabular=true --benchmark_out="$BUILD_DIR/$(basename "$program").json" \
    --benchmark_out_format=json || status=1
done < <(find "$BUILD_DIR/bench" -maxdepth 1 -type f -executable -name '*_bench' 2>/dev/null | sort)
[[ $found == 1 ]] || echo "(none built in $BUILD_DIR/bench)"

echo
echo "== End to end"
if [[ ! -x "$BUILD_DIR/quillo" ]]; then
  echo "no Quillo executable in $BUILD_DIR; skipped" >&2
  exit 1
fi
# The helper programs of the end-to-end tests, built on their own: this build may have no test suites.
TOOLS="$BUILD_DIR/e2e-tools"
for part in tools/sni-watcher tests/e2e/tools; do
  cmake -S "$ROOT/$part" -B "$TOOLS/$part" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$TOOLS/$part" >/dev/null
done
# The payload dispatch's figures join the end-to-end table of goals.
dispatch=()
if [[ -f "$BUILD_DIR/quillo_capture_bench.json" ]]; then
  dispatch=(--dispatch-json "$BUILD_DIR/quillo_capture_bench.json")
fi
# A network namespace of its own where possible, so the stand-in's port cannot clash with anything.
isolate=()
if "$TOOLS/tests/e2e/tools/netns-exec" --check 2>/dev/null; then
  isolate=("$TOOLS/tests/e2e/tools/netns-exec")
fi
NO_AT_BRIDGE=1 "${isolate[@]}" dbus-run-session -- node "$ROOT/bench/e2e-measure.js" \
  --quillo "$BUILD_DIR/quillo" \
  --watcher "$TOOLS/tools/sni-watcher/sni-watcher" \
  --tools "$TOOLS/tests/e2e/tools" \
  --cert-dir "$CERT_DIR" \
  --tree-memory "$BUILD_DIR/bench/tree-memory" \
  --floor "$BUILD_DIR/bench/webkit-floor" \
  --out "$BUILD_DIR/bench-e2e" \
  --port "$PORT" "${dispatch[@]}" 2> >(grep -v -e '^dbus-daemon' -e 'SpiRegistry daemon' >&2) || status=1
exit $status
