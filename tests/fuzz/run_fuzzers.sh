#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time, from a
# copy of its seed corpus: the inputs a run finds never land in the tree.
#
#   tests/fuzz/run_fuzzers.sh [BUILD_DIR]      (default: build/fuzz)
#
# FUZZ_SECONDS   seconds per target (default 20); 0 only replays the seeds
# FUZZ_TARGETS   the targets to run (default: all three)
# FUZZ_KEEP      a directory to keep the grown corpora and crash inputs in
#                (default: BUILD_DIR/fuzz-runs)
#
# Exits non-zero when a target crashes, leaks, times out or runs out of
# memory; the crashing input is printed in hex and kept under FUZZ_KEEP.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-20}"
targets="${FUZZ_TARGETS:-fuzz_render fuzz_line_reader fuzz_key_decoder}"

# The preset fuzz (CMakePresets.json), in BUILD_DIR.
cmake -S "$root" --preset fuzz -B "$build"
build="$(cd "$build" && pwd)"
# shellcheck disable=SC2086
cmake --build "$build" --parallel --target output_check_test $targets

# The checker first: a checker that lets anything through makes every run pass.
checker="$(find "$build" -type f -name output_check_test -perm -u+x | head -n 1)"
"$checker"

keep="${FUZZ_KEEP:-$build/fuzz-runs}"
mkdir -p "$keep"
keep="$(cd "$keep" && pwd)"
failed=()
for target in $targets; do
  binary="$(find "$build" -type f -name "$target" -perm -u+x | head -n 1)"
  if [[ -z "$binary" ]]; then
    echo "run_fuzzers: $target was not built" >&2
    failed+=("$target")
    continue
  fi
  seeds="$here/corpus/${target#fuzz_}"
  work="$keep/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/crashes"
  cp -R "$seeds/." "$work/corpus/"

  args=(-artifact_prefix="$work/crashes/" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
  if [[ "$seconds" == 0 ]]; then
    args+=(-runs=0)
  else
    args+=(-max_total_time="$seconds")
  fi
  echo "== $target (${seconds}s)"
  status=0
  (cd "$work" && "$binary" "${args[@]}" "$work/corpus") >"$work/log" 2>&1 || status=$?
  grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|stat::)' "$work/log" || true
  if [[ $status -ne 0 ]]; then
    echo "run_fuzzers: $target FAILED (exit $status); log: $work/log" >&2
    grep -E 'fuzz:|^  [a-z]|ERROR: |SUMMARY' "$work/log" | head -n 40 >&2 || true
    for input in "$work"/crashes/*; do
      [[ -f "$input" ]] || continue
      echo "input $input:" >&2
      od -An -tx1 -v "$input" | head -n 64 >&2
    done
    failed+=("$target")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "run_fuzzers: failed: ${failed[*]}" >&2
  exit 1
fi
echo "run_fuzzers: all targets ran clean"
