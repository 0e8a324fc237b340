#!/usr/bin/env bash
# vorn next to Debian's less in the end-to-end pty harness: installs what is
# missing (as root), builds the Release build with the benchmarks and the
# harness, runs the comparison and writes docs/performance.md.
#
#   bench/run_compare.sh            # 15 runs of each program
#   RUNS=5 bench/run_compare.sh     # fewer runs, for a quick look
#
# Further arguments go to vorn_compare_less (--out FILE writes elsewhere).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build/compare}"
runs="${RUNS:-15}"

# Debian packages: less for the comparison, the rest for the build (the
# bench directory needs Google Benchmark, the harness libvterm and the
# tests' CMake files GoogleTest).
wanted=(less cmake ninja-build g++ pkg-config libgtest-dev libvterm-dev libbenchmark-dev)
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
cmake --build "$build" --target vorn_compare_less

"$build/bench/vorn_compare_less" --runs "$runs" --out "$root/docs/performance.md" "$@"
