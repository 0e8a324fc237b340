#!/usr/bin/env bash
# Runs a command with every core busy: one busy loop per core for as long
# as the command runs, all of them ended afterwards, whether the command
# passes, fails or is interrupted. Ends with the command's status.
#
#   bash tools/busy_cores.sh COMMAND [ARGS...]
#
# A loop also ends by itself once this script is gone (killed with
# SIGKILL, say), so none is left spinning.
set -uo pipefail
[[ $# -gt 0 ]] || {
  echo "usage: tools/busy_cores.sh COMMAND [ARGS...]" >&2
  exit 2
}

cores=$(nproc)
loops=()
stop_loops() {
  if ((${#loops[@]})); then
    kill "${loops[@]}" 2>/dev/null
    wait "${loops[@]}" 2>/dev/null
    loops=()
  fi
}
trap stop_loops EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

me=$$
for ((i = 0; i < cores; i++)); do
  # Spins in the shell itself, and looks up every ten thousand turns or so
  # whether this script still runs.
  (
    while [[ -d /proc/$me ]]; do
      for ((turn = 0; turn < 10000; turn++)); do :; done
    done
  ) &
  loops+=($!)
done
echo "busy_cores: $cores busy loops running" >&2

status=0
"$@" || status=$?
stop_loops
exit "$status"
