#!/usr/bin/env bash
# vorn next to Debian's less in the end-to-end pty harness, or vorn, less and
# most with a key held on a slow link: installs what is missing (as root),
# builds the Release build with the benchmarks and the harness, runs the
# comparison and writes its tables into docs/performance.md.
#
#   bench/run_compare.sh                # vorn next to less, 15 runs (about a minute)
#   RUNS=5 bench/run_compare.sh         # fewer runs, for a quick look
#   bench/run_compare.sh slow-link      # the held keys, 3 runs (about 17 minutes)
#
# Further arguments go to the program (--out FILE writes elsewhere;
# vorn_slow_link also takes --patience SECONDS).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/compare}"
program=vorn_compare_less
runs="${RUNS:-15}"
if [[ "${1:-}" == slow-link ]]; then
  shift
  program=vorn_slow_link
  runs="${RUNS:-3}"
fi

# Debian packages: less and most to compare with, the rest for the build
# (the bench directory needs Google Benchmark, the harness libvterm and the
# tests' CMake files GoogleTest).
wanted=(less most cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev libbenchmark-dev)
missing=()
for package in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  if [[ "$(id -u)" != 0 ]] || ! command -v apt-get >/dev/null 2>&1; then
    echo "run_compare.sh: missing packages: ${missing[*]}; install them (or run as root)" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVORN_TESTS=ON -DVORN_BENCH=ON -DVORN_WERROR=ON >/dev/null
cmake --build "$build" --target "$program"

"$build/bench/$program" --runs "$runs" --out "$root/docs/performance.md" "$@"
