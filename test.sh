#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/check-format.sh
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j 2 --timeout 600)
# The engine, document, export and command-line suites again, under the address and
# undefined-behaviour sanitizers.
scripts/sanitize.sh
# The Debian package of the same tree, checked and installed.
scripts/package.sh
