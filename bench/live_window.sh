#!/usr/bin/env bash
# The live cost: the show in its window at 640×480 (--scale 2) on a virtual
# X display, for S seconds of show (default 60), as CPU seconds per second of
# show, for fluxor itself and for the X server that puts its pictures up.
#
#   bench/live_window.sh [BUILD_DIR] [--seconds S] [--sound none|sb|gus]
#
# BUILD_DIR holds fluxor and FLUXOR.EXE (default: build). Needs Xvfb. The
# sound goes to SDL's dummy audio device, which takes it at the device's pace,
# so the conversion to the device's rate is counted as on a real one. Prints
# one Markdown table row:
#   | path | show s | fluxor CPU s | per show s | X server CPU s | per show s |
set -euo pipefail

build=build
seconds=60
sound=sb
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --sound) sound="$2"; shift 2 ;;
    -*) echo "usage: $0 [BUILD_DIR] [--seconds S] [--sound none|sb|gus]" >&2; exit 2 ;;
    *) build="$1"; shift ;;
  esac
done
fluxor="$(cd "$build" && pwd)/fluxor"
[ -x "$fluxor" ] || { echo "$0: no fluxor in $build (build it first)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "$0: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

work="$(mktemp -d)"
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A free display number, and the server on it.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

# CPU seconds (user + system) a process has used so far.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / hz }' "/proc/$1/stat"; }

options=(--sound "$sound")
[ "$sound" = sb ] && options+=(--rate 20000)
server_before="$(cpu_of "$server")"
times="$( { TIMEFORMAT='%3U %3S'; time DISPLAY=":$display" SDL_AUDIODRIVER=dummy "$fluxor" "${options[@]}" \
            --scale 2 --esc-at "$seconds" --timeline "$work/timeline.jsonl" >/dev/null 2>"$work/stderr"; } 2>&1 )" \
  || { cat "$work/stderr" >&2; exit 1; }
server_after="$(cpu_of "$server")"
read -r user sys <<<"$times"
show="$(sed -n 's/^{"t":\([0-9.]*\),"ev":"exit".*/\1/p' "$work/timeline.jsonl")"
awk -v path="$sound" -v show="$show" -v user="$user" -v sys="$sys" -v before="$server_before" \
    -v after="$server_after" 'BEGIN {
  cpu = user + sys; x = after - before
  printf "| %s | %.1f | %.2f | %.4f | %.2f | %.4f |\n", path, show, cpu, cpu / show, x, x / show
}'
