#!/usr/bin/env bash
# The real quarrane with and without a display. Without one, a run without steps says on one line
# of standard error that the browser needs a display and ends with the usage code 2, and a run
# with steps still runs them. On a virtual display the browser opens on the file, captioned
# "<file> - Quarrane", and File > Exit ends the program with 0. The display part is skipped (77)
# where Xvfb is not installed or cannot start.
set -uo pipefail
bin=$1
data=$2
work=$(mktemp -d)
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config
cd "$work" || exit 1
sqlite3 Sample.zjf <"$data/Sample.zjf.sql" && sqlite3 Sample.mdb <"$data/Sample.mdb.sql" || exit 1
status=0

fail() {
  echo "FAIL: $*"
  echo "--- standard output:"; cat "$work/out"
  echo "--- standard error:"; cat "$work/err"
  status=1
}

# headless RC PATTERN ENV... -- ARGS...
headless() {
  local rc=$1 pattern=$2 envs=() got
  shift 2
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${envs[@]}" "$bin" "$@" \
    >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" -ne "$rc" ] || ! grep -qE "$pattern" "$work/out" "$work/err"; then
    fail "quarrane $* (${envs[*]}) ended with $got, wanted $rc and /$pattern/"
  elif [ "$rc" -eq 2 ] && { [ "$(wc -l <"$work/err")" -ne 1 ] || [ -s "$work/out" ]; }; then
    fail "quarrane $* wrote more than its one line"
  else
    echo "ok: quarrane $* (${envs[*]}): $(head -n1 "$work/err" "$work/out" | grep -v '^==>' | head -n1)"
  fi
}

headless 2 "^quarrane: the browser window needs a display" --
headless 2 "^quarrane: the browser window needs a display" -- Sample.zjf
headless 2 "^quarrane: the browser window cannot open the display ':4711'" DISPLAY=:4711 -- Sample.zjf
headless 2 "the Qt platform 'offscreen' shows none" QT_QPA_PLATFORM=offscreen -- Sample.zjf
headless 0 "Verification: TGS" -- Sample.zjf -verify
headless 0 "Verification: TGS" DISPLAY=:4711 -- Sample.zjf -verify
headless 1 "Missing or incorrect input file" -- absent.zjf -dumpzjf
[ "$status" -eq 0 ] || exit 1

for tool in Xvfb xwininfo xdotool; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
if [ ! -s "$work/display" ]; then
  echo "SKIP: Xvfb cannot start here: $(tail -n 3 "$work/xvfb.log")"
  exit 77
fi
export DISPLAY=":$(head -n1 "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

"$bin" Sample.zjf >"$work/out" 2>"$work/err" &
pid=$!
title="Sample.zjf - Quarrane"
id=""
for _ in $(seq 300); do
  id=$(xwininfo -name "$title" 2>/dev/null | awk '/Window id:/ {print $4}')
  [ -n "$id" ] && xwininfo -id "$id" | grep -q IsViewable && break
  id=""
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$id" ]; then
  kill "$pid" 2>/dev/null
  fail "no window '$title'"
  exit 1
fi
echo "found '$title' ($id)"
xdotool windowfocus --sync "$id"
sleep 0.3
xdotool key --window "$id" alt+f
sleep 0.3
xdotool key e
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
  kill "$pid"
  fail "File > Exit did not end the program"
  exit 1
fi
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || { fail "quarrane Sample.zjf ended with $rc"; exit 1; }
[ -s "$XDG_CONFIG_HOME/Kestrion/Settings.ini" ] || { fail "the window placement was not kept"; exit 1; }
echo "PASS"
