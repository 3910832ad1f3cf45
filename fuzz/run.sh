#!/bin/sh
# Builds the libFuzzer targets with clang (ASan + UBSan) in build-fuzz and runs one of them.
# Usage: fuzz/run.sh TARGET [SECONDS] [LIBFUZZER OPTIONS...]   e.g. fuzz/run.sh fuzz_wmf_player 600
# (-fork=1 -ignore_timeouts=1 keeps going past a slow input, saving it for a look on a quiet machine)
# Seeds: fuzz/corpus/TARGET (kept in the repository); new inputs go to build-fuzz/corpus/TARGET,
# crashes to build-fuzz/artifacts/TARGET.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: fuzz/run.sh TARGET [SECONDS]}
seconds=${2:-600}
shift $(( $# < 2 ? $# : 2 ))
build=$root/build-fuzz
if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRP_FUZZ=ON -DQRP_WERROR=OFF
fi
cmake --build "$build" --target "$target" -j2
# The store's seeds are written by our own code (make_seeds) when missing.
if [ ! -d "$root/fuzz/corpus/$target" ] || [ -z "$(ls -A "$root/fuzz/corpus/$target" 2>/dev/null)" ]; then
    case $target in
    fuzz_report_loader|fuzz_splay_decoder)
        cmake --build "$build" --target make_seeds -j2
        QT_QPA_PLATFORM=offscreen "$build/bin/make_seeds" "$root/fuzz/corpus" ;;
    esac
fi
work=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$work" "$artifacts" "$root/fuzz/corpus/$target"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export ASAN_OPTIONS=detect_leaks=0
exec "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=65536 \
    -artifact_prefix="$artifacts/" "$@" "$work" "$root/fuzz/corpus/$target"
