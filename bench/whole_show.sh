#!/usr/bin/env bash
# The whole show's cost, headless: the fluxor program itself, `fluxor
# --headless --fps 70` on each sound path, as machine seconds per wall
# second, without capture and with PNG frames or a recording (.mp4 and .mkv,
# on the UltraSound path). (Where the time goes, scene by scene, is measured
# inside bench_scenes, WholeShow/*.)
#
#   bench/whole_show.sh [BUILD_DIR] [--repeats N] [--record-seconds S] [--no-capture] [--cpus LIST]
#
# BUILD_DIR holds fluxor and FLUXOR.EXE (default: build). Prints Markdown.
# With --cpus (e.g. 0,1), every run is held to those CPUs (taskset), as on a
# smaller machine.
#
# Machine time comes from the run's timeline (the exit record), wall and CPU
# time from the shell's `time`, ffmpeg's share from its own runs (a wrapper
# on the PATH notes the CPU time of each). The runs without capture are
# taken in N rounds (default 3), each round running every sound path once,
# so that a slow minute of a shared or virtual machine falls on all paths
# alike; the table gives the fastest of the N, which keeps out most of what
# other work on the machine adds, and the line below it the medians.
# Captures run once, over the whole show, or over its first S seconds with
# --record-seconds.
set -euo pipefail

build=build
repeats=3
record_seconds=""
capture=1
pin=()
while [ $# -gt 0 ]; do
  case "$1" in
    --repeats) repeats="$2"; shift 2 ;;
    --record-seconds) record_seconds="$2"; shift 2 ;;
    --no-capture) capture=0; shift ;;
    --cpus) pin=(taskset -c "$2"); shift 2 ;;
    -*) echo "usage: $0 [BUILD_DIR] [--repeats N] [--record-seconds S] [--no-capture] [--cpus LIST]" >&2; exit 2 ;;
    *) build="$1"; shift ;;
  esac
done
fluxor="$(cd "$build" && pwd)/fluxor"
[ -x "$fluxor" ] || { echo "$0: no fluxor in $build (build it first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ffmpeg, with the CPU time of every run added to $work/ffmpeg-cpu.
mkdir "$work/bin"
real_ffmpeg="$(command -v ffmpeg || true)"
cat >"$work/bin/ffmpeg" <<WRAPPER
#!/usr/bin/env bash
"$real_ffmpeg" "\$@"
status=\$?
times >"$work/\$\$.times"
awk 'NR == 2 { split(\$1, u, /[ms]/); split(\$2, s, /[ms]/); print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$work/\$\$.times" >>"$work/ffmpeg-cpu"
rm -f "$work/\$\$.times"
exit \$status
WRAPPER
chmod +x "$work/bin/ffmpeg"

paths=("none" "sb 20000" "gus")
sound_options() {
  case "$1" in
    none) echo "--sound none" ;;
    "sb 20000") echo "--sound sb --rate 20000" ;;
    gus) echo "--sound gus" ;;
  esac
}

# run_show TIMELINE EXTRA-OPTIONS...: runs the show once and sets `wall`,
# `cpu` (user + system, seconds, ffmpeg's included), `ffmpeg_cpu` and
# `machine` (the exit's machine time).
run_show() {
  local timeline="$1" times
  shift
  : >"$work/ffmpeg-cpu"
  times="$( { TIMEFORMAT='%3R %3U %3S'; time PATH="$work/bin:$PATH" "${pin[@]}" "$fluxor" --headless --fps 70 \
              --timeline "$timeline" "$@" >/dev/null 2>"$work/stderr"; } 2>&1 )" || { cat "$work/stderr" >&2; exit 1; }
  read -r wall user sys <<<"$times"
  cpu="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')"
  ffmpeg_cpu="$(awk '{ t += $1 } END { printf "%.2f", t }' "$work/ffmpeg-cpu")"
  machine="$(sed -n 's/^{"t":\([0-9.]*\),"ev":"exit".*/\1/p' "$timeline" | xargs printf "%.1f")"
}

# uncaptured_rounds: runs the show without capture `repeats` times on every
# path, a round at a time, and keeps each run's wall, CPU and machine time
# in $work/runs/PATH (a line a run).
uncaptured_rounds() {
  local i path
  mkdir -p "$work/runs"
  for ((i = 0; i < repeats; ++i)); do
    for path in "${paths[@]}"; do
      # shellcheck disable=SC2046
      run_show "$work/timeline.jsonl" $(sound_options "$path")
      echo "$wall $cpu $machine" >>"$work/runs/$path"
    done
  done
}

# fastest_run PATH: sets `wall`, `cpu` and `machine` to the fastest of the
# path's uncaptured runs, and `median_wall` to the median of their walls.
fastest_run() {
  read -r wall cpu machine < <(sort -n "$work/runs/$1" | head -1)
  median_wall="$(sort -n "$work/runs/$1" | awk '{ w[NR] = $1 } END { printf "%.3f", NR % 2 ? w[(NR + 1) / 2] : (w[NR / 2] + w[NR / 2 + 1]) / 2 }')"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { r = a / b; printf (r < 10 ? "%.2f" : "%.0f"), r }'; }

megabytes() { du -sb "$1" | awk '{ printf "%.1f", $1 / 1e6 }'; }

echo "### Whole show, headless, \`--fps 70\`${pin:+, on CPUs ${pin[2]}}"
echo
echo "| sound path | capture | machine s | wall s | CPU s | of it ffmpeg | × real time | MB written |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
esc=()
span="whole show"
if [ -n "$record_seconds" ]; then
  esc=(--esc-at "$record_seconds")
  span="first $record_seconds s"
fi
uncaptured_rounds
medians=()
for path in "${paths[@]}"; do
  fastest_run "$path"
  medians+=("$path $(ratio "$machine" "$median_wall")×")
  echo "| $path | none | $machine | $wall | $cpu | — | $(ratio "$machine" "$wall") | — |"
  [ "$capture" -eq 1 ] || continue
  # shellcheck disable=SC2046
  run_show "$work/capture.jsonl" $(sound_options "$path") --frames "$work/frames"
  echo "| $path | \`--frames\` (PNG, every frame) | $machine | $wall | $cpu | — | $(ratio "$machine" "$wall") | $(megabytes "$work/frames") |"
  rm -rf "$work/frames"
  [ "$path" = gus ] || continue
  for format in mp4 mkv; do
    # shellcheck disable=SC2046
    run_show "$work/capture.jsonl" $(sound_options "$path") --record "$work/show.$format" "${esc[@]}"
    echo "| $path | \`--record\` .$format, $span | $machine | $wall | $cpu | $ffmpeg_cpu | $(ratio "$machine" "$wall") | $(megabytes "$work/show.$format") |"
    rm -f "$work/show.$format"
  done
done
echo
if [ "$repeats" -gt 1 ]; then
  summary="$(printf '%s, ' "${medians[@]}")"
  echo "Without capture, the fastest of $repeats rounds; the medians: ${summary%, }."
  echo
fi
