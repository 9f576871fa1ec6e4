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
  set +m  # no job notices for what is stopped here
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

# What the stand-in web app has seen so far, as two numbers: whether the page said web_ready (0/1), and how
# many notes it took.
web_app_progress() {
  node - "$PORT" "$CERT_DIR/cert.pem" <<'EOF' 2>/dev/null || echo "0 0"
const https = require('node:https');
const fs = require('node:fs');
const [port, cert] = process.argv.slice(2);
https.get({ host: '127.0.0.1', port, path: '/__control/records', ca: fs.readFileSync(cert) }, (res) => {
  let body = '';
  res.on('data', (c) => (body += c));
  res.on('end', () => {
    const records = JSON.parse(body);
    const ready = records.some((r) => r.type === 'page:invoke' && r.command === 'web_ready' && r.ok);
    const taken = records.filter((r) => r.type === 'page:invoke' && r.command === 'capture_result' && r.ok && r.args?.result?.ok).length;
    console.log(`${ready ? 1 : 0} ${taken}`);
  });
}).on('error', () => console.log('0 0'));
EOF
}

# Waits up to SECONDS for the web app to be ready and to have taken at least TAKEN notes, while Quillo
# runs. Fails when time runs out or Quillo ends.
wait_for_web_app() {  # wait_for_web_app SECONDS TAKEN
  local deadline=$((SECONDS + $1)) ready taken
  while ((SECONDS < deadline)) && quillo_alive "$QUILLO_PID"; do
    read -r ready taken < <(web_app_progress)
    ((ready == 1 && taken >= $2)) && return 0
    sleep 0.25
  done
  return 1
}

# The StatusNotifierWatcher stand-in is part of every build; the X helpers of the end-to-end tests are built
# here on their own (incrementally), since this build need not have the test suites.
WATCHER="$BUILD_DIR/tools/sni-watcher/sni-watcher"
build_x_tools() {
  cmake -S "$ROOT/tests/e2e/tools" -B "$OUT/tools/e2e" -DCMAKE_BUILD_TYPE=Release >"$OUT/tools-build.log" 2>&1 &&
    cmake --build "$OUT/tools/e2e" --target x-screenshot tray-menu >>"$OUT/tools-build.log" 2>&1 || {
    echo "run-demo: cannot build the X helpers (see $OUT/tools-build.log)" >&2
    return 1
  }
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

quillo_alive() {  # a zombie waiting for this shell does not count
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n "$state" && "$state" != Z ]]
}

# Waits for Quillo's end, says how it ended, and answers its exit status (signals as 128 + number).
wait_for_quillo() {
  local quillo_pid=$1 status=0
  wait "$quillo_pid" || status=$?
  if ((status == 0)); then
    echo "run-demo: Quillo has ended (exit status 0)."
  else
    if ((status > 128)); then
      echo "run-demo: Quillo died of signal SIG$(kill -l $((status - 128))) (exit status $status)." >&2
    else
      echo "run-demo: Quillo ended with exit status $status." >&2
    fi
    echo "run-demo: the end of $OUT/quillo.log:" >&2
    tail -n 15 "$OUT/quillo.log" | sed 's/^/  /' >&2
  fi
  return "$status"
}

if [[ $HEADLESS_SESSION == 0 && -n "${DISPLAY:-}" ]]; then
  # On the user's own desktop and in their own environment.
  trap stop_all EXIT
  trap 'exit 130' INT TERM
  start_web_app
  echo "run-demo: stand-in web app on https://127.0.0.1:$PORT (log: $OUT/webapp.log)"
  start "$OUT/quillo.log" "$QUILLO"
  QUILLO_PID=${GROUPS_STARTED[-1]}
  echo "run-demo: Quillo started (pid $QUILLO_PID, log: $OUT/quillo.log). Ctrl+C ends the demo."
  status=0
  wait_for_quillo "$QUILLO_PID" || status=$?
  exit "$status"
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
# The headless session has no accessibility bus: say so, rather than let GTK and WebKit activate one. The
# socket's folder must exist: WebKit's sandbox binds it for its D-Bus proxy.
mkdir -m 700 "$DEMO_HOME/a11y"
export AT_SPI_BUS_ADDRESS="unix:path=$DEMO_HOME/a11y/bus" WEBKIT_A11Y_BUS_ADDRESS="unix:path=$DEMO_HOME/a11y/bus"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

[[ -x "$WATCHER" ]] || { echo "run-demo: no StatusNotifierWatcher stand-in at $WATCHER" >&2; exit 1; }
build_x_tools
SCREENSHOT="$OUT/tools/e2e/x-screenshot"
TRAY_MENU="$OUT/tools/e2e/tray-menu"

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
echo "run-demo: stand-in web app on https://127.0.0.1:$PORT (log: $OUT/webapp.log)"

# Two notes left waiting as by an earlier run, of the kinds the bar does not make: an image and a voice note.
node "$ROOT/tests/e2e/harness/waiting-notes.mjs" --demo "$XDG_DATA_HOME/app.quillo.client" "$ROOT/ui/bird.png"
start "$OUT/quillo.log" "$QUILLO"
QUILLO_PID=${GROUPS_STARTED[-1]}
echo "run-demo: Quillo started (pid $QUILLO_PID, log: $OUT/quillo.log)"

# The whole road once, as a user takes it: the tray's "New quil", a typed note, Return.
DEMO_NOTE="Hello from the demo: typed in the bar, kept in the outbox, delivered to the web app"
type_a_note() {
  local focused=""
  "$TRAY_MENU" click 'New quil' >/dev/null || return 1
  for _ in $(seq 50); do
    focused=$(xdotool getwindowfocus 2>/dev/null) && xwininfo -id "$focused" 2>/dev/null | grep -q 'Width: 720' && break
    focused=""
    sleep 0.1
  done
  [[ -n "$focused" ]] || return 1
  xdotool type --delay 30 "$DEMO_NOTE" && xdotool key Return
}

if wait_for_web_app 30 2; then
  if type_a_note && wait_for_web_app 15 3; then
    echo "run-demo: the web app took the two waiting notes and one typed in the bar"
  elif quillo_alive "$QUILLO_PID"; then
    echo "run-demo: the typed note did not reach the web app; see $OUT/quillo.log and $OUT/webapp.log" >&2
  fi
elif quillo_alive "$QUILLO_PID"; then
  echo "run-demo: the web app did not take the waiting notes within 30 s; see $OUT/quillo.log and $OUT/webapp.log" >&2
fi
if ! quillo_alive "$QUILLO_PID"; then
  status=0
  wait_for_quillo "$QUILLO_PID" || status=$?
  # Ending on its own before the demo began is a failure even with status 0.
  ((status != 0)) || echo "run-demo: Quillo ended before the demo began." >&2
  exit $((status == 0 ? 1 : status))
fi
sleep 0.5
"$SCREENSHOT" "$OUT/screenshot.png" >/dev/null && echo "run-demo: screenshot of the running demo: $OUT/screenshot.png"
cat <<EOF
run-demo: Quillo is running (pid $QUILLO_PID) headless on DISPLAY=$DISPLAY, session bus $DBUS_SESSION_BUS_ADDRESS
run-demo: from another shell with those two set, for example:
  $TRAY_MENU click 'New quil'; xdotool type 'Hello'; xdotool key Return
  $SCREENSHOT /tmp/quillo-demo.png
run-demo: Ctrl+C ends the demo.
EOF
status=0
wait_for_quillo "$QUILLO_PID" || status=$?
exit "$status"
