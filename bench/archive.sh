#!/usr/bin/env bash
# Whole-archive conversion: N report files of 5 pages (the bundled samples,
# portrait and landscape in turn) exported in one qrpconv process per run, to
# each FORMAT with --jobs 1 and --jobs 2. Prints files per second, CPU seconds
# and peak memory (maximum resident set of the process) per run.
#
# usage: bench/archive.sh [N [FORMAT...]]     (default 1000 files; csv pdf)
#   QRPCONV=path   the qrpconv to measure (default build/bin/qrpconv)
#   JOBS="1 2"     the --jobs values to run
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
n=${1:-1000}
shift || true
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(csv pdf)
qrpconv=$(realpath "${QRPCONV:-$here/build/bin/qrpconv}")
jobs_list=${JOBS:-"1 2"}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
for ((i = 0; i < n; ++i)); do
  if ((i % 2)); then src=demo-landscape.qrp; else src=demo.qrp; fi
  cp "$here/samples/$src" "$(printf '%s/in/r%04d.qrp' "$work" "$i")"
done
pages=$("$qrpconv" info "$here/samples/demo.qrp" | sed -n 's/^pages: //p')
echo "$n files of $pages pages ($(du -sh "$work/in" | cut -f1)), $(nproc) cores"
printf '%-6s %5s %9s %9s %9s %12s %10s\n' format jobs seconds files/s pages/s "cpu seconds" "peak MB"
for format in "${formats[@]}"; do
  for jobs in $jobs_list; do
    rm -rf "$work/out"
    /usr/bin/time -f '%e %U %S %M' -o "$work/time" \
      "$qrpconv" export --format "$format" --jobs "$jobs" "$work/in" "$work/out" 2>"$work/err" \
      || { echo "export $format --jobs $jobs failed:" >&2; head -5 "$work/err" >&2; }
    read -r wall user sys rss <"$work/time"
    made=$(find "$work/out" -type f | wc -l)
    awk -v f="$format" -v j="$jobs" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" -v n="$n" -v p="$pages" -v m="$made" \
      'BEGIN { printf "%-6s %5d %9.1f %9.1f %9.1f %12.1f %10.1f%s\n", f, j, w, n / w, n * p / w, u + s, r / 1024,
               (m == n ? "" : sprintf("   (%d files written)", m)) }'
  done
done
