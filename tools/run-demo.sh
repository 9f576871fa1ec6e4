#!/usr/bin/env bash
# Runs Quillo against the stand-in web app until Ctrl+C.
#
#   tools/run-demo.sh BUILD_DIR CERT_DIR PORT
#
# BUILD_DIR holds a build of Quillo configured for https://127.0.0.1:PORT and trusting CERT_DIR/cert.pem.
# With $DISPLAY set, Quillo runs on that display in the user's own environment (their data directory, their
# session bus and tray). Without it, everything runs headless: Xvfb, openbox, xcompmgr, a StatusNotifierWatcher
# and a private session bus, with a throw-away home; a screenshot is written after start-up and its path printed.
# Either way nothing is left running afterwards.
set -euo pipefail

HEADLESS_SESSION=0
if [[ "${1:-}" == "--headless-session" ]]; then
  HEADLESS_SESSION=1
  shift
fi
if [[ $# -lt 3 ]]; then
  echo "usage: $0 BUILD_DIR CERT_DIR PORT" >&2
  exit 2
fi
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=$(realpath "$1")
CERT_DIR=$(realpath "$2")
PORT=$3
QUILLO="$BUILD_DIR/quillo"
OUT="$BUILD_DIR/demo"
mkdir -p "$OUT"

[[ -x "$QUILLO" ]] || { echo "run-demo: no Quillo executable at $QUILLO" >&2; exit 1; }
[[ -f "$CERT_DIR/cert.pem" && -f "$CERT_DIR/key.pem" ]] || { echo "run-demo: no cert.pem/key.pem in $CERT_DIR" >&2; exit 1; }

# Each helper runs in a process group of its own (set -m), so that stopping one stops all of its children.
set -m
GROUPS_STARTED=()
start() {  # start LOGFILE COMMAND...
  local log=$1
  shift
  "$@" >"$log" 2>&1 &
  GROUPS_STARTED+=("$!")
}
stop_all() {
  local pid
  for ((i = ${#GROUPS_STARTED[@]} - 1; i >= 0; i--)); do
    pid=${GROUPS_STARTED[i]}
    kill -TERM -- "-$pid" 2>/dev/null || true
  done
  sleep 1
  for pid in "${GROUPS_STARTED[@]}"; do
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
  GROUPS_STARTED=()
}

# Waits until the stand-in web app has seen the page say web_ready, or gives up after $1 seconds.
wait_for_web_app() {
  node - "$PORT" "$CERT_DIR/cert.pem" "$1" <<'EOF'
const https = require('node:https');
const fs = require('node:fs');
const [port, cert, seconds] = process.argv.slice(2);
const deadline = Date.now() + Number(seconds) * 1000;
const poll = () => https.get({ host: '127.0.0.1', port, path: '/__control/records', ca: fs.readFileSync(cert) }, (res) => {
  let body = '';
  res.on('data', (c) => (body += c));
  res.on('end', () => {
    const ready = JSON.parse(body).some((r) => r.type === 'page:invoke' && r.command === 'web_ready' && r.ok);
    if (ready) process.exit(0);
    if (Date.now() > deadline) process.exit(1);
    setTimeout(poll, 250);
  });
}).on('error', () => (Date.now() > deadline ? process.exit(1) : setTimeout(poll, 250)));
poll();
EOF
}

# Helper programs of the end-to-end tests; built on their own when this build has no test suites.
helper() {  # helper NAME -> path
  local name=$1 found
  for found in "$BUILD_DIR/tools/sni-watcher/$name" "$BUILD_DIR/tests/e2e/tools/$name" "$OUT/tools/sni-watcher/$name" "$OUT/tools/e2e/$name"; do
    [[ -x "$found" ]] && { echo "$found"; return; }
  done
  cmake -S "$ROOT/tools/sni-watcher" -B "$OUT/tools/sni-watcher" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$OUT/tools/sni-watcher" >/dev/null
  cmake -S "$ROOT/tests/e2e/tools" -B "$OUT/tools/e2e" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$OUT/tools/e2e" >/dev/null
  for found in "$OUT/tools/sni-watcher/$name" "$OUT/tools/e2e/$name"; do
    [[ -x "$found" ]] && { echo "$found"; return; }
  done
  echo "run-demo: cannot build $name" >&2
  return 1
}

start_web_app() {
  start "$OUT/webapp.log" node "$ROOT/tests/e2e/webapp/server.mjs" \
    --cert "$CERT_DIR/cert.pem" --key "$CERT_DIR/key.pem" --port "$PORT"
  for _ in $(seq 50); do
    grep -q '"listening"' "$OUT/webapp.log" 2>/dev/null && return 0
    kill -0 "${GROUPS_STARTED[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  echo "run-demo: the stand-in web app did not start:" >&2
  cat "$OUT/webapp.log" >&2
  return 1
}

wait_for_quillo() {
  local quillo_pid=$1
  echo "run-demo: Quillo is running (pid $quillo_pid). Ctrl+C ends the demo."
  while kill -0 "$quillo_pid" 2>/dev/null; do sleep 0.5; done
  echo "run-demo: Quillo has ended."
}

if [[ $HEADLESS_SESSION == 0 && -n "${DISPLAY:-}" ]]; then
  # On the user's own desktop and in their own environment.
  trap stop_all EXIT
  trap 'exit 130' INT TERM
  start_web_app
  echo "run-demo: stand-in web app on https://127.0.0.1:$PORT (log: $OUT/webapp.log)"
  start "$OUT/quillo.log" "$QUILLO"
  wait_for_quillo "${GROUPS_STARTED[-1]}"
  exit 0
fi

if [[ $HEADLESS_SESSION == 0 ]]; then
  # Headless: a private session bus that ends with the demo; the rest runs inside it.
  exec dbus-run-session -- "$0" --headless-session "$BUILD_DIR" "$CERT_DIR" "$PORT"
fi

# --- inside the private session bus -----------------------------------------------------------------------
DEMO_HOME=$(mktemp -d /tmp/quillo-demo-XXXXXX)
cleanup() {
  stop_all
  rm -rf "$DEMO_HOME"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$DEMO_HOME/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state" XDG_RUNTIME_DIR="$DEMO_HOME/runtime"
export NO_AT_BRIDGE=1 GDK_BACKEND=x11 GSETTINGS_BACKEND=memory
# The headless session has no accessibility bus: say so, rather than let GTK and WebKit activate one.
export AT_SPI_BUS_ADDRESS=unix:path=/nonexistent/quillo-no-a11y-bus WEBKIT_A11Y_BUS_ADDRESS=unix:path=/nonexistent/quillo-no-a11y-bus
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

WATCHER=$(helper sni-watcher)
SCREENSHOT=$(helper x-screenshot)
TRAY_MENU=$(helper tray-menu)

DISPLAY_FILE="$DEMO_HOME/display"
start "$OUT/xvfb.log" Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset 9>"$DISPLAY_FILE"
for _ in $(seq 100); do
  [[ -s "$DISPLAY_FILE" ]] && break
  sleep 0.1
done
[[ -s "$DISPLAY_FILE" ]] || { echo "run-demo: Xvfb did not start (see $OUT/xvfb.log)" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$DISPLAY_FILE")"
start "$OUT/openbox.log" openbox --sm-disable
# A compositing manager, as on a user's desktop: without one the transparent parts of the bar and the toast
# show black.
start "$OUT/xcompmgr.log" xcompmgr
for _ in $(seq 100); do
  xdotool search --name '^xcompmgr$' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name '^xcompmgr$' >/dev/null 2>&1 || echo "run-demo: xcompmgr is not compositing (see $OUT/xcompmgr.log)" >&2
start "$OUT/sni-watcher.log" "$WATCHER"
start_web_app
start "$OUT/quillo.log" "$QUILLO"
QUILLO_PID=${GROUPS_STARTED[-1]}

if wait_for_web_app 30; then
  sleep 1
  "$SCREENSHOT" "$OUT/screenshot.png" && echo "run-demo: screenshot of the running demo: $OUT/screenshot.png"
else
  echo "run-demo: the web app did not come up within 30 s; see $OUT/quillo.log and $OUT/webapp.log" >&2
  "$SCREENSHOT" "$OUT/screenshot.png" && echo "run-demo: screenshot: $OUT/screenshot.png"
fi
cat <<EOF
run-demo: headless on DISPLAY=$DISPLAY, session bus $DBUS_SESSION_BUS_ADDRESS
run-demo: from another shell with those two set, for example:
  $TRAY_MENU click 'New quil'; xdotool type 'Hello'; xdotool key Return
  $SCREENSHOT /tmp/quillo-demo.png
EOF
wait_for_quillo "$QUILLO_PID"
