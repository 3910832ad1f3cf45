#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the viewer.
# Idempotent: does nothing (quickly) when everything is present.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # runtime: fonts that stand in for the Windows faces of report pages
  fonts-liberation2 fonts-dejavu-core fontconfig
  # desktop integration
  shared-mime-info desktop-file-utils xdg-utils
  # test tools: independent readers of what we write
  python3 python3-pil python3-numpy python3-xlrd poppler-utils
  # Qt's own dialogs in Russian (and the user's language)
  qt6-translations-l10n
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
