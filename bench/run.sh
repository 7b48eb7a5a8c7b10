#!/usr/bin/env bash
# Builds the release configuration, runs every benchmark program, the
# whole-show figures and the live window's cost, and writes the results as
# one Markdown document (the README's Performance section shows the latest).
#
#   bench/run.sh [--build DIR] [--out FILE] [--readme] [--quick] [--no-show] [--no-live]
#
#   --build DIR  the build directory (default: build-bench beside this folder)
#   --out FILE   where the Markdown goes (default: DIR/bench-results.md)
#   --readme     also put it into README.md, between its bench-results marks,
#                each figure that changed written "old → new" beside the
#                README's previous one (bench/beside.awk)
#   --quick      one repetition, short runs, no capture runs: a first look
#   --no-show    leave out the whole-show figures; --no-live the window's
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
out=""
readme=0
quick=0
show=1
live=1
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --readme) readme=1; shift ;;
    --quick) quick=1; shift ;;
    --no-show) show=0; shift ;;
    --no-live) live=0; shift ;;
    *) echo "usage: $0 [--build DIR] [--out FILE] [--readme] [--quick] [--no-show] [--no-live]" >&2; exit 2 ;;
  esac
done
mkdir -p "$build"
build="$(cd "$build" && pwd)"
[ -n "$out" ] || out="$build/bench-results.md"

# Release, as the benchmarks are meant to be read. GCC 12 at -O3 warns about
# string and memcpy bounds it cannot prove (false positives in std::string
# code), which must not stop the build.
cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DFLUXOR_BENCH=ON \
      "-DCMAKE_CXX_FLAGS=-Wno-error=restrict -Wno-error=stringop-overread" >/dev/null
mapfile -t programs < <(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(bench_[a-z]*\)$/\1/p' | sort)
cmake --build "$build" --target fluxor fluxor_data "${programs[@]}" -j"$(nproc)" >"$build/bench-build.log" 2>&1 \
  || { tail -40 "$build/bench-build.log" >&2; exit 1; }

if [ "$quick" -eq 1 ]; then
  bench_options=(--benchmark_min_time=0.05)
  show_options=(--repeats 1 --no-capture)
  live_seconds=10
else
  bench_options=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
  show_options=(--repeats 11)
  live_seconds=60
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for program in "${programs[@]}"; do
  echo "running $program" >&2
  "$build/bench/$program" "${bench_options[@]}" --benchmark_out="$work/$program.json" \
    --benchmark_out_format=json >/dev/null 2>"$work/$program.log" || { cat "$work/$program.log" >&2; exit 1; }
done

{
  echo "Measured $(date -u +%Y-%m-%d) on $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
       "$(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg) at the start;" \
       "$(g++ --version | head -1), Release build. Times are CPU time per iteration," \
       "the median of the repetitions."
  echo
  echo "### Benchmarks"
  echo
  awk -f "$root/bench/table.awk" "$work"/bench_*.json
  echo
  if [ "$show" -eq 1 ]; then
    echo "running the whole show" >&2
    "$root/bench/whole_show.sh" "$build" "${show_options[@]}"
  fi
  if [ "$live" -eq 1 ]; then
    echo "### The window, live, under Xvfb at 640×480"
    echo
    if command -v Xvfb >/dev/null; then
      echo "| sound path | show s | fluxor CPU s | CPU s per show s | X server CPU s | per show s |"
      echo "|---|---:|---:|---:|---:|---:|"
      for sound in sb gus; do
        echo "running the window, $sound" >&2
        "$root/bench/live_window.sh" "$build" --seconds "$live_seconds" --sound "$sound"
      done
    else
      echo "Not measured: Xvfb is not installed."
    fi
    echo
  fi
} >"$out"

if [ "$readme" -eq 1 ]; then
  sed -n '/<!-- bench-results:start -->/,/<!-- bench-results:end -->/p' "$root/README.md" | sed '1d;$d' >"$work/before.md"
  awk -f "$root/bench/beside.awk" "$work/before.md" "$out" >"$work/beside.md"
  awk -v results="$work/beside.md" '
    /<!-- bench-results:start -->/ { print; while ((getline line < results) > 0) print line; skipping = 1; next }
    /<!-- bench-results:end -->/ { skipping = 0 }
    !skipping { print }
  ' "$root/README.md" >"$work/README.md"
  cp "$work/README.md" "$root/README.md"
fi
cat "$out"
