#!/usr/bin/env bash
# Digests of the WMF export of every EMF at hand, to check a change to the exporter byte for
# byte: the shared test pages, every page of the test and sample reports, every file of the
# metafile fuzz corpora, and any folders of EMF files given (e.g. pages a test run built).
# Usage: scripts/wmf-gate.sh OUT.txt [DIR...]   then   diff before.txt after.txt
# Each line: SHA-256 (20 digits) of the WMF, its size, SHA of the warnings, their count, file.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "$1")
shift
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target wmf_digest qrpconv -j "${JOBS:-2}" >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Report pages, one folder per report (unreadable reports just give no pages).
n=0
for r in tests/data/*.qrp samples/*.qrp fuzz/corpus/fuzz_report_loader/*; do
  [ -f "$r" ] || continue
  n=$((n + 1))
  QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/qrpconv" unpack "$r" "$tmp/r$n" >/dev/null 2>&1 || true
done
{
  find ../shared/testdata -type f -iname '*.emf' 2>/dev/null | sort
  find fuzz/corpus/fuzz_emf_player fuzz/corpus/fuzz_emf_to_wmf fuzz/corpus/fuzz_text_collect -type f | sort
  find "$tmp" -type f | sort
  for d in "$@"; do find "$d" -type f | sort; done
} | xargs -d '\n' env QT_QPA_PLATFORM=offscreen "$BUILD_DIR/bin/wmf_digest" | sed "s#$tmp/##" >"$out"
echo "$(grep -vc ' not-emf \|^not-emf\|^unreadable' "$out") EMF pages, $(wc -l <"$out") files: $out"
