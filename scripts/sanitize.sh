#!/usr/bin/env bash
# Builds the tests of the engine, the document model, the export (filters, tables, workbook)
# and the command line (which also drives the archive index through qrpconv) and the fuzz
# replays with the address and undefined-behaviour sanitizers into build-sanitize/, and runs
# them: an overrun or undefined arithmetic on any tested input fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
B=build-sanitize
fuzzers=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
# shellcheck disable=SC2086
BUILD_DIR=$B CMAKE_ARGS="-DQRP_SANITIZE=ON -DQRP_BENCH=OFF -DQRP_WERROR=OFF" scripts/build.sh test_metafile test_document \
  test_export test_cli qrpconv qrpprint $fuzzers
export QT_QPA_PLATFORM=offscreen
# Leaks are not checked: the font and platform libraries keep caches until exit.
export ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$B/bin/test_metafile" --gtest_brief=1
"$B/bin/test_document" --gtest_brief=1
"$B/bin/test_export" --gtest_brief=1
"$B/bin/test_cli" --gtest_brief=1
# Each input's name goes to the log before it runs, so a failure's tail names the input.
for f in $fuzzers; do
  if ! "$B/bin/$f" "fuzz/corpus/$f" > "$B/replay-$f.log" 2>&1; then
    tail -n 80 "$B/replay-$f.log"
    exit 1
  fi
  tail -n 1 "$B/replay-$f.log"
done
