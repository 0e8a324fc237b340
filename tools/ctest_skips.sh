#!/usr/bin/env bash
# Says how many tests the last ctest run in a build tree skipped, and why:
# each skipped test with the reason it gave (GTEST_SKIP's message). ctest
# itself counts a skipped test among the passed ones and names it only in
# its list of tests that did not run, without the reason.
#
#   bash tools/ctest_skips.sh BUILD_DIR
#
# Reads BUILD_DIR/Testing/Temporary/LastTest.log, where ctest keeps what
# every test of its last run printed.
set -euo pipefail

log=${1:?usage: tools/ctest_skips.sh BUILD_DIR}/Testing/Temporary/LastTest.log
[[ -f $log ]] || exit 0

# A test's block starts "NUMBER/TOTAL Test: NAME"; GoogleTest writes a
# skip as "FILE:LINE: Skipped", the message's lines, the scoped traces
# after "Google Test trace:", then "[  SKIPPED ] NAME". Each skip is given
# as ctest's list gives it, "NUMBER - NAME", and the message.
awk '
  /^[0-9]+\/[0-9]+ Test: / {
    test = $0
    sub(/\/[0-9]+ Test: /, " - ", test)
    reason = ""; in_reason = 0
    next
  }
  /: Skipped$/ { in_reason = 1; next }
  in_reason && /^(Google Test trace:|\[  SKIPPED \] )/ {
    in_reason = 0
    skipped[++count] = "  " test ": " (reason == "" ? "(no reason given)" : reason)
    next
  }
  in_reason { reason = reason (reason == "" ? "" : " ") $0 }
  END {
    if (count == 0) { print "Skipped: no test."; exit }
    printf "Skipped: %d test%s, which checked nothing here:\n", count, count == 1 ? "" : "s"
    for (i = 1; i <= count; i++) print skipped[i]
  }
' "$log"
