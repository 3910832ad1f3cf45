#!/usr/bin/env bash
# One report page as a picture, each tool as a whole process (start-up, linking,
# reading, drawing, PNG writing): qrpconv render against Debian's emf2svg-conv +
# rsvg-convert on the same page at the same pixel size. Times with hyperfine;
# wall-clock and CPU (user + system) means, and the ratios to the converter chain.
#
# usage: bench/compare-startup.sh [REPORT [PAGE]]      (default samples/demo.qrp, page 1)
#   QRPCONV=path       the qrpconv to measure (default build/bin/qrpconv)
#   QRPCONV_BEFORE=path  an older qrpconv to measure as well (before/after)
#   RUNS=n             runs per command (default 30)
# Needs: scripts/install-deps.sh --bench (emf2svg, librsvg2-bin, hyperfine).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
report=$(realpath "${1:-$here/samples/demo.qrp}")
page=${2:-1}
qrpconv=$(realpath "${QRPCONV:-$here/build/bin/qrpconv}")
runs=${RUNS:-30}
for tool in hyperfine emf2svg-conv rsvg-convert; do
  command -v $tool >/dev/null || { echo "$tool missing: scripts/install-deps.sh --bench" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$qrpconv" unpack "$report" pages >/dev/null
emf=$(printf 'pages/page%03d.emf' "$page")
[ -f "$emf" ] || { echo "page $page of $report is not an EMF page" >&2; exit 2; }
# The same pixel size for both: what qrpconv draws at 96 per inch.
"$qrpconv" render "$report" "$page" ref.png
size=$(od -An -tu1 -j16 -N8 ref.png | awk '{print $3*256+$4, $7*256+$8}')
read -r width height <<<"$size"
echo "page $page of $report: ${width} x ${height} pixels"

cmds=("$qrpconv render '$report' $page q.png")
names=("qrpconv render")
if [ -n "${QRPCONV_BEFORE:-}" ]; then
  cmds+=("$(realpath "$QRPCONV_BEFORE") render '$report' $page b.png")
  names+=("qrpconv render (before)")
fi
cmds+=("sh -c 'emf2svg-conv -i $emf -o p.svg && rsvg-convert -w $width -h $height p.svg -o p.png'")
names+=("emf2svg-conv + rsvg-convert")
args=()
for i in "${!cmds[@]}"; do args+=(-n "${names[$i]}" "${cmds[$i]}"); done
hyperfine -N -w 3 -r "$runs" --export-json times.json "${args[@]}" >/dev/null 2>&1 \
  || hyperfine -w 3 -r "$runs" --export-json times.json "${args[@]}" >/dev/null

python3 - <<'PY'
import json
res = json.load(open("times.json"))["results"]
chain = res[-1]
cpu = lambda r: r["user"] + r["system"]
cw = chain["mean"]; cc = cpu(chain)
print(f"{'command':32} {'wall ms':>9} {'cpu ms':>8} {'wall/chain':>11} {'cpu/chain':>10}")
for r in res:
    w = r["mean"]; c = cpu(r)
    print(f"{r['command']:32} {w*1000:9.1f} {c*1000:8.1f} {w/cw:11.2f} {c/cc:10.2f}")
PY
