#!/usr/bin/env bash
# The real strandel on a virtual display: without arguments it shows the launcher, with an empty
# job name the immediate window; Esc closes either and the program ends with 0. Skipped (77)
# where Xvfb is not installed or cannot start.
set -uo pipefail
bin=$1
for tool in Xvfb xwininfo xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "SKIP: Xvfb cannot start here: $(tail -n 3 "$work/xvfb.log")"
  exit 77
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
export XDG_CONFIG_HOME=$work/config KESTRION_MAILSLOT_DIR=$work/slots

fail() {
  echo "FAIL: $*"
  echo "--- standard output:"; cat "$work/out"
  echo "--- standard error:"; cat "$work/err"
  exit 1
}

# check TITLE ARGS...: the window appears, takes Esc and the program ends with 0.
check() {
  local title=$1 id="" pid rc
  shift
  "$bin" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 300); do
    id=$(xwininfo -name "$title" 2>/dev/null | awk '/Window id:/ {print $4}')
    [ -n "$id" ] && xwininfo -id "$id" | grep -q IsViewable && break
    id=""
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    kill "$pid" 2>/dev/null
    fail "no window '$title' for strandel $*"
  fi
  echo "found '$title' ($id)"
  xdotool windowfocus --sync "$id" key Escape
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    fail "'$title' did not close on Esc"
  fi
  wait "$pid"
  rc=$?
  [ "$rc" -eq 0 ] || fail "strandel $* ended with $rc"
}

check "Vendrila Strandel"
[ -s "$XDG_CONFIG_HOME/Kestrion/Settings.ini" ] || fail "the launcher kept no settings"
check "Job Immediate Input" ""
grep -q -- "---Finished---" "$work/out" || fail "the run of the immediate window did not finish"
echo "PASS"
