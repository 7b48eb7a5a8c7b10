#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs each one for
# FUZZ_SECONDS seconds (default 60) from its seed corpus, at most FUZZ_JOBS
# targets at once (default: the number of cores).
#
#   fuzz/run.sh [TARGET...]      TARGET: picture data_file module_sb module_gus
#                                        pattern environment command_line
#
# What a run finds is kept in build-fuzz/: the corpus it grew in corpus/<target>/
# (the next run goes on from it), the inputs that crashed or hung in
# crashes/<target>/, the fuzzer's output in logs/<target>.log. The exit status
# is 1 when any target crashed. Installs clang when it is missing (as root).
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(picture data_file module_sb module_gus pattern environment command_line)
[ $# -gt 0 ] && targets=("$@")
seconds="${FUZZ_SECONDS:-60}"
jobs="${FUZZ_JOBS:-$(nproc)}"
build=build-fuzz

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a \
    >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "The fuzzers need clang and libFuzzer. Install them as root with:" >&2
    echo "  apt-get install -y clang libclang-rt-dev" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update </dev/null
  apt-get install -y clang libclang-rt-dev </dev/null
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DFLUXOR_FUZZ=ON -DFLUXOR_WINDOW=OFF -DFLUXOR_BENCH=OFF >/dev/null
cmake --build "$build" --target fluxor_fuzz -j"$(nproc)"

run_target() {
  local target=$1
  mkdir -p "$build/corpus/$target" "$build/crashes/$target" "$build/logs"
  # -timeout: an input that runs longer than that counts as a hang.
  (cd "$build" && "./fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="crashes/$target/" "corpus/$target" "seeds/$target" \
    >"logs/$target.log" 2>&1) || true
}

echo "Fuzzing ${targets[*]} for ${seconds} s each, ${jobs} at a time"
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$target" &
done
wait

passed=0
failed=0
for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  crashes=$(find "$build/crashes/$target" -type f | wc -l)
  printf '%-13s %9s runs  %6s/s  cov %5s  crashes %s\n' "$target" "${runs:-?}" "${speed:-?}" "${coverage:-?}" \
    "$crashes"
  if [ "$crashes" -eq 0 ] && [ -n "$runs" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    grep -m1 -A12 -E '^==[0-9]+==ERROR|runtime error|^==[0-9]+== ERROR' "$log" || tail -20 "$log"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
