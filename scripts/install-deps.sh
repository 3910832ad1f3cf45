#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the viewer.
# Idempotent: does nothing (quickly) when everything is present.
# --bench also installs what the comparison benchmarks need.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config clang-format ccache
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libdeflate-dev
  # the XLSX workbook writer, and zlib to read back what it wrote
  libxlsxwriter-dev zlib1g-dev
  # the archive index: SQLite with FTS5, PostgreSQL's client library
  libsqlite3-dev libpq-dev
  # Snowball's Russian and English stemmers: word forms of one word find each other
  libstemmer-dev
  # the web face: cpp-httplib (HTTP and HTTPS), libcrypt's yescrypt for the users' passwords
  libcpp-httplib-dev libcrypt-dev
  # runtime: fonts that stand in for the Windows faces of report pages (WenQuanYi Micro Hei:
  # the Chinese, Japanese and Korean faces, 5 MB where Noto CJK takes over 100; fonts-wine:
  # Wine's own Wingdings and Webdings, as a Wine GDI draws them)
  fonts-liberation2 fonts-dejavu-core fonts-wqy-microhei fonts-wine fontconfig
  # desktop integration
  shared-mime-info desktop-file-utils xdg-utils libfile-mimeinfo-perl
  # the Debian package and the checks of the installed tree
  dpkg-dev file lintian appstream man-db bash-completion
  # test tools: independent readers of what we write
  python3 python3-pil python3-numpy python3-xlrd python3-openpyxl poppler-utils
  # the web face in a real browser
  python3-selenium chromium chromium-driver openssl
  # LibreOffice without a GUI: opens our spreadsheet, CSV, RTF and WMF files in tests
  libreoffice-calc-nogui libreoffice-writer-nogui libreoffice-draw-nogui
  # a throw-away PostgreSQL server for the shared-index tests (runuser: the server never runs as root)
  postgresql util-linux
  # a Russian locale, to check that exports do not depend on the machine's
  locales
  # Qt's own dialogs in Russian (and the user's language)
  qt6-translations-l10n
  # the window's own translations: lupdate and lrelease (Qt LinguistTools) in the build
  qt6-l10n-tools qt6-tools-dev
)

# bench/compare-startup.sh compares with Debian's metafile converter chain.
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(emf2svg librsvg2-bin hyperfine)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ru_RU.UTF-8 for the locale tests, generated once.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  echo "Generating the ru_RU.UTF-8 locale"
  $SUDO sed -i -E 's/^# *(ru_RU\.UTF-8 UTF-8)/\1/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
