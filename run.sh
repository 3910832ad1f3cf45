#!/usr/bin/env bash
# Builds the viewer and opens it on FILE, or on the bundled sample report.
set -euo pipefail
cd "$(dirname "$0")"
FILE=$(realpath -m "${1:-samples/demo.qrp}")
scripts/install-deps.sh
scripts/build.sh
if [ -x build/bin/qrpview ]; then
  exec build/bin/qrpview "$FILE"
fi
exec build/bin/qrpconv info "$FILE"
