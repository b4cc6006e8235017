#!/usr/bin/env bash
# Without a display the windows say so on one line of standard error and the program ends with 1;
# a batch run goes on as ever.
set -uo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config KESTRION_MAILSLOT_DIR=$work/slots
status=0

# expect RC PATTERN ENV... -- ARGS...
expect() {
  local rc=$1 pattern=$2 envs=() got
  shift 2
  while [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${envs[@]}" "$bin" "$@" \
    >"$work/out" 2>"$work/err"
  got=$?
  if [ "$got" -ne "$rc" ] || ! grep -qE "$pattern" "$work/out" "$work/err"; then
    echo "FAIL: strandel $* (${envs[*]}) ended with $got, wanted $rc and /$pattern/"
    cat "$work/out" "$work/err"
    status=1
  elif [ "$rc" -eq 1 ] && { [ "$(wc -l <"$work/err")" -ne 1 ] || [ -s "$work/out" ]; }; then
    echo "FAIL: strandel $* wrote more than its one line:"
    cat "$work/out" "$work/err"
    status=1
  else
    echo "ok: strandel $* (${envs[*]}): $(head -n1 "$work/err")"
  fi
}

expect 1 "^Strandel: the launcher window needs a display.*strandel JobFilename" --
expect 1 "^Strandel: the immediate window .*needs a display" -- ""
expect 1 "^Strandel: the immediate window .*needs a display" -- "" run.log
expect 1 "^Strandel: the launcher window cannot open the display ':4711'" DISPLAY=:4711 --
expect 0 "Job file 'absent' does not exist" -- absent
expect 0 "Job file 'absent' does not exist" DISPLAY=:4711 -- absent
exit $status
